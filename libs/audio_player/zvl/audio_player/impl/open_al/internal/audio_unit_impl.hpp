#pragma once

#include "zvl/audio_player/audio_unit.hpp"
#include "zvl/utils/log.hpp"

#include <AL/alc.h>

#include <cstdint>
#include <string>

namespace zvl {

// One sound decoded whole into one OpenAL buffer attached to one source.
// OpenAL failures are logged, never raised. Called from one thread at a
// time.
class audio_unit_impl final : public audio_unit::impl, public logged_object {
public:
    // Decodes `path`; raises what the decoder raises. `context` is the
    // creating manager's context (may be null), made current around every
    // call so that units of several managers can be driven in any order.
    audio_unit_impl(std::string path, ALCcontext* context);
    ~audio_unit_impl() override;

    void play(bool loop) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void set_volume(float gain) override;
    bool is_loaded() override;

private:
    void make_current() const;
    void upload(const std::string& path);
    void delete_names();
    int source_state();

    std::string m_path;
    std::uint32_t m_source = 0;
    std::uint32_t m_buffer = 0;
    bool m_loaded = true;
    ALCcontext* m_context;
};

} // namespace zvl
