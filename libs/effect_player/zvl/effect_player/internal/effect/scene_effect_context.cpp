// Construction, initialisation, loading, activation and configuration
// updates of the scene effect context.

#include "zvl/effect_player/internal/effect/scene_effect_context.hpp"
#include "zvl/effect_player/internal/effect/legacy_scene_access.hpp"
#include "zvl/effect_player/scene_api_factories.hpp"

#include <zvl/interfaces/camera.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/js_engine/api/api_factories.hpp>
#include <zvl/js_engine/scripting/rigo_binding.hpp>
#include <zvl/js_engine/scripting/scene_js_binding.hpp>
#include <zvl/platform/async.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/scene/empty_effect_configuration.hpp>
#include <zvl/scene/scene_json_deserializer.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/url.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace zvl {

namespace {

constexpr const char* k_tag = "scene_effect_context";
constexpr const char* k_error_domain = "effect";
constexpr const char* k_config_json = "config.json";
constexpr const char* k_missing_config = "{}";
constexpr const char* k_not_initialised = "The effect context is not initialised: no scene.";

// The entry script runs after the other phase-1 steps of activation.
constexpr std::int32_t k_entry_script_phase = 1;

extent to_extent(size s)
{
    return {static_cast<std::uint32_t>(std::max(s.width, 0)), static_cast<std::uint32_t>(std::max(s.height, 0))};
}

} // namespace

scene_effect_context::scene_effect_context(std::string url, event_manager& events, video_player& video,
                                           audio_manager& audio, gyroscope& gyro, error_listeners& errors,
                                           const render_surface& surface, interfaces::render_backend_type backend,
                                           size effect_size, size surface_size, bool present_drawable)
    : logged_object(k_tag), m_video_player(video), m_audio_manager(audio), m_gyroscope(gyro), m_events(events),
      m_deserializer(
          make_effect_deserializer(std::pair<std::int32_t, std::int32_t>(effect_size.width, effect_size.height))),
      m_error_listeners(errors), m_url(std::move(url)), m_render_surface(surface), m_backend(backend),
      m_fx_size(effect_size), m_surface_size(surface_size), m_present_drawable(present_drawable)
{
    (void)m_gyroscope;
    m_resource_context.cancellation = m_load_cancellation;
}

scene_effect_context::~scene_effect_context() = default;

std::string scene_effect_context::url()
{
    std::lock_guard lock(m_url_mutex);
    return m_url;
}

std::int32_t scene_effect_context::state()
{
    std::lock_guard lock(m_state_mutex);
    return to_integer(m_state);
}

void scene_effect_context::queue(std::function<void()> task)
{
    // Nobody waits for the task: an exception ends it and stays in it.
    async::spawn(m_render_tasks, std::move(task));
}

void scene_effect_context::init()
{
    if (m_scene)
        return;
    auto assets = std::make_shared<asset_manager>(*this, m_video_player, m_audio_manager, m_resource_context);
    m_scene = std::make_shared<zvl::scene>(m_url, m_events, std::move(assets), m_resource_context, to_extent(m_fx_size),
                                           to_extent(m_surface_size), m_backend, m_present_drawable);
    asset_manager& scene_assets = *m_scene->assets();
    scene_assets.set_volume(m_volume);
    scene_assets.set_audio_track_callback(
        [this](const std::string& file, bool looped, std::int64_t start_ms, std::int64_t end_ms) {
            record_audio_play(file, looped, start_ms, end_ms);
        });
    m_initialised.set();
}

void scene_effect_context::load(const std::string& url, const std::string& config)
{
    {
        std::lock_guard lock(m_state_mutex);
        m_state = effect_state::loading;
    }
    // Without the resource manager nothing can be read: its error leaves
    // the state at loading.
    scoped_singleton<resource_manager>::instance();
    {
        std::lock_guard lock(m_url_mutex);
        if (m_url.empty())
            m_url = url;
        // Names from the effect resolve inside its folder (and the registered
        // resource folders) only; the empty effect has no folder.
        m_resource_context.prefixes = {m_url};
        if (!m_url.empty() && m_url.back() != '/')
            m_url += '/';
    }
    load_scene(config);
}

void scene_effect_context::load_scene(const std::string& config)
{
    std::string message;
    try {
        if (!m_scene)
            throw std::logic_error(k_not_initialised);
        nlohmann::json document;
        if (!config.empty()) {
            document = nlohmann::json::parse(config, nullptr, true, true);
        } else if (!m_url.empty()) {
            // The effect URL is the host's own path: it resolves like any
            // host path; the configuration found there is effect content and
            // may not lead out of the effect folder.
            auto& resources = scoped_singleton<resource_manager>::instance();
            document = nlohmann::json::parse(resources.read_effect_file_text_or(m_url, k_config_json, k_missing_config),
                                             nullptr, true, true);
        } else {
            document = nlohmann::json::parse(k_empty_effect_configuration, nullptr, true, true);
        }
        std::optional<script_description> script;
        m_deserializer->deserialize(m_url, document, m_scene, m_activation_tasks, script);
        m_resource_context.throw_if_cancelled();
        if (script) {
            start_script(*script);
            // Configuration updates hand new prefab settings to this engine.
            m_deserializer->set_script_engine(
                [engine = m_script_engine.get()](const std::string& text) { engine->eval(text); });
        }
        report_script_time_limit();
    } catch (const resource_loading_error& e) {
        message = "Failed to load " + m_url + ". " + e.what() + ". Resource: " + e.resource_name + ". In: " + e.domain;
    } catch (const std::exception& e) {
        message = "Failed to load " + m_url + ": " + e.what();
    } catch (...) {
        message = "Failed to load " + m_url + ": unknown error";
    }

    // However the cancellation surfaced (a refused lookup may be reported
    // as a missing file), the load was given up, not failed: nobody waits
    // for its report.
    const bool cancelled = m_load_cancellation->is_cancelled();
    {
        std::lock_guard lock(m_state_mutex);
        m_state = message.empty() && !cancelled ? effect_state::loaded : effect_state::failed;
    }
    if (cancelled) {
        log_info(tag(), "Load cancelled: %s", m_url.c_str());
        return;
    }
    if (message.empty())
        return;
    log_error(tag(), "%s", message.c_str());
    // Not under the state mutex: a listener may wait for threads that ask
    // for the state (a pause lets the player mutex go meanwhile).
    report_error(message);
}

void scene_effect_context::start_script(const script_description& script)
{
    if (script.legacy) {
        auto legacy = std::make_unique<scripting::rigo_binding>(m_scene->resources(), *m_scene, scene_api_factories(),
                                                                make_legacy_scene_access(*m_scene));
        scripting::rigo_api& api = legacy->api();
        api.set_slots(script.legacy->entities);
        api.face_materials = script.legacy->face_materials;
        api.face_entities = script.legacy->face_entities;
        api.material_sets = script.legacy->material_sets;
        api.effect_url = script.legacy->effect_url;
        m_script_engine = std::move(legacy);
    } else {
        m_script_engine =
            std::make_unique<scripting::scene_js_binding>(m_scene->resources(), *m_scene, scene_api_factories());
    }
    m_script_engine->script_type = script.type;
    m_script_engine->entry_point = script.entry_point;
    m_script_engine->preamble = script.preamble;
    // Resources a script dropped hold their decoded pixels in the effect's
    // device account until the script engine finalises them: a charge that
    // would be refused for them, or that finds many such bytes held, has the
    // engine collect first. Charges come from the thread running the effect,
    // the one its scripts run on.
    m_scene->render_engine().device_account_link()->set_reclaimer(
        [engine = m_script_engine.get(), alive = m_script_engine->context.life_token()] {
            if (alive.lock())
                engine->context.collect_garbage();
        });
    // The task runs whatever engine the context has by then.
    m_activation_tasks.push({k_entry_script_phase, [this] {
                                 if (m_script_engine)
                                     m_script_engine->run_entry_script();
                             }});
}

void scene_effect_context::activate(std::int32_t effect_width, std::int32_t effect_height, std::int32_t surface_width,
                                    std::int32_t surface_height)
{
    if (!m_scene)
        throw std::logic_error(k_not_initialised);
    // An action that throws leaves activate at once; the tasks after it
    // stay queued.
    run_activation_phase(m_activation_tasks, 0);
    run_activation_phase(m_activation_tasks, 1);
    m_render_tasks.run_all_tasks();
    update_recognizer_features();
    m_scene->render_engine().build(m_render_surface, *m_scene);
    resize_surface(surface_width, surface_height);
    resize_output(effect_width, effect_height);
    set_camera_frame_size(effect_width, effect_height);
    run_activation_phase(m_activation_tasks, 2);
    if (m_script_engine)
        m_script_engine->activate();
    report_script_time_limit();
    log_info(tag(), "surface created (%dx%d)", effect_width, effect_height);
    m_surface_exists = true;
}

void scene_effect_context::resize_surface(std::int32_t width, std::int32_t height)
{
    fxr_render_engine& engine = m_scene->render_engine();
    const extent old = engine.surface_size();
    const extent wanted = to_extent({width, height});
    if (old.width == wanted.width && old.height == wanted.height)
        return;
    m_surface_size = {width, height};
    engine.set_surface_size(wanted);
    log_info(tag(), "surface resized (%dx%d) -> (%dx%d)", static_cast<int>(old.width), static_cast<int>(old.height),
             width, height);
}

void scene_effect_context::resize_output(std::int32_t width, std::int32_t height)
{
    // A back end has no output of size 0 (nor of a negative size).
    const extent output{static_cast<std::uint32_t>(std::max(width, 1)),
                        static_cast<std::uint32_t>(std::max(height, 1))};
    fxr_render_engine& engine = m_scene->render_engine();
    if (auto* backend = engine.backend())
        backend->resize(output.width, output.height);
    engine.set_effect_size(output);
}

void scene_effect_context::set_camera_frame_size(std::int32_t width, std::int32_t height)
{
    auto camera = m_scene->get_camera();
    auto parameters = camera->get_parameters();
    parameters.frame_width = width;
    parameters.frame_height = height;
    camera->set_parameters(parameters);
}

void scene_effect_context::report_error(const std::string& message)
{
    if (m_detached.load())
        return;
    // The list is read before the first call: a listener that destroys
    // the player destroys it too, and the calls left are on copies.
    m_error_listeners.notify([&](const auto& listener) {
        if (!m_detached.load())
            listener->on_error(k_error_domain, message);
    });
}

void scene_effect_context::report_script_time_limit()
{
    if (!m_script_engine || !m_script_engine->context.take_time_limit_hit())
        return;
    const std::string message = "A script of " + m_url + " ran past the time limit of " +
                                std::to_string(m_script_engine->context.time_limit().count()) + " ms and was stopped";
    log_error(tag(), "%s", message.c_str());
    report_error(message);
}

void scene_effect_context::check_script_heap()
{
    if (!m_script_engine)
        return;
    const auto size = m_script_engine->heap.over_limit(m_script_engine->context);
    if (!size)
        return;
    constexpr std::size_t mib = std::size_t{1} << 20;
    const std::string message = "The scripts of " + m_url + " hold " + std::to_string(*size / mib) +
                                " MiB, past the limit of " + std::to_string(m_script_engine->heap.limit() / mib) +
                                " MiB: the effect is unloaded";
    log_error(tag(), "%s", message.c_str());
    {
        std::lock_guard lock(m_state_mutex);
        m_state = effect_state::failed;
    }
    report_error(message);
}

void scene_effect_context::cancel_load() noexcept { m_load_cancellation->cancel(); }

void scene_effect_context::detach_from_player()
{
    m_detached.store(true);
    // In the order of destruction: the queued activation work and the
    // scripts refer to the scene, the scene's assets to the player's video
    // and audio tracks and its nodes to the player's events. The reader
    // goes too: it holds the scripts' evaluator.
    m_activation_tasks = {};
    m_deserializer.reset();
    m_script_engine.reset();
    m_scene.reset();
}

bool scene_effect_context::check_config(const std::string& config) { return m_deserializer->compare_config(config); }

void scene_effect_context::apply_config(const std::string& config)
{
    queue([this, config] {
        try {
            m_deserializer->set_prefab_settings(config);
        } catch (const std::exception& e) {
            // The reload already answered that the effect was updated in
            // place: the failure reaches the host as an effect error.
            const std::string message = e.what();
            log_error(tag(), "%s", message.c_str());
            report_error(message);
        }
    });
}

} // namespace zvl
