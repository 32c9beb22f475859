#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

namespace zvl::audio_player_errors {

inline constexpr const char* audio_unit = "libs/audio_player/zvl/audio_player/impl/open_al/audio_unit_impl";

// A checked OpenAL call: its text as its failure report names it, and the
// line the report gives.
struct checked_call {
    const char* text;
    int line;
};

// The report of a failed call: the call's text, OpenAL's error text, the
// unit and the call's line.
inline constexpr const char* call_failed = "%s failed: %s. Here: %s:%d";

inline constexpr checked_call buffer_data{
    "alBufferData( m_buffer, format, samples.buffer.data(), ALsizei(samples.buffer.size() * 2), samples.sample_rate )",
    72};
inline constexpr checked_call attach_buffer{"alSourcei(m_source, AL_BUFFER, ALint(m_buffer))", 74};
inline constexpr checked_call set_default_gain{"alSourcef(m_source, AL_GAIN, default_volume)", 76};
inline constexpr checked_call delete_source{"alDeleteSources(1, &m_source)", 89};
inline constexpr checked_call delete_buffer{"alDeleteBuffers(1, &m_buffer)", 94};
inline constexpr checked_call get_state{"alGetSourcei(m_source, AL_SOURCE_STATE, &state)", 109};
inline constexpr checked_call set_looping{"alSourcei(m_source, AL_LOOPING, loop)", 116};
inline constexpr checked_call play{"alSourcePlay(m_source)", 118};
inline constexpr checked_call stop{"alSourceStop(m_source)", 125};
inline constexpr checked_call pause{"alSourcePause(m_source)", 133};
inline constexpr checked_call resume{"alSourcePlay(m_source)", 142};
inline constexpr checked_call set_gain{"alSourcef(m_source, AL_GAIN, volume)", 150};

} // namespace zvl::audio_player_errors
