#pragma once

#include "zvl/audio_player/audio_unit.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace zvl {

// The effect player's sound output: hands out one audio unit per sound file.
// Holds either the OpenAL back end or, with audio off, the silent one that
// opens no device and whose units do nothing and report themselves loaded.
// Created and destroyed by one thread at a time, as players are.
class audio_manager {
public:
    class impl {
    public:
        // The two positions are the caller's start and end in milliseconds;
        // a unit always holds the whole file.
        virtual std::unique_ptr<audio_unit::impl> create_unit(const std::string& path, std::int64_t start_ms,
                                                              std::int64_t end_ms) = 0;
        virtual void set_enabled(bool enabled) = 0;
        virtual ~impl() = default;
    };

    // OpenAL when audio_enabled, else the silent back end.
    explicit audio_manager(bool audio_enabled);
    explicit audio_manager(std::unique_ptr<impl> impl);

    // Decodes the file whole (see audio_decoder). A file that cannot be
    // decoded gives a unit that is not loaded; a missing resource and an
    // undecodable Ogg Vorbis file raise.
    std::unique_ptr<audio_unit> create_unit(const std::string& path, std::int64_t start_ms, std::int64_t end_ms);

    void set_enabled(bool enabled);

private:
    std::unique_ptr<impl> m_impl;
};

} // namespace zvl
