/*
 * Looks up the loopback extension's two entry points on construction, then opens devices and pulls
 * mixed audio through them. A successful open() must come before render(), and the device must
 * still be open then, as this class never closes one.
 */
#include "zvl/test_support/openal_loopback.hpp"

#include <AL/alext.h>

#include <stdexcept>

namespace zvl::test {

openal_loopback::openal_loopback()
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        throw std::runtime_error("OpenAL has no ALC_SOFT_loopback extension");
    m_open = reinterpret_cast<open_proc>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    m_render = reinterpret_cast<render_proc>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (m_open == nullptr || m_render == nullptr)
        throw std::runtime_error("OpenAL loopback functions not found");
}

ALCdevice* openal_loopback::open()
{
    // A failed open also replaces the last device, so render() then throws.
    m_device = m_open(nullptr);
    if (m_device != nullptr)
        ++m_opened;
    return m_device;
}

std::vector<ALCint> openal_loopback::context_attributes() const
{
    return {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, frequency, 0};
}

std::vector<float> openal_loopback::render(std::size_t frames)
{
    // Two floats per frame: 480 frames fill 960 values, 10 ms at 48000 Hz.
    std::vector<float> out(frames * 2);
    if (m_device == nullptr)
        throw std::runtime_error("no loopback device to render");
    m_render(m_device, out.data(), static_cast<ALCsizei>(frames));
    return out;
}

} // namespace zvl::test
