#pragma once

#include "zvl/js_engine/js_binder.hpp"
#include "zvl/interfaces/value_records.hpp"

#include <cstdint>
#include <string>

namespace zvl::scripting {

// A touch point as scripts see it (class "Touch"); scripts may construct it.
struct touch {
    float x = 0;
    float y = 0;
    long long id = 0;
};

// Read-only measurements fed from the frame's recognition results by the
// scene script binding; they keep their value while no new result arrives.
// A single measured value, 0 until the first result.
class float_measurement {
public:
    float get_value() const noexcept { return m_value; }
    void set_value(float value) noexcept { m_value = value; }

private:
    float m_value = 0;
};

class ruler : public float_measurement {};

class pupillary_distance : public float_measurement {};

class heart_rate_monitor {
public:
    float get_pulse() const noexcept { return m_pulse; }
    std::int32_t get_detection_progress() const noexcept { return m_detection_progress; }
    void set(std::int32_t detection_progress, float pulse) noexcept
    {
        m_detection_progress = detection_progress;
        m_pulse = pulse;
    }

private:
    std::int32_t m_detection_progress = 0;
    float m_pulse = 0;
};

class teeth_tone {
public:
    void set(float red, float green, float blue) noexcept
    {
        m_red = red;
        m_green = green;
        m_blue = blue;
    }
    // Red, green and blue as x, y and z.
    interfaces::vec3 get_value() const noexcept { return {m_red, m_green, m_blue}; }

private:
    float m_red = 0;
    float m_green = 0;
    float m_blue = 0;
};

} // namespace zvl::scripting

namespace zvl {

// The module function "log": one INFO record under "SceneApi".
void scripting_log(const std::string& text);

namespace scripting {

// Declares Touch, EventListener, Ruler, HeartRateMonitor, PupillaryDistance
// and TeethTone on the module and adds the module function "log". Runs once
// per script engine, before the engine exposes its instances; TeethTone's
// results are Vec3 objects, so the value types are registered first.
void register_scripting_classes(js::bind::module& target);

} // namespace scripting

} // namespace zvl
