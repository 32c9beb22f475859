#pragma once

#include "zvl/scene/internal/entity/serializable_resource.hpp"

#include <zvl/interfaces/image.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class fxr_render_engine;
class frame_data;

namespace assets {

class material;

// Base of every image kind: name, log tag, the render engine's texture
// handle and the materials that sample the image. Conversions other than
// the kind's own fail with "Bad asset cast". Loading thread before the
// activation, render thread afterwards.
class image : public interfaces::image, public serializable_resource, logged_object {
public:
    static constexpr std::int64_t k_no_texture = -1;

    // With `create_texture` the render engine registers an empty texture
    // for the image at once. The image may outlive the engine (kept by a
    // script or the host after its scene is gone).
    image(std::string name, fxr_render_engine* engine, bool create_texture);
    // An image destroyed before the activation gives its texture handle
    // back for reuse; afterwards, or once the engine is gone, the texture
    // stays with the GPU resources.
    ~image() override;

    std::string get_name() const override { return m_name; }

    std::shared_ptr<interfaces::attachment> as_attachment() override;
    std::shared_ptr<interfaces::cubemap> as_cubemap() override;
    std::shared_ptr<interfaces::segmentation_mask> as_segmentation_mask() override;
    std::shared_ptr<interfaces::texture> as_texture() override;
    std::shared_ptr<interfaces::camera_texture> as_camera_texture() override;
    std::shared_ptr<interfaces::video> as_video() override;
    std::shared_ptr<interfaces::weighted_lut> as_weighted_lut() override;
    std::shared_ptr<interfaces::text_texture> as_text_texture() override;
    std::shared_ptr<interfaces::procedural_texture> as_procedural_texture() override;

    virtual std::int64_t get_texture_handle() const { return m_texture_handle; }
    // Once per frame, render thread.
    virtual void update(const frame_data& frame);

    // A material that starts sampling the image; kept once.
    void add_user(material* user);
    void remove_user(material* user);
    const std::vector<material*>& users() const noexcept { return m_users; }

protected:
    // The engine given at construction (null if none was); throws
    // std::logic_error once that engine is destroyed.
    fxr_render_engine* render_engine() const;

private:
    fxr_render_engine* m_render_engine;
    // Expires with the engine; the image never keeps it alive.
    std::weak_ptr<fxr_render_engine> m_engine_alive;
    std::vector<material*> m_users;
    std::string m_name;
    std::int64_t m_texture_handle = k_no_texture;
};

} // namespace assets
} // namespace zvl
