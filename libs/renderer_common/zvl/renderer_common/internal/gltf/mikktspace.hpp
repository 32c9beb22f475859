#pragma once

#include <cstddef>
#include <memory>

namespace zvl::gltf {

struct tangent_space_context;
class table_slots;

// Callbacks through which the tangent-space generator reaches a mesh. Faces
// have 3 or 4 vertices; faces of any other size are skipped. Either output
// callback may be absent.
struct tangent_space_interface {
    int (*get_num_faces)(const tangent_space_context* context);
    int (*get_num_vertices_of_face)(const tangent_space_context* context, int face);
    void (*get_position)(const tangent_space_context* context, float out[3], int face, int vertex);
    void (*get_normal)(const tangent_space_context* context, float out[3], int face, int vertex);
    void (*get_tex_coord)(const tangent_space_context* context, float out[2], int face, int vertex);
    // Tangent (the s direction) and handedness: +1 where the corner's
    // texture mapping preserves orientation, -1 otherwise.
    void (*set_tspace_basic)(const tangent_space_context* context, const float tangent[3], float sign, int face,
                             int vertex);
    void (*set_tspace)(const tangent_space_context* context, const float tangent[3], const float bitangent[3],
                       float magnitude_s, float magnitude_t, bool orientation_preserving, int face, int vertex);
};

struct tangent_space_context {
    const tangent_space_interface* interface = nullptr;
    void* user_data = nullptr;
};

// Computes an angle-weighted tangent space per face corner (Mikkelsen's
// tangent-space generation): corners of one vertex that share an orientation
// and a smooth surface, and whose tangents lie within the angular threshold
// (degrees), share one tangent space. Returns false, without any output call,
// when a query callback is missing, no face has 3 or 4 vertices or working
// memory runs out; otherwise reports every corner of every supported face,
// in face order, and returns true.
bool gen_tangent_space(const tangent_space_context& context, float angular_threshold);

// The generator's working memory, kept between calls: a run over many
// primitives allocates only when it meets a larger one than before.
class tangent_space_workspace {
public:
    tangent_space_workspace();
    ~tangent_space_workspace();
    tangent_space_workspace(const tangent_space_workspace&) = delete;
    tangent_space_workspace& operator=(const tangent_space_workspace&) = delete;

    struct buffers;
    buffers& get() noexcept { return *m_buffers; }

    // Distinct vertices the next call's mesh is expected to have (0: not
    // known), which sizes its de-duplication tables; more only cost growth.
    void expect_vertices(std::size_t count) noexcept { m_expected_vertices = count; }
    std::size_t expected_vertices() const noexcept { return m_expected_vertices; }

    // The slot memory of the de-duplication tables. The caller's own
    // tables may take it before or after a call, and from the call's first
    // output callback on (the generator's tables are done by then), never
    // between.
    table_slots& slots() noexcept;

    // Slots of the de-duplication tables written to empty them, over the
    // workspace's life.
    std::size_t cleared_slots() const noexcept;
    // Slots the de-duplication tables hold now.
    std::size_t held_slots() const noexcept;

private:
    std::unique_ptr<buffers> m_buffers;
    std::size_t m_expected_vertices = 0;
};

// The same, in the given working memory.
bool gen_tangent_space(const tangent_space_context& context, float angular_threshold,
                       tangent_space_workspace& workspace);

} // namespace zvl::gltf
