// The frame processors and their configuration, and the processor attached
// to an effect player, as handles the host frees.
#include <zvl/c_api/effect_player.h>
#include <zvl/c_api/frame_processor.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

using namespace zvl::c_interface;

namespace {

// These values reach the host unchanged as the status of a popped result, so they have to agree
// with the numbers that the processors report.
constexpr std::uint32_t status_processed = 0;
constexpr std::uint32_t status_nothing = 1;
constexpr std::uint32_t status_previous = 2;
constexpr std::uint32_t status_not_attached = 3;
constexpr std::int32_t photo_type = 1;

// A record from zvl_effect_player_frame_processor is empty while the
// player has no processor.
zvl::interfaces::frame_processor& processor_of(const zvl_frame_processor& handle)
{
    // Throwing here, inside the caller's guard, makes an empty handle end in that call's fallback
    // value instead of a null dereference.
    if (!handle.processor)
        throw std::invalid_argument("frame_processor: the handle holds no processor");
    return *handle.processor;
}

// The unique_ptr owns the record until release() passes it to the host, which frees it with
// zvl_frame_processor_destroy. An empty processor is accepted and gives an empty handle, not a
// null one.
zvl_frame_processor* new_handle(std::shared_ptr<zvl::interfaces::frame_processor> processor)
{
    auto handle = std::make_unique<zvl_frame_processor>();
    handle->processor = std::move(processor);
    return handle.release();
}

// The host's record of a popped frame. A frame the processor keeps for
// later pops (the photo result, the realtime last input) is copied, so
// that neither the host nor a later pop changes the other's; any other
// frame is the host's alone and its content moves.
zvl_frame_data* host_frame(zvl::interfaces::frame_processor& processor, const zvl::interfaces::processor_result& popped)
{
    // The status still reaches the host through zvl_frame_processor_pop; only the frame is null in
    // these cases. The test also keeps the dereference below away from a result without a frame.
    if (!popped.frame_data || popped.status == status_nothing || popped.status == status_not_attached)
        return nullptr;
    // Status 2 is copied for every processor type, and status 0 only for type 1. A processed frame
    // from a processor of another type is therefore moved, which avoids duplicating its content.
    const bool kept =
        popped.status == status_previous || (popped.status == status_processed && processor.get_type() == photo_type);
    zvl::frame_data& frame = zvl::library_frame(popped.frame_data.get(), "zvl_frame_processor_pop");
    if (kept)
        return new zvl_frame_data{frame.deep_copy()};
    // The move empties the frame that popped still points to, so nothing may read that frame's
    // content after this line.
    return new zvl_frame_data{std::move(frame)};
}

} // namespace

extern "C" {

// The host owns the returned handle and frees it with zvl_processor_configuration_destroy. If
// create() throws, the unique_ptr frees the half-built handle and the host gets null.
zvl_processor_configuration* zvl_processor_configuration_create(zvl_error** error)
{
    const family& f = effect_player_family();
    return guarded<zvl_processor_configuration*>(f, error, nullptr, [] {
        auto handle = std::make_unique<zvl_processor_configuration>();
        handle->configuration = zvl::interfaces::processor_configuration::create();
        return handle.release();
    });
}

void zvl_processor_configuration_set_use_future_filter(zvl_processor_configuration* configuration, bool value,
                                                       zvl_error** error)
{
    const family& f = effect_player_family();
    // The null test has to come before the guarded body, which dereferences the handle at once.
    // The setters and creators below follow the same order: any_null reports the offending
    // argument by its name, and the call returns without doing anything.
    if (any_null(f, "zvl_processor_configuration_set_use_future_filter", error,
                 {{"configuration", configuration == nullptr}}))
        return;
    guarded(f, error, [&] { configuration->configuration->set_use_future_filter(value); });
}

void zvl_processor_configuration_set_use_future_interpolate(zvl_processor_configuration* configuration, bool value,
                                                            zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_processor_configuration_set_use_future_interpolate", error,
                 {{"configuration", configuration == nullptr}}))
        return;
    guarded(f, error, [&] { configuration->configuration->set_use_future_interpolate(value); });
}

void zvl_processor_configuration_set_use_offline_mode(zvl_processor_configuration* configuration, bool value,
                                                      zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_processor_configuration_set_use_offline_mode", error,
                 {{"configuration", configuration == nullptr}}))
        return;
    guarded(f, error, [&] { configuration->configuration->set_use_offline_mode(value); });
}

// Deleting null does nothing, so the handle from a failed create can be passed here.
void zvl_processor_configuration_destroy(zvl_processor_configuration* configuration) { delete configuration; }

zvl_frame_processor* zvl_frame_processor_create_realtime_processor(int32_t mode,
                                                                   const zvl_processor_configuration* configuration,
                                                                   zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_processor_create_realtime_processor", error,
                 {{"configuration", configuration == nullptr}}))
        return nullptr;
    return guarded<zvl_frame_processor*>(f, error, nullptr, [&] {
        // The number is cast to the enum unchanged. The processor receives the configuration
        // object held by the handle, not the handle itself.
        return new_handle(zvl::interfaces::frame_processor::create_realtime_processor(
            static_cast<zvl::interfaces::realtime_processor_mode>(mode), configuration->configuration));
    });
}

zvl_frame_processor* zvl_frame_processor_create_photo_processor(const zvl_processor_configuration* config,
                                                                zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_processor_create_photo_processor", error, {{"config", config == nullptr}}))
        return nullptr;
    return guarded<zvl_frame_processor*>(f, error, nullptr, [&] {
        return new_handle(zvl::interfaces::frame_processor::create_photo_processor(config->configuration));
    });
}

zvl_frame_processor* zvl_frame_processor_create_video_processor(const zvl_processor_configuration* config,
                                                                zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_processor_create_video_processor", error, {{"config", config == nullptr}}))
        return nullptr;
    return guarded<zvl_frame_processor*>(f, error, nullptr, [&] {
        return new_handle(zvl::interfaces::frame_processor::create_video_processor(config->configuration));
    });
}

// The result is 0 for a null handle, and also when the handle is empty or the query throws, so the
// host has to look at the error to tell a failure from a type.
int32_t zvl_frame_processor_get_type(zvl_frame_processor* self, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_processor_get_type", error, {{"self", self == nullptr}}))
        return 0;
    return guarded<int32_t>(f, error, 0, [&] { return processor_of(*self).get_type(); });
}

// Takes the content of the host's frame but not its handle: the host still owns and frees the
// zvl_frame_data, and must not expect its former content in it after a successful push.
void zvl_frame_processor_push(zvl_frame_processor* self, zvl_frame_data* frame_data, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_processor_push", error,
                 {{"self", self == nullptr}, {"frame_data", frame_data == nullptr}}))
        return;
    guarded(f, error, [&] {
        // Looked up before the frame is moved, so that an empty handle throws while the host's
        // frame still has its content.
        auto& processor = processor_of(*self);
        processor.push(std::make_shared<zvl::frame_data>(std::move(frame_data->data)));
    });
}

zvl_processor_result_t zvl_frame_processor_pop(zvl_frame_processor* self, zvl_error** error)
{
    // A failed pop must not look like a processed frame.
    const zvl_processor_result_t failure{static_cast<int32_t>(status_nothing), nullptr};
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_processor_pop", error, {{"self", self == nullptr}}))
        return failure;
    // The failure record, with status 1 and no frame, is also the guard's fallback, so an empty
    // handle, a throwing pop and a throwing copy look the same to the host apart from the error. A
    // frame in a successful result is a new handle that belongs to the host.
    return guarded<zvl_processor_result_t>(f, error, failure, [&] {
        auto& processor = processor_of(*self);
        zvl::interfaces::processor_result popped = processor.pop();
        return zvl_processor_result_t{static_cast<int32_t>(popped.status), host_frame(processor, popped)};
    });
}

// Every successful call allocates another handle that shares the player's processor, and each one
// needs its own destroy. While the player has no processor the handle is empty but not null;
// get_type, push and pop then fail on it.
zvl_frame_processor* zvl_effect_player_frame_processor(zvl_effect_player* ep, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_effect_player_frame_processor", error, {{"ep", ep == nullptr}}))
        return nullptr;
    return guarded<zvl_frame_processor*>(f, error, nullptr, [&] { return new_handle(ep->player->frame_processor()); });
}

void zvl_effect_player_set_frame_processor(zvl_effect_player* ep, zvl_frame_processor* processor, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_effect_player_set_frame_processor", error,
                 {{"ep", ep == nullptr}, {"processor", processor == nullptr}}))
        return;
    // The shared pointer is passed on without processor_of, so an empty handle is not refused
    // here: the player is given an empty pointer.
    guarded(f, error, [&] { ep->player->set_frame_processor(processor->processor); });
}

void zvl_frame_processor_destroy(zvl_frame_processor* self)
{
    // Only the handle's share goes: an attached processor stays with its
    // player.
    delete self;
}

} // extern "C"
