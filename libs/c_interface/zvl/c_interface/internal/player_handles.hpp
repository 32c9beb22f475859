#pragma once

// The records behind the effect player, effect manager and effect handles.

#include <zvl/c_api/effect_manager.h>
#include <zvl/c_api/effect_player.h>
#include <zvl/c_api/frame_processor.h>
#include <zvl/effect_player/effect_player.hpp>
#include <zvl/interfaces/effect.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/frame_processor.hpp>
#include <zvl/interfaces/processor_configuration.hpp>

#include <memory>

// One effect handle; the effect manager record owns it.
struct zvl_effect {
    std::shared_ptr<zvl::interfaces::effect> effect;
};

// Refers to the player's embedded effect manager without owning it, and
// keeps the one effect record handed to the host.
struct zvl_effect_manager {
    std::shared_ptr<zvl::interfaces::effect_manager> manager;
    std::unique_ptr<zvl_effect> cached;
};

// The player is shared only because it hands out pointers to itself; the
// handle holds the one owning reference. Members go in reverse order: the
// cached effect, the effect manager record, then the player.
struct zvl_effect_player {
    std::shared_ptr<zvl::effect_player> player;
    std::unique_ptr<zvl_effect_manager> manager;
};

struct zvl_processor_configuration {
    std::shared_ptr<zvl::interfaces::processor_configuration> configuration;
};

// One share of a frame processor, possibly empty.
struct zvl_frame_processor {
    std::shared_ptr<zvl::interfaces::frame_processor> processor;
};
