/*
 * Recognizes one still image on demand and caches the result. A push stores the image and raises a
 * dirty flag, as do new feature parameters and the effect's feature-update event. A pop that finds
 * the flag raised runs the recognizer over the image and stores what comes out; with the flag down
 * it hands out the stored result. Attaching comes first, because a pop without a player only
 * reports that state.
 */
#include "zvl/effect_player/internal/processors/photo_processor.hpp"

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/interfaces/effect.hpp>
#include <zvl/types/frame_data.hpp>

namespace zvl {

namespace {

const log_tag& photo_log()
{
    static const log_tag tag("photo_processor");
    return tag;
}

// The effect event that says the effect's recognizer features changed.
constexpr const char* features_update_event = "recognizer_features_update";

// Each pop recognizes the image this many times: the trackers settle over
// consecutive frames, and only the last result is kept.
constexpr int passes = 3;

} // namespace

// Forwards the effect's events to the processor while it exists.
class photo_processor::effect_events final : public interfaces::effect_event_listener {
public:
    explicit effect_events(std::weak_ptr<photo_processor> processor) : m_processor(std::move(processor)) {}

    void on_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>&) override
    {
        // The processor owns this listener, so a strong pointer back would form a cycle and
        // neither would be freed. An event that arrives after the processor is gone is ignored.
        if (auto processor = m_processor.lock())
            processor->on_effect_event(name);
    }

private:
    std::weak_ptr<photo_processor> m_processor;
};

std::shared_ptr<photo_processor> photo_processor::create(const processor_configuration& configuration)
{
    auto processor = std::make_shared<photo_processor>(configuration);
    // Set after construction, as the weak pointer needs a finished shared processor. One
    // constructed directly has no listener, hence the null checks in attach and detach.
    processor->m_effect_event_listener = std::make_shared<effect_events>(processor);
    return processor;
}

photo_processor::photo_processor(const processor_configuration& configuration) : frame_processor(configuration) {}

photo_processor::~photo_processor() = default;

void photo_processor::on_effect_event(const std::string& name)
{
    if (name == features_update_event)
        m_dirty = true;
}

void photo_processor::set_feature_parameters(const feature_parameter_map& parameters)
{
    frame_processor::set_feature_parameters(parameters);
    // Raised after the new map is stored; the other way round, a pop in between could use up the
    // flag on the old parameters.
    m_dirty = true;
}

void photo_processor::attach(effect_player& player)
{
    std::unique_lock lock(m_mutex);
    attach_base(player);
    if (m_effect_event_listener)
        player.manager().add_effect_event_listener(m_effect_event_listener);
    player.update_recognizer_features();
    auto& engine = player.recognizer_engine();
    // pop pushes a frame and fetches its result right away in each pass, which relies on the
    // recognizer finishing the work within the push.
    if (engine.mode() != interfaces::recognizer_mode::synchronous)
        engine.set_mode(interfaces::recognizer_mode::synchronous);
    engine.clear();
}

void photo_processor::detach(effect_player& player)
{
    std::unique_lock lock(m_mutex);
    if (m_effect_event_listener)
        player.manager().remove_effect_event_listener(m_effect_event_listener);
    detach_base(player);
}

void photo_processor::push(const std::shared_ptr<interfaces::frame_data>& given)
{
    if (!given) {
        log_error(photo_log(), "Frame data is nullptr!");
        return;
    }
    std::shared_ptr<frame_data> frame = library_frame(given, "frame_processor::push");
    effect_player* player = attached_player();
    if (player) {
        // A new image starts afresh: the current effect, if there is one, is reset and the
        // recognizer is cleared of earlier frames.
        if (auto effect = player->manager().current())
            effect->reset();
        player->update_recognizer_features();
        player->calc_push_frame_fps();
        player->recognizer_engine().clear();
    }
    // Kept even when not attached: the image is processed once it is.
    m_pending_input.store(frame);
    m_dirty = true;
}

interfaces::processor_result photo_processor::pop()
{
    effect_player* player = attached_player();
    if (!player)
        return {3, nullptr};
    auto input = m_pending_input.load();
    if (!input)
        return {1, nullptr};
    // The flag is lowered before the parameters are read, so parameters set during the run raise
    // it again and the next pop recognizes anew. Status 2 marks a repeated result, 0 a fresh one.
    if (!m_dirty.exchange(false))
        return {2, m_result.load()};
    feature_parameter_map parameters = get_feature_parameters();

    player->update_recognizer_features();
    auto& engine = player->recognizer_engine();
    auto result = std::make_shared<frame_data>();
    bool came = false;
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass gets its own copy, so the stored input stays unchanged for later runs. The
        // processor's parameters are set after those copied from the image; an empty map leaves
        // the copied ones in force.
        frame_data working;
        prepare_frame_data(*input, working);
        if (!parameters.empty())
            working.set_feature_parameters(parameters);
        engine.push_frame_data(working);
        // Overwritten in each pass, so only the third decides: if the first two give a frame and
        // the last doesn't, the pop answers 1 with no result.
        came = fetch(*player, *result, false);
    }
    if (!came) {
        m_result.store(nullptr);
        return {1, nullptr};
    }
    // Called once after the passes, so listeners and the frame-duration average see one frame per
    // run instead of three.
    player->call_recognizer_callbacks(*result);
    player->calc_recognizer_fps(*result);
    m_result.store(result);
    return {0, std::move(result)};
}

} // namespace zvl
