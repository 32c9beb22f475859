#pragma once

#include <zvl/sdk_export.h>
#include <zvl/interfaces/value_records.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::interfaces {

class component;
class face;

struct eyes_status {
    bool is_left_open = true;
    bool is_right_open = true;

    friend bool operator==(const eyes_status&, const eyes_status&) = default;
};

struct ear {
    vec3 translation;
    bool visible = false;

    friend bool operator==(const ear&, const ear&) = default;
};

enum class gender_type : std::int32_t { undefined = 0, male = 1, female = 2 };

// Binds an entity to a tracked face. The scene's updaters write the
// presence, trigger, eye, ear and gender state every frame; this interface
// only reads it.
class ZVL_SDK_EXPORT face_tracker {
public:
    virtual ~face_tracker() = default;

    virtual void set_face(const std::shared_ptr<face>& tracked) = 0;
    virtual std::shared_ptr<face> get_face() const = 0;
    virtual bool has_face() const = 0;
    virtual bool is_mouth_open() const = 0;
    virtual bool is_smiling() const = 0;
    virtual bool is_eyebrows_up() const = 0;
    virtual bool is_disgust() const = 0;
    virtual eyes_status get_eyes_status() const = 0;
    // A copy: changing it leaves the component alone.
    virtual std::vector<ear> get_ears() const = 0;
    virtual std::shared_ptr<component> as_component() = 0;
    virtual gender_type get_gender() const = 0;

    // No face, no triggers, both eyes open, no ears, gender undefined.
    static std::shared_ptr<face_tracker> create();
};

} // namespace zvl::interfaces
