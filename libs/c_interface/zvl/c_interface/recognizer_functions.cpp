// The stand-alone recognizer: its process-wide environment, its features
// and the frames a host pushes through it.
#include <zvl/c_api/recognizer.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/recognizer_handle.hpp"

#include <zvl/recognizer/face_trigger_ids.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

using namespace zvl::c_interface;
using zvl::interfaces::feature_id;

namespace {

// Set by zvl_recognizer_env_init; the host serialises the set-up calls, so
// it needs no lock. Released at process exit when the host does not.
std::unique_ptr<zvl::utility_manager>& environment()
{
    // The pointer starts out empty, and that is how zvl_recognizer_init tells that the environment
    // has not been set up or has been released again.
    static std::unique_ptr<zvl::utility_manager> manager;
    return manager;
}

// Goes through the handle record to the zvl::recognizer it owns and on to that object's engine.
// Neither pointer is tested on the way, so an exported function must have refused a NULL handle
// before it comes here.
zvl::recognizer::impl& engine(zvl_recognizer* recognizer) { return recognizer->recognizer->engine(); }

// The functions without an error parameter still log what stopped them:
// nothing else would tell the host.
template <class R, class Body>
R logged(R failure, Body&& body) noexcept
{
    // The result of body is passed on as it is. When body throws, control falls out of the
    // handlers to the last line and the caller gets failure instead, so failure must be a value
    // the host can read as "nothing happened".
    const family& f = recognizer_family();
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        // Logging may itself throw. An exception that left this handler would meet the noexcept
        // above and end the process, so it is swallowed here.
        try {
            zvl::log_error(f.tag, "%s%s", f.prefix, e.what());
        } catch (...) {
        }
    } catch (...) {
        // Something that is not a std::exception carries no text, so a fixed word is logged in its
        // place.
        try {
            zvl::log_error(f.tag, "%sunknown", f.prefix);
        } catch (...) {
        }
    }
    return failure;
}

// Returns true when the handle is NULL, on which the caller must return at once. Functions without
// an error parameter pass nullptr for error, and the NULL handle is then still logged.
bool null_recognizer(const char* function, zvl_recognizer* recognizer, zvl_error** error)
{
    return any_null(recognizer_family(), function, error, {{"recognizer", recognizer == nullptr}});
}

// The resource manager takes URLs; a host may also give a plain path.
std::string folder_url(const std::string& folder)
{
    if (folder.find("://") != std::string::npos)
        return folder;
    return "file://" + std::filesystem::absolute(folder).lexically_normal().string();
}

zvl_features_id_t make_features_id()
{
    auto id = [](feature_id public_id) { return zvl::interfaces::recognizer::get_feature_id(public_id); };
    // Open mouth, smile, raised brows, shifted brows, eyes closed.
    const auto triggers = zvl::face_trigger_type_ids();
    // Zeroes the struct first, so a field added to it later without an assignment below reads 0
    // rather than garbage.
    zvl_features_id_t ids{};
    ids.zor = id(feature_id::zor);
    ids.ruler = id(feature_id::ruler);
    // The trigger ids come by position, and the order of the table differs from the order of the
    // fields: eyes_closed takes the last entry, 4. If the table is ever reordered, these five
    // indices must follow.
    ids.eyes_closed = triggers[4];
    ids.open_mouth = triggers[0];
    ids.smile = triggers[1];
    ids.raised_brows = triggers[2];
    ids.shifted_brows = triggers[3];
    ids.occlusion = id(feature_id::occlusion);
    ids.action_units = id(feature_id::action_units);
    ids.background = id(feature_id::background);
    ids.body = id(feature_id::body);
    ids.face = id(feature_id::face);
    ids.hair = id(feature_id::hair);
    ids.neck = id(feature_id::neck);
    ids.skin = id(feature_id::skin);
    ids.lips = id(feature_id::lips);
    ids.brows = id(feature_id::brows);
    ids.eyes = id(feature_id::eyes);
    ids.hand_skelet = id(feature_id::hand_skelet);
    ids.hand_gestures = id(feature_id::hand_gestures);
    ids.lips_shine = id(feature_id::lips_shine);
    ids.eyes_correction = id(feature_id::eyes_correction);
    ids.lips_correction = id(feature_id::lips_correction);
    ids.action_units_antijitter = id(feature_id::action_units_antijitter);
    ids.face_skin = id(feature_id::face_skin);
    ids.pupillary_distance = id(feature_id::pupillary_distance);
    ids.frown_detection = id(feature_id::frown_detection);
    ids.teeth_tone = id(feature_id::teeth_tone);
    ids.lips_glare = id(feature_id::lips_glare);
    return ids;
}

} // namespace

extern "C" {

void zvl_recognizer_env_init(zvl_error** error)
{
    guarded(recognizer_family(), error, [] {
        // Also registers the "file" scheme and the base location "file:///".
        auto manager = zvl::utility_manager::initialize({}, zvl::severity_level::info);
        // The new manager is complete before this assignment drops the one held so far. If
        // initialize throws, this line is not reached and the pointer keeps what it had.
        environment() = std::move(manager);
    });
}

// Resetting an empty pointer does nothing, so a second call has no effect. Afterwards
// zvl_recognizer_init returns NULL until the environment is set up again.
void zvl_recognizer_env_release(void) { environment().reset(); }

zvl_recognizer* zvl_recognizer_init(const char* resource_folder, int32_t mode, zvl_error** error)
{
    const family& f = recognizer_family();
    if (any_null(f, "zvl_recognizer_init", error, {{"resource_folder", resource_folder == nullptr}}))
        return nullptr;
    // This refusal is logged but stores no zvl_error, so the NULL result is what tells the host
    // about it.
    if (!environment()) {
        zvl::log_error(f.tag, "you must call zvl_recognizer_env_init before zvl_recognizer_init");
        return nullptr;
    }
    // The result type is spelt out because R would otherwise be deduced from nullptr as
    // std::nullptr_t, which the handle cannot convert to.
    return guarded<zvl_recognizer*>(f, error, nullptr, [&] {
        // The unique_ptr owns the record until the last line, so an exception from any step in
        // between frees it, together with a recognizer already made.
        auto handle = std::make_unique<zvl_recognizer>();
        zvl::log_error(f.tag, "RESOURCE FOLDER: %s", resource_folder);
        // The folder goes to the process-wide resource manager and not to this one recognizer, and
        // it is added before the engine is built.
        zvl::scoped_singleton<zvl::resource_manager>::instance().add_resource_path(folder_url(resource_folder));
        // Just the low eight bits of mode survive the inner cast: 257 arrives as 1.
        const auto engine_mode = static_cast<zvl::interfaces::recognizer_mode>(static_cast<std::uint8_t>(mode));
        handle->recognizer = std::make_unique<zvl::recognizer>(engine_mode);
        // A new recognizer tracks faces until the host chooses otherwise.
        engine(handle.get()).set_features({zvl::interfaces::recognizer::get_feature_id(feature_id::zor)});
        // Ownership passes to the host here; zvl_recognizer_release is the function that deletes
        // the record.
        return handle.release();
    });
}

void zvl_recognizer_release(zvl_recognizer* recognizer)
{
    // The engine waits for its chains before it goes.
    logged(0, [&] {
        // Deleting NULL does nothing, so a NULL handle needs no check and leaves no log line. The
        // 0 is there because logged must have a result to return.
        delete recognizer;
        return 0;
    });
}

zvl_features_id_t zvl_recognizer_get_features_id(void)
{
    return logged(zvl_features_id_t{}, [] {
        // The table is built on the first call, once even when several threads arrive together. If
        // building it throws, the static stays unset, this caller gets a zeroed struct and the
        // next call tries again.
        static const zvl_features_id_t ids = make_features_id();
        return ids;
    });
}

void zvl_recognizer_set_features(zvl_recognizer* recognizer, const uint64_t* ids, uint32_t count, zvl_error** error)
{
    const family& f = recognizer_family();
    // A NULL ids is an error when count is above 0. With a count of 0 it is accepted and stands
    // for an empty set of features.
    if (any_null(f, "zvl_recognizer_set_features", error,
                 {{"recognizer", recognizer == nullptr}, {"ids", ids == nullptr && count > 0}}))
        return;
    guarded(f, error, [&] {
        // The set drops duplicates, so the ids 5, 5, 7 reach the engine as 5 and 7.
        std::set<unsigned long> features;
        for (std::uint32_t i = 0; i < count; ++i)
            features.insert(ids[i]);
        engine(recognizer).set_features(features);
    });
}

void zvl_recognizer_insert_feature(zvl_recognizer* recognizer, uint64_t id, zvl_error** error)
{
    if (null_recognizer("zvl_recognizer_insert_feature", recognizer, error))
        return;
    guarded(recognizer_family(), error, [&] {
        std::set<unsigned long> features = engine(recognizer).active_features();
        // The engine takes whole sets, so the id is added to a copy of the active ones. An id that
        // is already active makes insert report false, and the engine is then not called again.
        if (features.insert(id).second)
            engine(recognizer).set_features(features);
    });
}

void zvl_recognizer_remove_feature(zvl_recognizer* recognizer, uint64_t id, zvl_error** error)
{
    if (null_recognizer("zvl_recognizer_remove_feature", recognizer, error))
        return;
    guarded(recognizer_family(), error, [&] {
        std::set<unsigned long> features = engine(recognizer).active_features();
        // An id that was not active erases nothing, and the engine keeps its present set without a
        // call.
        if (features.erase(id) != 0)
            engine(recognizer).set_features(features);
    });
}

void zvl_recognizer_set_max_faces(zvl_recognizer* recognizer, int32_t count)
{
    // There is no error parameter to fill, so a NULL handle is logged and the call has no other
    // effect.
    if (null_recognizer("zvl_recognizer_set_max_faces", recognizer, nullptr))
        return;
    engine(recognizer).set_max_faces(count);
}

void zvl_recognizer_set_offline_mode(zvl_recognizer* recognizer, bool offline)
{
    if (null_recognizer("zvl_recognizer_set_offline_mode", recognizer, nullptr))
        return;
    engine(recognizer).set_offline_mode(offline);
}

// Surface events change nothing in the stand-alone recognizer. The parameters are not looked at,
// so a NULL handle passes without a log line here and in the function below.
void zvl_recognizer_surface_created(zvl_recognizer*, int32_t, int32_t) {}

void zvl_recognizer_surface_destroyed(zvl_recognizer*) {}

void zvl_recognizer_push_frame_data(zvl_recognizer* recognizer, zvl_frame_data* frame_data)
{
    if (any_null(recognizer_family(), "zvl_recognizer_push_frame_data", nullptr,
                 {{"recognizer", recognizer == nullptr}, {"frame_data", frame_data == nullptr}}))
        return;
    logged(0, [&] {
        engine(recognizer).push_frame_data(frame_data->data);
        return 0;
    });
}

bool zvl_recognizer_pop_frame_data(zvl_recognizer* recognizer, zvl_frame_data* frame_data)
{
    if (any_null(recognizer_family(), "zvl_recognizer_pop_frame_data", nullptr,
                 {{"recognizer", recognizer == nullptr}, {"frame_data", frame_data == nullptr}}))
        return false;
    // The host sees false in three cases: a NULL argument, an exception, and an engine that
    // answers false itself. The first two also leave a log line.
    return logged(false, [&] { return engine(recognizer).pop_frame_data(frame_data->data); });
}

bool zvl_recognizer_process_frame_data(zvl_recognizer* recognizer, zvl_frame_data* frame_data, zvl_error** error)
{
    const family& f = recognizer_family();
    if (any_null(f, "zvl_recognizer_process_frame_data", error,
                 {{"recognizer", recognizer == nullptr}, {"frame_data", frame_data == nullptr}}))
        return false;
    // A host that passes error can tell the engine's own false from a failure, because a failure
    // stores an error as well.
    return guarded<bool>(f, error, false, [&] { return engine(recognizer).process(frame_data->data); });
}

void zvl_recognizer_clear(zvl_recognizer* recognizer)
{
    if (null_recognizer("zvl_recognizer_clear", recognizer, nullptr))
        return;
    // The engine pauses itself while it empties its buffers.
    logged(0, [&] {
        engine(recognizer).clear();
        return 0;
    });
}

} // extern "C"
