/*
 * Computes tangents for a triangle list and splits vertices whose corners ended up with different
 * frames. The generator reads the geometry through the callbacks and hands back one frame per
 * corner, which set_tspace_basic numbers and stores in the workspace. generate_tangents then pairs
 * corner k's file vertex with its frame number and builds a new vertex for each distinct pair.
 * That pairing goes by position alone, so frames must be reported in index order, one per corner.
 * The geometry is replaced at the very end.
 */
#include "zvl/renderer_common/internal/gltf/tangents.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/mikktspace.hpp"

#include <algorithm>
#include <cstring>

namespace zvl::gltf {

namespace {

// Both zeros hash as 0 because tangent_frame's equality treats +0 and -0 as equal; equal frames
// with different hashes would be missed in the table.
std::uint64_t float_bits(float f)
{
    if (f == 0.f)
        return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

tangent_context& user(const tangent_space_context* context)
{
    return *static_cast<tangent_context*>(context->user_data);
}

// Position in the index list: vertex 1 of face 2 is corner 7.
std::size_t corner(int face, int vertex)
{
    return static_cast<std::size_t>(face) * 3 + static_cast<std::size_t>(vertex);
}

std::uint32_t vertex_of(const tangent_space_context* context, int face, int vertex)
{
    return user(context).geometry.indices[corner(face, vertex)];
}

// Integer division ignores a trailing partial triangle, so 8 indices make 2 faces.
int get_num_faces(const tangent_space_context* context)
{
    return static_cast<int>(user(context).geometry.indices.size() / 3);
}

int get_num_vertices_of_face(const tangent_space_context*, int) { return 3; }

void get_position(const tangent_space_context* context, float out[3], int face, int vertex)
{
    const glm::vec3& p = user(context).geometry.positions[vertex_of(context, face, vertex)];
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

void get_normal(const tangent_space_context* context, float out[3], int face, int vertex)
{
    const glm::vec3& n = user(context).geometry.normals[vertex_of(context, face, vertex)];
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
}

void get_tex_coord(const tangent_space_context* context, float out[2], int face, int vertex)
{
    const glm::vec2& t = user(context).geometry.tex_coords[vertex_of(context, face, vertex)];
    out[0] = t.x;
    out[1] = t.y;
}

void set_tspace_basic(const tangent_space_context* context, const float tangent[3], float sign, int face, int vertex)
{
    tangent_context& tc = user(context);
    tangent_workspace& work = tc.work;
    // frame_numbers lives in the generator's slot memory, so it is reset at the first report and
    // not before the generator runs, when that memory is still needed for the generator's own
    // tables.
    if (!tc.frames_claimed) {
        work.frame_numbers.reset(tc.expected_frames);
        tc.frames_claimed = true;
    }
    // The normal is the file vertex's own; the generator supplies just the tangent and sign.
    const tangent_frame frame{user(context).geometry.normals[vertex_of(context, face, vertex)],
                              glm::vec3(tangent[0], tangent[1], tangent[2]), sign};
    const auto number = static_cast<std::uint32_t>(work.frames.size());
    // A frame holding a NaN equals no frame, not even itself; it stays out
    // of the table and keeps its own number.
    if (frame == frame) {
        // The candidate number is the index the frame would get in work.frames. If an equal frame
        // is already there, its number is reused and nothing is appended, so numbers and indices
        // stay in step.
        const auto [found, inserted] = work.frame_numbers.find_or_insert(
            frame, number, [&work](std::uint32_t n) -> const tangent_frame& { return work.frames[n]; });
        if (!inserted) {
            work.corners.push_back(found);
            return;
        }
    }
    work.frames.push_back(frame);
    work.corners.push_back(number);
}

constexpr tangent_space_interface callbacks{
    get_num_faces, get_num_vertices_of_face, get_position, get_normal, get_tex_coord, set_tspace_basic, nullptr,
};

} // namespace

bool tangent_frame::operator==(const tangent_frame& other) const
{
    return normal.x == other.normal.x && normal.y == other.normal.y && normal.z == other.normal.z &&
           tangent.x == other.tangent.x && tangent.y == other.tangent.y && tangent.z == other.tangent.z &&
           sign == other.sign;
}

std::size_t tangent_frame_hash::operator()(const tangent_frame& frame) const
{
    // The multiplier makes the order of the floats count, so swapping normal and tangent changes
    // the sum; mix_bits then spreads the result.
    std::uint64_t h = 0;
    for (float f : {frame.normal.x, frame.normal.y, frame.normal.z, frame.tangent.x, frame.tangent.y, frame.tangent.z,
                    frame.sign})
        h = 31 * h + float_bits(f);
    return static_cast<std::size_t>(mix_bits(h));
}

std::size_t split_key_hash::operator()(const split_key& k) const
{
    // Vertex in the high half and frame in the low half give each pair its own 64-bit value before
    // mixing: vertex 1, frame 2 is 0x100000002.
    return static_cast<std::size_t>(mix_bits(static_cast<std::uint64_t>(k.vertex) << 32 | k.frame));
}

// Asking the generator covers the tables here too, since they are built on its slots.
std::size_t cleared_table_slots(const tangent_workspace& work) noexcept { return work.generator.cleared_slots(); }

std::size_t held_table_slots(const tangent_workspace& work) noexcept { return work.generator.held_slots(); }

void generate_tangents(sub_geometry_data& geometry, const std::function<void(std::string)>& on_error)
{
    tangent_workspace work;
    generate_tangents(geometry, on_error, work);
}

void generate_tangents(sub_geometry_data& geometry, const std::function<void(std::string)>& on_error,
                       tangent_workspace& work)
{
    // Has to come first: the callbacks index the vertex lists without a bounds check.
    check_vertex_lists(geometry);
    if (geometry.normals.size() != geometry.positions.size())
        errors::raise(errors::attribute_count_mismatch);

    // Rounded down to whole triangles, matching get_num_faces.
    const std::size_t corners = geometry.indices.size() / 3 * 3;
    // The tables start at the accessor's vertex count (corners of a vertex
    // mostly share one frame) and grow for meshes with many seams.
    const std::size_t vertices = std::min(geometry.positions.size(), corners);
    work.generator.expect_vertices(vertices);
    // Clearing keeps the capacity, which is what makes reusing a workspace worthwhile.
    work.frames.clear();
    work.corners.clear();
    work.corners.reserve(corners);
    tangent_context tc{geometry, work, vertices};
    const tangent_space_context context{&callbacks, &tc};
    // On failure the caller's handler hears the message before the exception leaves; geometry has
    // not been replaced by then.
    if (!gen_tangent_space(context, 180.f, work.generator)) {
        on_error(std::string(errors::tangents_failed.text));
        errors::raise(errors::tangents_failed);
    }

    // Numbers every distinct (vertex, frame) pair in order of first use,
    // then builds each output list in one pass of its own, reserved to size.
    sub_geometry_data out;
    // The final move replaces the whole struct, so a field that is not filled in on out is lost to
    // the caller.
    out.material = geometry.material;
    // Takes the slot memory over from frame_numbers, which must not be searched after this; the
    // frames themselves stay available in work.frames.
    work.vertex_numbers.reset(vertices);
    work.vertices.clear();
    const auto vertex_of_number = [&work](std::uint32_t n) -> const split_key& { return work.vertices[n]; };
    out.indices.reserve(work.corners.size());
    // Indices 0,1,2,2,1,3 with frames 0,0,0,1,0,0 give the output indices 0,1,2,3,1,4: vertex 2 is
    // split in two, and vertex 1 is shared because its pair repeats. File vertices that no corner
    // uses disappear.
    for (std::size_t k = 0; k < work.corners.size(); ++k) {
        const split_key key{geometry.indices[k], work.corners[k]};
        const auto [number, inserted] =
            work.vertex_numbers.find_or_insert(key, static_cast<std::uint32_t>(work.vertices.size()), vertex_of_number);
        if (inserted)
            work.vertices.push_back(key);
        out.indices.push_back(number);
    }
    const std::size_t n = work.vertices.size();
    out.positions.reserve(n);
    out.tex_coords.reserve(n);
    out.normals.reserve(n);
    out.tangents.reserve(n);
    out.weights.reserve(n);
    out.joints.reserve(n);
    for (const split_key& key : work.vertices) {
        const tangent_frame& frame = work.frames[key.frame];
        out.positions.push_back(geometry.positions[key.vertex]);
        out.tex_coords.push_back(geometry.tex_coords[key.vertex]);
        out.normals.push_back(frame.normal);
        // The sign goes into the fourth component of the tangent.
        out.tangents.emplace_back(frame.tangent, frame.sign);
        out.weights.push_back(geometry.weights[key.vertex]);
        out.joints.push_back(geometry.joints[key.vertex]);
    }
    out.morph_targets.resize(geometry.morph_targets.size());
    for (std::size_t t = 0; t < geometry.morph_targets.size(); ++t) {
        const morph_target_data& from = geometry.morph_targets[t];
        morph_target_data& to = out.morph_targets[t];
        to.positions.reserve(n);
        to.normals.reserve(n);
        // Walking the same pair list keeps morph target entries aligned with the new positions.
        for (const split_key& key : work.vertices) {
            to.positions.push_back(from.positions[key.vertex]);
            to.normals.push_back(from.normals[key.vertex]);
        }
    }
    geometry = std::move(out);
}

} // namespace zvl::gltf
