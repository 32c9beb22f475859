#pragma once

#include <AL/alc.h>

#include <cstddef>
#include <vector>

namespace zvl::test {

// OpenAL Soft's loopback device (ALC_SOFT_loopback): a device that plays to
// no hardware and whose mix the test renders itself, as stereo 32-bit float
// at `frequency` Hz. open() is what a test installs as the code's device
// opener; render() mixes the device opened last.
class openal_loopback {
public:
    static constexpr int frequency = 48000;

    // Throws std::runtime_error when the loopback extension is missing.
    openal_loopback();

    // Opens a new loopback device (the caller closes it); null on failure.
    ALCdevice* open();

    // Zero-terminated attributes that a context on the device needs.
    std::vector<ALCint> context_attributes() const;

    // The next `frames` stereo frames of the last opened device's mix,
    // interleaved left, right.
    std::vector<float> render(std::size_t frames);

    int devices_opened() const noexcept { return m_opened; }
    ALCdevice* last_device() const noexcept { return m_device; }

private:
    using open_proc = ALCdevice* (*)(const ALCchar*);
    using render_proc = void (*)(ALCdevice*, ALCvoid*, ALCsizei);

    open_proc m_open = nullptr;
    render_proc m_render = nullptr;
    ALCdevice* m_device = nullptr;
    int m_opened = 0;
};

} // namespace zvl::test
