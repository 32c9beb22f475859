#pragma once

#include <memory>

namespace zvl {

// One playable sound of an effect, created by the audio manager for one
// file. Destroying it stops the sound. Called from one thread at a time.
class audio_unit {
public:
    // What a back end implements for one sound.
    class impl {
    public:
        virtual void play(bool loop) = 0;
        virtual void stop() = 0;
        virtual void pause() = 0;
        virtual void resume() = 0;
        virtual void set_volume(float gain) = 0;
        virtual bool is_loaded() = 0;
        virtual ~impl() = default;
    };

    explicit audio_unit(std::unique_ptr<impl> impl);

    void play(bool loop) { m_impl->play(loop); }
    void stop() { m_impl->stop(); }
    // Only a playing sound pauses; only a paused one resumes.
    void pause() { m_impl->pause(); }
    void resume() { m_impl->resume(); }
    // The gain as given, no mapping or clamping; a new unit has 0.7.
    void set_volume(float gain) { m_impl->set_volume(gain); }
    // False when the file could not be decoded; such a unit is discarded.
    bool is_loaded() { return m_impl->is_loaded(); }

private:
    std::unique_ptr<impl> m_impl;
};

} // namespace zvl
