#include "zvl/audio_player/impl/open_al/internal/audio_unit_impl.hpp"

#include "zvl/audio_player/audio_decoder.hpp"

#include <AL/al.h>
#include <AL/alc.h>

namespace zvl {

namespace {

constexpr const char* source_path = "libs/audio_player/zvl/audio_player/impl/open_al/audio_unit_impl";
constexpr float default_volume = 0.7f;

// The text of every checked call, as its failure is reported.
namespace call {
constexpr const char* set_looping = "alSourcei(m_source, AL_LOOPING, loop)";
constexpr const char* play = "alSourcePlay(m_source)";
constexpr const char* stop = "alSourceStop(m_source)";
constexpr const char* get_state = "alGetSourcei(m_source, AL_SOURCE_STATE, &state)";
constexpr const char* pause = "alSourcePause(m_source)";
constexpr const char* set_gain = "alSourcef(m_source, AL_GAIN, volume)";
constexpr const char* buffer_data =
    "alBufferData( m_buffer, format, samples.buffer.data(), ALsizei(samples.buffer.size() * 2), samples.sample_rate )";
constexpr const char* attach_buffer = "alSourcei(m_source, AL_BUFFER, ALint(m_buffer))";
constexpr const char* set_default_gain = "alSourcef(m_source, AL_GAIN, default_volume)";
constexpr const char* delete_source = "alDeleteSources(1, &m_source)";
constexpr const char* delete_buffer = "alDeleteBuffers(1, &m_buffer)";
} // namespace call

// Logs the error the last OpenAL call left, if any; returns whether it
// succeeded.
bool verify(const log_tag& tag, const char* call_text, int line)
{
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return true;
    const ALchar* text = alGetString(error);
    log_error(tag, "%s failed: %s. Here: %s:%d", call_text, text != nullptr ? text : "", source_path, line);
    return false;
}

} // namespace

audio_unit_impl::audio_unit_impl(std::string path, ALCcontext* context)
    : logged_object("audio_unit_impl"), m_path(std::move(path)), m_context(context)
{
    make_current();
    alGenSources(1, &m_source);
    alGenBuffers(1, &m_buffer);
    try {
        upload(m_path);
    } catch (...) {
        delete_names();
        throw;
    }
}

void audio_unit_impl::upload(const std::string& path)
{
    const std::optional<audio_samples> samples = audio_decoder().decode(path);
    if (!samples || samples->buffer.empty()) {
        m_loaded = false;
        return;
    }
    const bool stereo = samples->channels == 2;
    const ALenum format = stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // OpenAL takes whole frames only; a truncated stereo file loses its
    // last half frame rather than all of its sound.
    const std::size_t count = stereo ? samples->buffer.size() & ~std::size_t{1} : samples->buffer.size();
    alBufferData(m_buffer, format, samples->buffer.data(), ALsizei(count * 2), samples->sample_rate);
    verify(tag(), call::buffer_data, __LINE__);
    alSourcei(m_source, AL_BUFFER, ALint(m_buffer));
    verify(tag(), call::attach_buffer, __LINE__);
    alSourcef(m_source, AL_GAIN, default_volume);
    verify(tag(), call::set_default_gain, __LINE__);
}

audio_unit_impl::~audio_unit_impl()
{
    make_current();
    delete_names();
}

void audio_unit_impl::delete_names()
{
    if (m_source != 0) {
        alDeleteSources(1, &m_source);
        verify(tag(), call::delete_source, __LINE__);
        m_source = 0;
    }
    if (m_buffer != 0) {
        alDeleteBuffers(1, &m_buffer);
        verify(tag(), call::delete_buffer, __LINE__);
        m_buffer = 0;
    }
}

void audio_unit_impl::make_current() const
{
    if (m_context != nullptr && alcGetCurrentContext() != m_context)
        alcMakeContextCurrent(m_context);
}

int audio_unit_impl::source_state()
{
    ALint state = AL_NONE;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    return verify(tag(), call::get_state, __LINE__) ? state : AL_NONE;
}

void audio_unit_impl::play(bool loop)
{
    make_current();
    alSourcei(m_source, AL_LOOPING, loop);
    verify(tag(), call::set_looping, __LINE__);
    alSourcePlay(m_source);
    verify(tag(), call::play, __LINE__);
}

void audio_unit_impl::stop()
{
    make_current();
    alSourceStop(m_source);
    verify(tag(), call::stop, __LINE__);
}

void audio_unit_impl::pause()
{
    make_current();
    if (source_state() == AL_PLAYING) {
        alSourcePause(m_source);
        verify(tag(), call::pause, __LINE__);
    }
}

void audio_unit_impl::resume()
{
    make_current();
    if (source_state() == AL_PAUSED) {
        alSourcePlay(m_source);
        verify(tag(), call::play, __LINE__);
    }
}

void audio_unit_impl::set_volume(float gain)
{
    make_current();
    alSourcef(m_source, AL_GAIN, gain);
    verify(tag(), call::set_gain, __LINE__);
}

bool audio_unit_impl::is_loaded() { return m_loaded; }

} // namespace zvl
