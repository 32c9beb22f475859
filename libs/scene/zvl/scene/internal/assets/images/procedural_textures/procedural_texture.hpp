#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/procedural_textures_commands_encoder.hpp"

#include <zvl/interfaces/procedural_texture.hpp>

#include <cstdint>
#include <limits>
#include <memory>

namespace zvl {

class resource_context;

namespace assets {

// An image drawn by the SDK's own passes every frame. The render engine
// visits the procedural textures in ascending order key and runs the
// encoder each returns, while a material samples the texture or its
// passes are the frame's last. Always owned by a std::shared_ptr. Render
// thread.
class procedural_texture : public image,
                           public interfaces::procedural_texture,
                           public procedural_commands_source,
                           public std::enable_shared_from_this<procedural_texture> {
public:
    static constexpr std::int64_t k_default_order = std::numeric_limits<std::int64_t>::min();

    interfaces::image_type get_type() const override { return interfaces::image_type::procedural_texture; }
    std::shared_ptr<interfaces::procedural_texture> as_procedural_texture() override { return shared_from_this(); }

    interfaces::procedural_algorithm_type get_algorithm_type() const override { return m_algorithm; }
    // Each texture holds its source: a source that is the texture itself,
    // or whose chain of sources leads back to it, would keep them all alive
    // for good, and throws std::invalid_argument instead.
    void set_src_image(const std::shared_ptr<interfaces::image>& source) override;
    std::shared_ptr<interfaces::image> get_src_image() const override { return m_source; }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }
    // Throws std::runtime_error "bad procedural texture cast" unless the
    // texture is a camera composer.
    std::shared_ptr<interfaces::camera_composer> as_camera_composer() override;

    // The texture's own encoder, valid as long as the texture; called each
    // frame once the render engine is built.
    virtual render_commands_encoder* get_commands_encoder(fxr_resources_manager& resources) = 0;

    std::int64_t order_key() const override { return m_order_key; }
    // The effect configuration's "sort" value.
    void set_order_key(std::int64_t key) noexcept { m_order_key = key; }
    render_commands_encoder* commands_encoder(fxr_resources_manager& resources) override
    {
        return get_commands_encoder(resources);
    }
    bool sampled() const override { return !users().empty(); }
    void set_drawn(bool drawn) override { m_drawn = drawn; }
    // Whether the last frame encoded drew the texture's passes; true until
    // a frame is encoded.
    bool drawn() const noexcept { return m_drawn; }

protected:
    procedural_texture(std::string name, fxr_render_engine* engine, resource_context* context,
                       interfaces::procedural_algorithm_type algorithm);

    resource_context* resources() const noexcept { return m_resource_context; }

private:
    std::shared_ptr<interfaces::image> m_source;
    resource_context* m_resource_context;
    interfaces::procedural_algorithm_type m_algorithm;
    std::int64_t m_order_key = k_default_order;
    bool m_drawn = true;
};

} // namespace assets
} // namespace zvl
