#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_descriptor.hpp"
#include "zvl/scene/internal/render/fxr_renderer/resources_pool.hpp"

#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <functional>
#include <utility>

namespace zvl {

// Turns scene meshes into vertex sources, index sources and drawables
// before the GPU back end exists. Index sources and drawables are pooled
// until the GPU build hands them over.
class mesh_builder : logged_object {
public:
    using attribute_cast_t = std::function<std::pair<::zvl::fxr::attrib_type, std::uint32_t>(mesh_attribute)>;

    mesh_builder(attribute_cast_t attribute_cast, ::zvl::fxr::frame_resources& frame_resources,
                 fxr_resources_manager& resources_manager);
    ~mesh_builder() override;

    // A new mesh; returns its mesh handler.
    std::uint32_t add_mesh(const mesh_descriptor& descriptor);

    // Refills the vertex source, index source and drawables of an existing
    // view, whose drawables must have been released and emptied before.
    // Throws std::logic_error for an indexed view without index data and
    // for a view that still lists drawables; nothing is rolled back.
    void build_mesh(mesh_view& view, const mesh_descriptor& descriptor);

    // Moves the pooled records into the frame resources and empties the
    // pools. Meshes added afterwards append their index source and
    // drawables to the frame resources' lists, so no handler handed over
    // is given out again; the render engine has the back end make them.
    void move_to_frame_resources();

    resources_pool<::zvl::fxr::index_source>& index_source_pool() noexcept { return m_index_source_pool; }
    resources_pool<::zvl::fxr::drawable_info>& drawable_pool() noexcept { return m_drawable_pool; }

private:
    resources_pool<::zvl::fxr::index_source> m_index_source_pool;
    resources_pool<::zvl::fxr::drawable_info> m_drawable_pool;
    ::zvl::fxr::frame_resources& m_frame_resources;
    fxr_resources_manager& m_resources_manager;
    attribute_cast_t m_attribute_cast;
    bool m_handed_over = false;
};

} // namespace zvl
