#include "zvl/effect_player/effect_player.hpp"

#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/gyroscope.hpp"
#include "zvl/effect_player/internal/input/input_manager.hpp"
#include "zvl/effect_player/internal/processors/frame_processor.hpp"

#include <zvl/audio_player/impl/dummy/audio_dummy_impl.hpp>
#include <zvl/types/frame_buffers.hpp>
#include <zvl/types/shared_events.hpp>

#include <atomic>
#include <stdexcept>

namespace zvl {

namespace {

// Chosen by the host before players are created; each player reads it once.
std::atomic<interfaces::render_backend_type> g_render_backend{interfaces::render_backend_type::opengl};

constexpr std::int32_t most_faces = 4;
constexpr const char* not_a_configuration = "effect_player::create: the configuration was not made by the library";
constexpr const char* not_a_processor = "effect_player::set_frame_processor: the processor was not made by the library";

} // namespace

// Sets the player's flag when an effect was activated.
class effect_player::effect_activated final : public interfaces::effect_activated_listener {
public:
    explicit effect_activated(std::atomic<bool>& flag) : m_flag(flag) {}
    void on_effect_activated(const std::string&) override { m_flag.store(true); }

private:
    std::atomic<bool>& m_flag;
};

} // namespace zvl

namespace zvl::interfaces {

std::shared_ptr<effect_player_configuration> effect_player_configuration::create(std::int32_t fx_width,
                                                                                 std::int32_t fx_height)
{
    return std::make_shared<zvl::effect_player_configuration>(fx_width, fx_height);
}

std::shared_ptr<effect_player> effect_player::create(const std::shared_ptr<effect_player_configuration>& configuration)
{
    auto* own = dynamic_cast<zvl::effect_player_configuration*>(configuration.get());
    if (!own)
        throw std::invalid_argument(not_a_configuration);
    return std::make_shared<zvl::effect_player>(*own);
}

void effect_player::set_render_backend(render_backend_type backend) { zvl::g_render_backend.store(backend); }

render_backend_type effect_player::get_current_render_backend_type() { return zvl::g_render_backend.load(); }

} // namespace zvl::interfaces

namespace zvl {

effect_player::effect_player(const effect_player_configuration& configuration, effect_context_factory factory)
    : logged_object("EffectPlayer"), m_audio(configuration.audio_enabled), m_gyro(std::make_unique<gyroscope>()),
      m_input_manager(std::make_unique<input_manager>(m_events)),
      m_effect_manager(std::make_unique<zvl::effect_manager>(m_events, m_audio, m_video, *m_gyro,
                                                             size{configuration.fx_width, configuration.fx_height},
                                                             m_mutex, g_render_backend.load(), std::move(factory)))
{
    m_recognizer.engine().set_state(recognizer_state::running);
    m_events.subscribe_collector(recognizer_collector_id(), recognition_features_event::static_type_id(), false);
    // Collectors live as long as their manager: every push takes from this
    // one without looking it up.
    m_recognizer_collector = m_events.collector(recognizer_collector_id());

    m_processed_frame_handler = std::make_shared<recognizer::impl::frame_callback>(
        [this](frame_data& frame) {
            const chain_callback_scope in_chain;
            on_frame_data_processed(frame);
        });
    auto& engine = m_recognizer.engine();
    engine.run_paused([&] { engine.set_on_data_processed_callback(m_processed_frame_handler); });

    m_effect_activated_listener = std::make_shared<effect_activated>(m_effect_activated);
    m_effect_manager->add_effect_activated_listener(m_effect_activated_listener);

    m_feature_params_listener = std::make_shared<feature_params_listener>(
        feature_params_listener{[this](const feature_parameter_map& parameters) {
            auto copy = std::make_shared<feature_parameter_map>(parameters);
            copy->max_load_factor(parameters.max_load_factor());
            m_feature_parameters.store(std::move(copy));
        }});
    m_effect_manager->add_feature_params_listener(m_feature_params_listener);
}

effect_player::~effect_player()
{
    m_effect_manager->remove_effect_activated_listener(m_effect_activated_listener);
    m_effect_manager->remove_feature_params_listener(m_feature_params_listener);

    m_frame_duration_listeners.clear();
    m_face_number_listeners.clear();
    m_frame_data_listeners.clear();
    m_camera_poi_listeners.clear();
    m_effect_info_listeners.clear();
    m_activation_completion_listeners.clear();

    playback_suspend(interfaces::effect_player_playback_state::stopped);
    set_frame_processor(nullptr);

    if (m_surface_created) {
        log_error(tag(), "Surface should be destroyed before effect player destruction");
        // The effects go now, while the recognizer and the members they
        // refer to still exist; the effect manager's own destruction then
        // has no load left to wait for.
        m_effect_manager->surface_destroyed();
        m_surface_created = false;
    }
    m_events.stop_waits();
    // The recognizer may still deliver a frame until it is stopped and its
    // handler released.
    m_recognizer.engine().stop();
    m_processed_frame_handler.reset();
    m_frame_data_callback.reset();
    // The camera stream ends with the player: its frame buffers go too, and
    // the frames its members still hold free theirs as they are released.
    release_frame_buffers();
}

std::uint64_t effect_player::recognizer_collector_id() const { return reinterpret_cast<std::uint64_t>(&m_recognizer); }

void effect_player::set_max_faces(std::int32_t count)
{
    if (count > most_faces)
        log_warning(tag(), "Couldn't set max_faces count. Max faces count: %d. You set: %d.", most_faces, count);
    std::int32_t applied =
        static_cast<std::uint32_t>(count) < static_cast<std::uint32_t>(most_faces) ? count : most_faces;
    m_recognizer.engine().set_max_faces(applied);
    m_max_faces = applied;
}

void effect_player::enable_audio(bool) {}

void effect_player::set_effect_audio_session(bool) {}

void effect_player::set_recognizer_offline_mode(bool on) { m_recognizer.engine().set_offline_mode(on); }

void effect_player::set_recognizer_use_future_filter(bool on) { m_recognizer.engine().set_use_future_filter(on); }

void effect_player::set_recognizer_use_future_interpolate(bool on)
{
    m_recognizer.engine().set_use_future_interpolate(on);
}

void effect_player::set_recognizer_use_landmarks_nn(bool on) { m_recognizer.engine().set_use_landmarks_nn(on); }

void effect_player::set_frame_processor(const std::shared_ptr<interfaces::frame_processor>& processor)
{
    auto* next = dynamic_cast<zvl::frame_processor*>(processor.get());
    if (processor && !next)
        throw std::invalid_argument(not_a_processor);
    // Attaching clears the recognizer and may change its mode, which waits
    // for its chain; a listener inside that chain may call here too. So the
    // chain is made idle and kept so before the mutex is taken, and no chain
    // runs while it is held. From the chain itself the hold is empty and the
    // recognizer's changes are made as the chain ends. The chain's callbacks
    // take the player mutex, so a caller inside it lets it go meanwhile.
    const platform::reentrant_mutex::release_scope released(m_mutex);
    const auto idle = m_recognizer.engine().hold_chains();
    std::lock_guard lock(m_frame_processor_mutex);
    if (processor == m_frame_processor)
        return;
    if (auto* current = dynamic_cast<zvl::frame_processor*>(m_frame_processor.get())) {
        if (next)
            next->set_feature_parameters(current->get_feature_parameters());
        current->detach(*this);
    }
    m_frame_processor = processor;
    m_current_processor.store(processor.get());
    if (next)
        next->attach(*this);
}

std::shared_ptr<interfaces::frame_processor> effect_player::frame_processor()
{
    std::lock_guard lock(m_frame_processor_mutex);
    return m_frame_processor;
}

std::shared_ptr<interfaces::input_manager> effect_player::get_input_manager()
{
    return std::shared_ptr<interfaces::input_manager>(shared_from_this(), m_input_manager.get());
}

std::shared_ptr<interfaces::effect_manager> effect_player::effect_manager()
{
    return std::shared_ptr<interfaces::effect_manager>(shared_from_this(), m_effect_manager.get());
}

interfaces::effect_manager& effect_player::manager_interface() noexcept { return *m_effect_manager; }

} // namespace zvl
