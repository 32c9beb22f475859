/*
 * Keeps the latest tracking results of one face between the code that writes them and the code
 * that reads them. Readers use the interface's getters, while the result setters exist only on
 * this concrete class, so a writer needs the concrete type. No lock guards the fields, so a write
 * must not overlap a read from another thread.
 */
#pragma once

#include "zvl/scene/internal/components/component_of.hpp"

#include <zvl/interfaces/face_tracker.hpp>

namespace zvl::components {

// State of a tracked face. The scene's updaters write presence, triggers,
// eyes, ears and gender through the native setters each frame; the
// component computes nothing.
class face_tracker final
    : public component_of<face_tracker, interfaces::face_tracker, interfaces::component_type::face_tracker> {
public:
    std::shared_ptr<interfaces::face_tracker> as_face_tracker() override { return as_kind(); }

    // Replaces only the face reference; the presence flag and the other results keep their values.
    void set_face(const std::shared_ptr<interfaces::face>& tracked) override { m_face = tracked; }
    std::shared_ptr<interfaces::face> get_face() const override { return m_face; }
    bool has_face() const override { return m_has_face; }
    bool is_mouth_open() const override { return m_mouth_open; }
    bool is_smiling() const override { return m_smiling; }
    bool is_eyebrows_up() const override { return m_eyebrows_up; }
    bool is_disgust() const override { return m_disgust; }
    interfaces::eyes_status get_eyes_status() const override { return m_eyes; }
    // Returns a copy, so a list already taken does not change when the ears are next written.
    std::vector<interfaces::ear> get_ears() const override { return m_ears; }
    interfaces::gender_type get_gender() const override { return m_gender; }

    void set_has_face(bool present) { m_has_face = present; }
    void set_mouth_open(bool value) { m_mouth_open = value; }
    void set_smiling(bool value) { m_smiling = value; }
    void set_eyebrows_up(bool value) { m_eyebrows_up = value; }
    void set_disgust(bool value) { m_disgust = value; }
    void set_eyes_status(const interfaces::eyes_status& eyes) { m_eyes = eyes; }
    // Taken by value and moved in, so a caller that passes a temporary or moves its list avoids
    // copying the elements.
    void set_ears(std::vector<interfaces::ear> ears) { m_ears = std::move(ears); }
    // The two ears, reusing the list's storage (once per frame).
    void set_ears(const interfaces::ear& left, const interfaces::ear& right) { m_ears.assign({left, right}); }
    void set_gender(interfaces::gender_type gender) { m_gender = gender; }

private:
    // Independent of m_face: a face may be assigned while this is still false.
    bool m_has_face = false;
    std::shared_ptr<interfaces::face> m_face;
    bool m_mouth_open = false;
    bool m_smiling = false;
    bool m_eyebrows_up = false;
    bool m_disgust = false;
    // Both values start true, before the first result is written.
    interfaces::eyes_status m_eyes{true, true};
    // Empty until one of the set_ears() overloads has run.
    std::vector<interfaces::ear> m_ears;
    interfaces::gender_type m_gender = interfaces::gender_type::undefined;
};

} // namespace zvl::components
