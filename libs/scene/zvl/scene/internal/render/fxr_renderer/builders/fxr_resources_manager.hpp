#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

// The engine-side views of the GPU records: which passes, drawables, morph
// passes and uniforms a render target, mesh, morph or parameter list owns.
// Handlers are positions in these lists, which only grow.

struct pass_view {
    std::string name;       // the render target's name
    std::uint32_t pass = 0; // position in ::zvl::fxr::frame_resources::passes
};

struct mesh_view {
    std::uint32_t vertex_source = 0;
    std::uint32_t index_source = 0; // or ::zvl::fxr::no_handler
    std::vector<std::uint32_t> drawables;
};

struct morph_view {
    std::uint64_t draw_pass = 0;
    std::uint64_t reserved = ~std::uint64_t{0};
    std::uint64_t vertical_blur_pass = 0;
    std::uint64_t horizontal_blur_pass = 0;
    std::uint64_t apply_pass = 0;
    std::uint64_t horizontal_blur_shader = 0;
    std::uint64_t vertical_blur_shader = 0;
    std::uint64_t apply_shader = 0;
    std::uint64_t blur_mesh = 0;
};

struct params_entry {
    std::string name;
    std::uint32_t uniform = 0; // index into ::zvl::fxr::frame_resources::uniforms, set at the GPU build
    std::uint32_t type = 0;    // ::zvl::fxr::parameter_type
};

struct params_list_view {
    std::string name;
    std::vector<params_entry> entries; // position = the parameter's index in value updates
    bool is_array = false;
    std::uint64_t array_size = 0;
    std::uint32_t array_type = 0;
};

class fxr_resources_manager {
public:
    // Each look-up fails with std::logic_error for a handler past the end
    // of its list (the none handler included).
    pass_view& get_pass(std::uint64_t handler);
    params_list_view& get_params_list(std::uint64_t handler);
    const params_list_view& get_params_list(std::uint64_t handler) const;
    mesh_view& get_mesh(std::uint64_t handler);
    const mesh_view& get_mesh(std::uint64_t handler) const;
    morph_view& get_morph(std::uint64_t handler);

    bool has_pass(std::uint64_t handler) const noexcept { return handler < passes.size(); }
    bool has_params_list(std::uint64_t handler) const noexcept { return handler < params_lists.size(); }
    bool has_mesh(std::uint64_t handler) const noexcept { return handler < meshes.size(); }
    bool has_morph(std::uint64_t handler) const noexcept { return handler < morphs.size(); }

    // Builders append at the end and use the new position as the handler.
    std::vector<pass_view> passes;
    std::vector<mesh_view> meshes;
    std::vector<morph_view> morphs;
    std::vector<params_list_view> params_lists;
};

} // namespace zvl
