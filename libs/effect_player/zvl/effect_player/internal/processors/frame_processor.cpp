/*
 * Implements the factories for the three kinds of frame processor and the base they share. A
 * factory checks the configuration and passes it to the processor. When attached, the base records
 * the player, registers for feature parameters and sets the recognizer's options. Derived
 * processors then use attached_player to learn whether they may work, prepare_frame_data to build
 * a working frame and fetch to take a result. Detaching ends the registration and forgets the
 * player.
 */
#include "zvl/effect_player/internal/processors/frame_processor.hpp"

#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/processors/photo_processor.hpp"
#include "zvl/effect_player/internal/processors/realtime_processor.hpp"
#include "zvl/effect_player/internal/processors/video_processor.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <array>
#include <stdexcept>

namespace zvl {

namespace {

const log_tag& processor_log()
{
    static const log_tag tag("frame_processor");
    return tag;
}

// The factories read the flags of a configuration the library made; the
// interface has no getters.
const processor_configuration& own_configuration(const std::shared_ptr<interfaces::processor_configuration>& given,
                                                 const char* factory)
{
    // dynamic_cast of a null pointer gives null, so a missing configuration and a foreign
    // implementation end in the same exception. The returned reference points into the caller's
    // object and is valid only while that object lives; the base constructor makes its own copy.
    auto* own = dynamic_cast<const processor_configuration*>(given.get());
    if (!own)
        throw std::invalid_argument(std::string("frame_processor::") + factory +
                                    ": the configuration is missing or was not made by the library");
    return *own;
}

} // namespace

} // namespace zvl

namespace zvl::interfaces {

std::shared_ptr<processor_configuration> processor_configuration::create()
{
    return std::make_shared<zvl::processor_configuration>();
}

std::shared_ptr<frame_processor>
frame_processor::create_realtime_processor(realtime_processor_mode mode,
                                           const std::shared_ptr<processor_configuration>& configuration)
{
    return std::make_shared<zvl::realtime_processor>(
        mode, zvl::own_configuration(configuration, "create_realtime_processor"));
}

std::shared_ptr<frame_processor>
frame_processor::create_photo_processor(const std::shared_ptr<processor_configuration>& configuration)
{
    // Goes through create instead of make_shared, because the processor's event listener needs a
    // weak pointer to it, which can be made only once the processor is shared.
    return zvl::photo_processor::create(zvl::own_configuration(configuration, "create_photo_processor"));
}

std::shared_ptr<frame_processor>
frame_processor::create_video_processor(const std::shared_ptr<processor_configuration>& configuration)
{
    return std::make_shared<zvl::video_processor>(zvl::own_configuration(configuration, "create_video_processor"));
}

} // namespace zvl::interfaces

namespace zvl {

// The default configuration has the future filter on, future interpolation and offline mode off.
frame_processor::frame_processor() : frame_processor(processor_configuration()) {}

frame_processor::frame_processor(const processor_configuration& configuration)
    : m_configuration(configuration),
      // The listener lives in the effect manager's list only while this
      // processor is attached, and the player holds the processor as long.
      m_feature_params_listener(std::make_shared<feature_params_listener>(feature_params_listener{
          [this](const feature_parameter_map& parameters) { set_feature_parameters(parameters); }}))
{
    m_feature_parameters.max_load_factor(1.0f);
}

frame_processor::~frame_processor() = default;

void frame_processor::set_feature_parameters(const feature_parameter_map& parameters)
{
    // Taken exclusively so that no reader sees a half-copied map. The mutex isn't recursive: a
    // thread that already holds it, as during attach or detach, must not call this.
    std::unique_lock lock(m_mutex);
    if (&parameters != &m_feature_parameters)
        m_feature_parameters = parameters;
}

feature_parameter_map frame_processor::get_feature_parameters() const
{
    std::shared_lock lock(m_mutex);
    // The copy is made before the lock is released, so the caller can read it while another thread
    // replaces the map.
    return m_feature_parameters;
}

void frame_processor::prepare_frame_data(const frame_data& source, frame_data& target)
{
    // Clearing comes first, so source and target must be different frames; otherwise the image
    // would be gone before it could be copied.
    target.clear();
    target.frame_number = source.frame_number;
    target.timestamp = source.timestamp;
    // What a processor keeps of a pushed frame: the camera image, the
    // host's faces and the feature parameters, found in one look-up.
    const std::array<event_type_id, 3> kept = {full_image_t::static_type_id(), external_faces_data::static_type_id(),
                                               feature_parameters::static_type_id()};
    // All entries start as null and null ones are skipped below, so a source without external
    // faces gives a target without them.
    std::array<base_event_iface*, kept.size()> found{};
    source.find_events(kept, found);
    for (const base_event_iface* event : found)
        if (event)
            target.add_event(event->clone());
}

const char* frame_processor::type_name(std::int32_t type) noexcept
{
    switch (type) {
    case 0:
        return "realtime";
    case 1:
        return "photo";
    case 2:
        return "video";
    default:
        return "unknown";
    }
}

void frame_processor::attach_base(effect_player& player)
{
    m_player.store(&player);
    player.manager().add_feature_params_listener(m_feature_params_listener);
    auto& engine = player.recognizer_engine();
    engine.clear();
    // The recognizer belongs to the player and outlasts a change of processor, so all three
    // options are set on each attach, also those that are off.
    engine.set_offline_mode(m_configuration.use_offline_mode);
    engine.set_use_future_filter(m_configuration.use_future_filter);
    engine.set_use_future_interpolate(m_configuration.use_future_interpolate);
}

void frame_processor::detach_base(effect_player& player)
{
    player.manager().remove_feature_params_listener(m_feature_params_listener);
    effect_player* expected = &player;
    // Clears the pointer only if it still names this player; if another one has been stored, the
    // exchange fails and leaves it in place.
    m_player.compare_exchange_strong(expected, nullptr);
}

effect_player* frame_processor::attached_player()
{
    effect_player* player = m_player.load();
    // The stored pointer alone doesn't prove attachment, since the player may have moved on to
    // another processor, so the player is asked as well.
    if (player && player->is_current_processor(this))
        return player;
    log_debug(processor_log(), "Processor `%s` doesn't attached to player", type_name(get_type()));
    return nullptr;
}

bool frame_processor::fetch(effect_player& player, frame_data& target, bool deliver)
{
    if (!player.recognizer_engine().pop_frame_data(target))
        return false;
    // Without deliver the frame is popped silently, which lets a caller run several passes and
    // report only the last, as the photo processor does.
    if (deliver) {
        player.call_recognizer_callbacks(target);
        player.calc_recognizer_fps(target);
    }
    return true;
}

} // namespace zvl
