#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"

#include <zvl/fxr/frame_resources.hpp>
#include <zvl/interfaces/render_backend_type.hpp>

#include <memory>

namespace zvl {

class resource_context;

// Everything a scene becomes before the GPU sees it: the frame resources,
// the engine-side views, and the builders of the selected back end.
class assets_builder {
public:
    explicit assets_builder(resource_context* context);
    ~assets_builder();

    // Keeps the context when it already suits the type; a type other than
    // 0 or 1 throws std::runtime_error "unsupported backend type." and
    // leaves the previous context in place.
    void select_backend(interfaces::render_backend_type type);

    // Throws std::logic_error before a back end is selected.
    backend_context& get_backend_context() const;

    // Turns the builders' working state into the final frame resources:
    // pooled records handed over, uniform table derived, shaders converted.
    void prepare_build();

    // Frees the CPU copies the back end has taken: texture files, shader
    // texts, static vertex data and index data. Everything else stays.
    void free_uploaded_data();

    ::zvl::fxr::frame_resources& get_resources() noexcept { return m_frame_resources; }
    const ::zvl::fxr::frame_resources& get_resources() const noexcept { return m_frame_resources; }
    fxr_resources_manager& get_resources_manager() noexcept { return m_resources_manager; }

private:
    ::zvl::fxr::frame_resources m_frame_resources;
    fxr_resources_manager m_resources_manager;
    resource_context* m_resource_context;
    std::unique_ptr<backend_context> m_backend_context;
};

} // namespace zvl
