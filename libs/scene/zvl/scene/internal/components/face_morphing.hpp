#pragma once

#include "zvl/scene/internal/components/component_of.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/morphing.hpp>

namespace zvl::components {

// A morph applied to the face of the nearest face-tracked ancestor. The
// morphs updater and the morph-draw encoder read it every frame; it binds
// the face's fisheye auto-morph texture into a mesh morph's material and
// publishes a mesh morph's weight there.
class face_morphing
    : public component_of<face_morphing, interfaces::face_morphing, interfaces::component_type::face_morphing> {
public:
    std::shared_ptr<interfaces::face_morphing> as_face_morphing() override { return as_kind(); }
    std::shared_ptr<interfaces::component> as_component() override { return component_of::as_component(); }

    void set_morphing(const std::shared_ptr<interfaces::morphing>& morph) override;
    std::shared_ptr<interfaces::morphing> get_morphing() const override { return m_morphing; }
    std::shared_ptr<interfaces::beauty_morphing> as_beauty_morphing() override;
    bool is_visible() const override { return m_visible; }
    void set_visible(bool visible) override { m_visible = visible; }
    // Without a morph, or for a mesh morph whose material lacks the
    // parameter, only the weight is stored.
    void set_weight(float weight) override;
    float get_weight() const override { return m_weight; }

    void set_entity(const std::weak_ptr<interfaces::entity>& owner) override;

private:
    // Gives a mesh morph the tracked face it reads, when the entity has a
    // face-tracked ancestor with a face of the asset manager.
    void bind_uv_morph();

    std::shared_ptr<interfaces::morphing> m_morphing;
    bool m_visible = true;
    float m_weight = 1.0f;
};

class beauty_morphing final : public face_morphing, public interfaces::beauty_morphing {
public:
    std::shared_ptr<interfaces::beauty_morphing> as_beauty_morphing() override;

    void set_face_weight(float weight) override { m_face_weight = weight * get_weight(); }
    float get_face_weight() const override { return m_face_weight; }
    void set_nose_weight(float weight) override { m_nose_weight = weight; }
    float get_nose_weight() const override { return m_nose_weight * get_weight(); }
    void set_eyes_weight(float weight) override { m_eyes_weight = weight * get_weight(); }
    float get_eyes_weight() const override { return m_eyes_weight; }

private:
    float m_face_weight = 0.0f;
    float m_eyes_weight = 0.0f;
    float m_nose_weight = 0.0f;
};

} // namespace zvl::components
