/*
 * Plays one sound through one OpenAL source and buffer. The constructor creates both names,
 * decodes the file and uploads the samples; the playback methods then act on the source alone.
 * Each public method that calls OpenAL first makes the unit's context current, because names
 * belong to a context and another manager's may be current. Checked calls are followed at once by
 * verify(), which logs a failure and lets the unit carry on.
 */
#include "zvl/audio_player/impl/open_al/internal/audio_unit_impl.hpp"

#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/audio_player/internal/audio_player_errors.hpp"

#include <AL/al.h>
#include <AL/alc.h>

namespace zvl {

namespace {

constexpr float default_volume = 0.7f;

namespace call = audio_player_errors;

// Logs the error the last OpenAL call left, if any; returns whether it
// succeeded.
bool verify(const log_tag& tag, const audio_player_errors::checked_call& checked)
{
    // Reading the error also clears it, so the check has to follow its call directly, or the
    // failure would be reported under a later call's text.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return true;
    const ALchar* text = alGetString(error);
    log_error(tag, audio_player_errors::call_failed, checked.text, text != nullptr ? text : "",
              audio_player_errors::audio_unit, checked.line);
    return false;
}

} // namespace

audio_unit_impl::audio_unit_impl(std::string path, ALCcontext* context)
    : logged_object("audio_unit_impl"), m_path(std::move(path)), m_context(context)
{
    make_current();
    alGenSources(1, &m_source);
    alGenBuffers(1, &m_buffer);
    // The destructor does not run for an object whose constructor throws, so the names are deleted
    // here before the decoder's exception goes on.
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
    // Only a failed or empty decode marks the unit as not loaded; a failed OpenAL call below is
    // logged and leaves m_loaded true.
    if (!samples || samples->buffer.empty()) {
        m_loaded = false;
        return;
    }
    const bool stereo = samples->channels == 2;
    const ALenum format = stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // OpenAL takes whole frames only; a truncated stereo file loses its
    // last half frame rather than all of its sound.
    const std::size_t count = stereo ? samples->buffer.size() & ~std::size_t{1} : samples->buffer.size();
    // The size is in bytes, two per sample: 5 stereo samples are cut to 4 and passed as 8 bytes.
    alBufferData(m_buffer, format, samples->buffer.data(), ALsizei(count * 2), samples->sample_rate);
    verify(tag(), call::buffer_data);
    alSourcei(m_source, AL_BUFFER, ALint(m_buffer));
    verify(tag(), call::attach_buffer);
    alSourcef(m_source, AL_GAIN, default_volume);
    verify(tag(), call::set_default_gain);
}

audio_unit_impl::~audio_unit_impl()
{
    make_current();
    delete_names();
}

void audio_unit_impl::delete_names()
{
    // The source goes first, because OpenAL refuses to delete a buffer still attached to one.
    // Zeroing each name makes a second call do nothing.
    if (m_source != 0) {
        alDeleteSources(1, &m_source);
        verify(tag(), call::delete_source);
        m_source = 0;
    }
    if (m_buffer != 0) {
        alDeleteBuffers(1, &m_buffer);
        verify(tag(), call::delete_buffer);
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
    // AL_NONE matches neither AL_PLAYING nor AL_PAUSED, so after a failed query pause() and
    // resume() leave the source alone.
    return verify(tag(), call::get_state) ? state : AL_NONE;
}

void audio_unit_impl::play(bool loop)
{
    make_current();
    alSourcei(m_source, AL_LOOPING, loop);
    verify(tag(), call::set_looping);
    alSourcePlay(m_source);
    verify(tag(), call::play);
}

void audio_unit_impl::stop()
{
    make_current();
    alSourceStop(m_source);
    verify(tag(), call::stop);
}

void audio_unit_impl::pause()
{
    make_current();
    if (source_state() == AL_PLAYING) {
        alSourcePause(m_source);
        verify(tag(), call::pause);
    }
}

void audio_unit_impl::resume()
{
    make_current();
    // alSourcePlay would start a stopped source and restart a playing one from the beginning,
    // hence the test for a paused one.
    if (source_state() == AL_PAUSED) {
        alSourcePlay(m_source);
        verify(tag(), call::resume);
    }
}

void audio_unit_impl::set_volume(float gain)
{
    make_current();
    alSourcef(m_source, AL_GAIN, gain);
    verify(tag(), call::set_gain);
}

bool audio_unit_impl::is_loaded() { return m_loaded; }

} // namespace zvl
