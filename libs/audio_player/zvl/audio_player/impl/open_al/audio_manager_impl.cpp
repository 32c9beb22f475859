/*
 * Gives each manager its own OpenAL context on one device shared by the process. Construction and
 * enabling go through acquire(), destruction and disabling through release(), and each does
 * nothing when its work is already done. The global use count decides when the device closes,
 * while m_holds_device records whether this manager is counted in it.
 */
#include "zvl/audio_player/impl/open_al/internal/audio_manager_impl.hpp"

#include "zvl/audio_player/impl/open_al/internal/audio_unit_impl.hpp"
#include "zvl/audio_player/impl/open_al/device_source.hpp"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

namespace zvl {

namespace {

// The process-wide device and the number of managers using it. Plain
// values: managers are created and destroyed by one thread at a time.
ALCdevice* g_device = nullptr;
std::uint32_t g_device_use_count = 0;

} // namespace

audio_manager_impl::audio_manager_impl() : logged_object("audio_manager_impl") { acquire(); }

audio_manager_impl::~audio_manager_impl() { release(); }

void audio_manager_impl::acquire()
{
    if (m_context != nullptr || m_holds_device)
        return;

    if (g_device == nullptr) {
        g_device = open_al::get_device_source().open_device();
        // A failed open leaves both members unset, so a later set_enabled(true) tries again and
        // release() has nothing to give back.
        if (g_device == nullptr) {
            log_error(tag(), "Failed to create ALC device");
            return;
        }
    }
    ++g_device_use_count;
    m_holds_device = true;

    // No context is made current here, and without one alGetString can return null, so the vendor
    // doubles as the test for whether to log these lines.
    if (const ALchar* vendor = alGetString(AL_VENDOR)) {
        log_info(tag(), "AL_VENDOR: %s", vendor);
        const ALchar* renderer = alGetString(AL_RENDERER);
        log_info(tag(), "AL_RENDERER: %s", renderer != nullptr ? renderer : "");
    }
    const ALCchar* specifier = alcGetString(g_device, ALC_DEVICE_SPECIFIER);
    log_info(tag(), "ALC_DEVICE_SPECIFIER: %s", specifier != nullptr ? specifier : "");

    const auto& attributes = open_al::get_device_source().context_attributes;
    m_context = alcCreateContext(g_device, attributes.empty() ? nullptr : attributes.data());
    if (m_context == nullptr) {
        const ALCchar* error = alcGetString(g_device, alcGetError(g_device));
        log_error(tag(), "Failed to create ALC context: %s", error != nullptr ? error : "");
    }
}

void audio_manager_impl::release()
{
    // The context goes before the device, since alcCloseDevice refuses a device that still has
    // contexts. It is detached first because a current context must not be destroyed.
    if (m_context != nullptr) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_holds_device && g_device != nullptr) {
        m_holds_device = false;
        // The comparison sees the count before the decrement: with two managers the first release
        // sees 2 and leaves 1, the second sees 1 and closes the device.
        if (g_device_use_count-- == 1) {
            if (!alcCloseDevice(g_device))
                log_error(tag(), "Failed to close device");
            g_device = nullptr;
        }
    }
}

std::unique_ptr<audio_unit::impl> audio_manager_impl::create_unit(const std::string& path, std::int64_t, std::int64_t)
{
    if (m_context != nullptr)
        alcMakeContextCurrent(m_context);
    return std::make_unique<audio_unit_impl>(path, m_context);
}

void audio_manager_impl::set_enabled(bool enabled)
{
    if (enabled)
        acquire();
    else
        release();
}

} // namespace zvl
