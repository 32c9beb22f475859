#pragma once

// What the whole-image segmentation features share: the choice between a
// portrait and a landscape network, the model lookup, and the conversion of
// network values into mask bytes.

#include <zvl/recognizer/internal/nn/coreml_runner.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/transformation.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace zvl {
class full_image_t;
}

namespace zvl::features {

// The frame's camera image; throws std::runtime_error "Unsupported image
// type" unless it holds interleaved or YUV pixels.
const full_image_t& supported_camera_image(const frame_data& frame);

// Whether the landscape network serves the frame: a buffer taller than wide
// (or square) whose face orientation is an odd multiple of 90 degrees, or a
// wider buffer whose face orientation is an even multiple.
bool is_landscape_frame(const full_image_t& image);

// A runner over the model resource (a "cml/<name>.mlmodelc" folder) as the
// resource manager finds it; a missing resource is logged there and gives a
// runner without a model.
std::unique_ptr<nn::coreml_runner> make_runner_for_resource(const char* resource, const char* runner_name);

// A network value already scaled to 0..255 as a mask byte: nearest, halves
// away from zero, clamped (so a slightly negative value cannot wrap).
inline std::uint8_t to_mask_byte(float v)
{
    if (!(v > 0.f))
        return 0;
    if (v >= 255.f)
        return 255;
    return static_cast<std::uint8_t>(std::lround(v));
}

// Adds a pooled mask event of the type to the frame: the mask's size, a
// copy of its bytes and the transformation from the camera image onto it.
template <class Event>
void publish_mask(frame_data& frame, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& mask,
                  const transformation& t)
{
    auto event = make_event<Event>();
    event->width = std::uint32_t(width);
    event->height = std::uint32_t(height);
    event->mask = mask;
    event->transformation = t;
    frame.add_event(std::move(event));
}

// Times one network run on the runner's meter, also when it throws.
class timed_run {
public:
    explicit timed_run(nn::coreml_runner& runner) : m_runner(runner) {}

    void operator()()
    {
        const utils::perf_meter_scope timing(m_runner.meter());
        m_runner.run();
    }

private:
    nn::coreml_runner& m_runner;
};

} // namespace zvl::features
