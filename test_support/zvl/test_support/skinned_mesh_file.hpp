/*
 * Serialises a mesh record into one byte buffer, front to back with no offsets or padding between
 * the parts. Six 32-bit counts come first, then vertices, indices, sub-geometries, their names,
 * animation tracks and, if present, the skeleton. A reader finds each part only by having consumed
 * the ones before it, so the order of the writes is the format. Integers written singly are
 * little-endian on any host, whereas arrays are copied as they lie in memory.
 */
#pragma once

// Writes a skinned mesh record as a ".zskm" file image, the way an effect
// ships it, for the reader's tests and benchmarks.

#include <zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zvl::test {

class skinned_mesh_writer {
public:
    std::vector<std::uint8_t> bytes;

    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void raw(const void* data, std::size_t n)
    {
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), first, first + n);
    }
    void string(const std::string& s)
    {
        // A byte count and no terminator: "hip" becomes 03 00 00 00 68 69 70.
        u32(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size());
    }

private:
    void little(std::uint64_t v, int n)
    {
        // Lowest byte first: 0x01020304 with n = 4 gives 04 03 02 01.
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

// The file image of `data`: 16-bit indices up to 65536 vertices, 32-bit
// above; the skeleton only when the record has bone parents.
inline std::vector<std::uint8_t> skinned_mesh_file(const skinned_mesh_data& data)
{
    skinned_mesh_writer w;
    // With 65536 vertices the highest index is 65535, which still fits 16 bits. The vertex count
    // alone picks the array; indices held in the other one are not written.
    const bool wide = data.vertices.size() > 65536;
    const std::size_t indices = wide ? data.indices32.size() : data.indices16.size();
    w.u32(static_cast<std::uint32_t>(data.vertices.size()));
    w.u32(static_cast<std::uint32_t>(indices));
    w.u32(static_cast<std::uint32_t>(data.sub_geometries.size()));
    w.u32(data.bone_count);
    w.u32(static_cast<std::uint32_t>(data.sub_geometry_names.size()));
    w.u32(static_cast<std::uint32_t>(data.animations.size()));
    w.raw(data.vertices.data(), data.vertices.size() * sizeof(skinned_vertex));
    if (wide)
        w.raw(data.indices32.data(), indices * 4);
    else
        w.raw(data.indices16.data(), indices * 2);
    for (const skinned_sub_geometry& sub : data.sub_geometries) {
        w.u32(sub.first);
        w.u32(sub.count);
        w.u32(sub.reserved);
    }
    for (const std::string& name : data.sub_geometry_names)
        w.string(name);
    for (const skinned_mesh_animation& track : data.animations) {
        w.string(track.name);
        w.u64(track.end_time);
        w.u64(track.frame_duration);
        w.u32(track.frame_count);
        // The number of frames written comes from the vector, not from frame_count, so the two
        // must agree in the record.
        w.raw(track.frames.data(), track.frames.size() * sizeof(track.frames[0]));
    }
    // bone_count is in the header either way, so only the bytes that follow the tracks show
    // whether a skeleton is there.
    if (!data.bone_parents.empty()) {
        w.raw(data.bone_parents.data(), data.bone_parents.size());
        w.raw(data.bone_matrices.data(), data.bone_matrices.size() * 64);
        for (const std::string& name : data.bone_names)
            w.string(name);
    }
    // A member is not moved implicitly on return; without std::move the whole buffer would be
    // copied.
    return std::move(w.bytes);
}

} // namespace zvl::test
