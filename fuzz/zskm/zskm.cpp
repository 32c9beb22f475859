// A skinned mesh file (".zskm") as an effect's mesh load reads it: the file
// image goes to the reader whole, and a damaged file is refused with the
// reader's error before anything reaches the render engine.

#include <zvl/scene/internal/io/skinned_mesh_file.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void contract_broken(const char* what)
{
    std::fprintf(stderr, "skinned mesh reader took an inconsistent file: %s\n", what);
    std::abort();
}

// What the reader promises of every record it returns, and what the mesh
// and the skeleton rely on without checking again.
void check_record(const zvl::skinned_mesh_data& data)
{
    const std::uint64_t vertices = data.vertices.size();
    for (const std::uint16_t i : data.indices16)
        if (i >= vertices)
            contract_broken("16-bit index past the vertices");
    for (const std::uint32_t i : data.indices32)
        if (i >= vertices)
            contract_broken("32-bit index past the vertices");
    const std::uint64_t indices = data.indices16.size() + data.indices32.size();
    for (const zvl::skinned_sub_geometry& sub : data.sub_geometries)
        if (std::uint64_t{sub.first} + sub.count > indices)
            contract_broken("sub-geometry past the indices");
    for (const zvl::skinned_mesh_animation& track : data.animations)
        if (track.frames.size() != std::uint64_t{track.frame_count} * data.bone_count)
            contract_broken("track frames differ from frame count x bones");
    if (!data.bone_parents.empty() &&
        (data.bone_parents.size() != data.bone_count || data.bone_matrices.size() != data.bone_count ||
         data.bone_names.size() != data.bone_count))
        contract_broken("skeleton of another size than the bone count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        check_record(zvl::read_skinned_mesh(data, size, "fuzz.zskm"));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
