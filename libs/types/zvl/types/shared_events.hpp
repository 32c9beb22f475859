#pragma once

#include <zvl/types/event.hpp>
#include <zvl/interfaces/feature_id.hpp>
#include <zvl/touch.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zvl {

// Events that are not tied to a camera frame. They are made as ordinary
// shared objects and travel through the player's event manager.

class touch_event : public base_event<touch_event, 6> {
public:
    enum phase_t : std::uint16_t { began = 1, moved = 2, ended = 3, cancelled = 4 };

    touch_event(phase_t phase, touches_t touches) : phase(phase), touches(std::move(touches)) {}

    phase_t phase;
    touches_t touches;
};

class gesture_event : public base_event<gesture_event, 6> {
public:
    enum kind_t : std::uint16_t { long_tap = 1, double_tap = 2, swipe = 3, scale = 4, rotation = 5, ended = 6 };
    using payload_t = std::variant<point2d, std::pair<std::int64_t, std::int64_t>, float, std::string>;

    gesture_event(kind_t kind, payload_t payload) : kind(kind), payload(std::move(payload)) {}

    kind_t kind;
    payload_t payload;
};

class action_key_event : public base_event<action_key_event, 6> {
public:
    enum action_t : std::uint16_t { key_down = 1, key_up = 2 };

    action_key_event(action_t action, std::int32_t key_code) : action(action), key_code(key_code) {}

    action_t action;
    std::int32_t key_code;
};

// A named event that an effect raises for itself or for the host.
class effect_event : public base_event<effect_event, 6> {
public:
    effect_event(std::string name, std::unordered_map<std::string, std::string> params)
        : name(std::move(name)), params(std::move(params))
    {}

    std::string name;
    std::unordered_map<std::string, std::string> params;
};

class feature_params_event : public base_event<feature_params_event, 6> {
public:
    using params_t = std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>>;

    explicit feature_params_event(params_t params) : params(std::move(params)) {}

    params_t params;
};

// The recognizer features the current effect needs, and the face count when
// the effect tracks faces (engaged only for a count of at least 1).
class recognition_features_event : public base_event<recognition_features_event, 6> {
public:
    recognition_features_event(std::set<interfaces::feature_id> features, std::optional<std::int32_t> max_faces)
        : features(std::move(features)), max_faces(max_faces)
    {}

    std::set<interfaces::feature_id> features;
    std::optional<std::int32_t> max_faces;
};

} // namespace zvl
