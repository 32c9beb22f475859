// The frame processor attached to an effect player, as a handle the host
// frees.
#include <zvl/c_api/effect_player.h>
#include <zvl/c_api/frame_processor.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <memory>

using namespace zvl::c_interface;

extern "C" {

zvl_frame_processor* zvl_effect_player_frame_processor(zvl_effect_player* ep, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_effect_player_frame_processor", error, {{"ep", ep == nullptr}}))
        return nullptr;
    return guarded<zvl_frame_processor*>(f, error, nullptr, [&] {
        auto handle = std::make_unique<zvl_frame_processor>();
        handle->processor = ep->player->frame_processor();
        return handle.release();
    });
}

void zvl_effect_player_set_frame_processor(zvl_effect_player* ep, zvl_frame_processor* processor, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_effect_player_set_frame_processor", error,
                 {{"ep", ep == nullptr}, {"processor", processor == nullptr}}))
        return;
    guarded(f, error, [&] { ep->player->set_frame_processor(processor->processor); });
}

void zvl_frame_processor_destroy(zvl_frame_processor* self)
{
    // Only the handle's share goes: an attached processor stays with its
    // player.
    delete self;
}

} // extern "C"
