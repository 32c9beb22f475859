#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"

#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

// The content of one parameter list. Types are the scene's parameter
// types: 0 vec4, 1 mat2x4, 2 mat3x4, 3 mat4.
struct params_list_description {
    struct entry {
        std::string name;
        std::uint32_t type = 0;
    };

    std::string name;
    std::vector<entry> entries;
    bool is_array = false;
    std::uint32_t array_type = 0;
    std::uint64_t array_size = 0;
};

// Fills parameter lists and, once before the GPU build, derives from all
// of them the scene's uniform table: one uniform per distinct name, in the
// order of first appearance, typed by its first appearance. Array lists
// contribute elements named "name[i]" after their named entries.
class parameters_builder : logged_object {
public:
    parameters_builder(::zvl::fxr::frame_resources& frame_resources, fxr_resources_manager& resources_manager);
    ~parameters_builder() override;

    // Replaces the list's content. Throws std::logic_error for an unknown
    // handler and std::runtime_error ("Unknown parameter type") for a type
    // above 3, leaving the entries before it.
    void set_params_list(std::uint64_t handler, const params_list_description& description);

    // A new empty list; returns its handler.
    std::uint64_t add_params_list(const params_list_description& description);

    void build_uniforms();

private:
    ::zvl::fxr::frame_resources& m_frame_resources;
    fxr_resources_manager& m_resources_manager;
};

} // namespace zvl
