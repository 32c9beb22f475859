#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_descriptor.hpp"
#include "zvl/scene/internal/render/fxr_renderer/resources_pool.hpp"

#include <zvl/fxr/device_account.hpp>
#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace zvl {

// Turns scene meshes into vertex sources, index sources and drawables
// before the GPU back end exists. Index sources and drawables are pooled
// until the GPU build hands them over.
class mesh_builder : logged_object {
public:
    using attribute_cast_t = std::function<std::pair<::zvl::fxr::attrib_type, std::uint32_t>(mesh_attribute)>;

    // Charges each vertex and index source's buffers to `account` (null: an
    // account without a limit) before its data is copied.
    mesh_builder(attribute_cast_t attribute_cast, ::zvl::fxr::frame_resources& frame_resources,
                 fxr_resources_manager& resources_manager, std::shared_ptr<fxr::device_account> account = nullptr);
    ~mesh_builder() override;

    // A new mesh; returns its mesh handler.
    std::uint32_t add_mesh(const mesh_descriptor& descriptor);

    // Refills the vertex source, index source and drawables of an existing
    // view, whose drawables must have been released and emptied before.
    // Throws std::logic_error for an indexed view without index data and
    // for a view that still lists drawables, and zvl::limit_error when the
    // account refuses the buffers, before anything is copied; nothing else
    // is rolled back.
    void build_mesh(mesh_view& view, const mesh_descriptor& descriptor);

    // Moves the pooled records into the frame resources and empties the
    // pools. Meshes added afterwards append their index source and
    // drawables to the frame resources' lists, so no handler handed over
    // is given out again; the render engine has the back end make them.
    void move_to_frame_resources();

    // Releases a pooled index source and its charge.
    void release_index_source(std::uint32_t handler);

    resources_pool<::zvl::fxr::index_source>& index_source_pool() noexcept { return m_index_source_pool; }
    resources_pool<::zvl::fxr::drawable_info>& drawable_pool() noexcept { return m_drawable_pool; }

private:
    // Charges the view's vertex and index buffers for the descriptor, both
    // or neither.
    void charge(const mesh_view& view, const mesh_descriptor& descriptor);

    resources_pool<::zvl::fxr::index_source> m_index_source_pool;
    resources_pool<::zvl::fxr::drawable_info> m_drawable_pool;
    ::zvl::fxr::frame_resources& m_frame_resources;
    fxr_resources_manager& m_resources_manager;
    attribute_cast_t m_attribute_cast;
    std::shared_ptr<fxr::device_account> m_account;
    bool m_handed_over = false;
};

} // namespace zvl
