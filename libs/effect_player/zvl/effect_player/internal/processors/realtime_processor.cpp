/*
 * Feeds host frames to the player's recognizer and hands results back under a status number: 0
 * with a processed frame, 1 when fetch yields none, 2 with the last input, 3 when no player is
 * attached. Push and pop cooperate through m_fetch_results: pop closes it while results may belong
 * to an older feature set, and a later push reopens it after clearing the engine. Attach and
 * detach take m_mutex exclusively, while push and pop share it, so the state those two change
 * under the shared lock is atomic.
 */
#include "zvl/effect_player/internal/processors/realtime_processor.hpp"

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

// Published texts and lines, not source positions.
constexpr const char* errors_unit = "libs/effect_player/zvl/effect_player/internal/processor/realtime_processor";
constexpr int attach_unknown_mode_line = 47;
constexpr int pop_unknown_mode_line = 153;
constexpr const char* unknown_mode = "unknown realtime processor mode";

const log_tag& realtime_log()
{
    static const log_tag tag("realtime_processor");
    return tag;
}

using mode_t = interfaces::realtime_processor_mode;

// The enum may hold an integer cast from outside, so the range is checked on the number: 4 passes,
// 5 and -1 do not.
bool known(mode_t mode) { return static_cast<std::int32_t>(mode) >= 0 && static_cast<std::int32_t>(mode) <= 4; }

} // namespace

realtime_processor::realtime_processor(interfaces::realtime_processor_mode mode,
                                       const processor_configuration& configuration)
    : frame_processor(configuration), m_mode(mode)
{}

realtime_processor::~realtime_processor() = default;

void realtime_processor::attach(effect_player& player)
{
    std::unique_lock lock(m_mutex);
    attach_base(player);
    m_fetch_results = true;
    // In this mode the first pop after attaching closes m_fetch_results even if the features are
    // already applied. A later push that finds them applied clears the engine and ends the
    // restart, and from then on pop fetches as in the plain asynchronous mode.
    m_restart_pending = m_mode == mode_t::asynchronous_restart_on_attach;
    if (!known(m_mode))
        raise<std::runtime_error>(errors_unit, attach_unknown_mode_line, unknown_mode);
    const bool synchronous = m_mode == mode_t::synchronous || m_mode == mode_t::synchronous_feature_consistent;
    const auto wanted =
        synchronous ? interfaces::recognizer_mode::synchronous : interfaces::recognizer_mode::asynchronous;
    auto& engine = player.recognizer_engine();
    if (engine.mode() != wanted)
        engine.set_mode(wanted);
}

void realtime_processor::detach(effect_player& player)
{
    std::unique_lock lock(m_mutex);
    detach_base(player);
}

void realtime_processor::push(const std::shared_ptr<interfaces::frame_data>& given)
{
    // A foreign frame is refused whatever the processor's state.
    frame_data* frame = given ? &library_frame(given.get(), "frame_processor::push") : nullptr;
    effect_player* player = attached_player();
    if (!player)
        return;
    // Checked after the player, so a null frame is logged only while attached; otherwise the call
    // ends silently.
    if (!frame) {
        log_error(realtime_log(), "Frame data is nullptr!");
        return;
    }
    player->update_recognizer_features();
    auto& engine = player->recognizer_engine();
    bool drop_older_results = false;
    {
        std::shared_lock lock(m_mutex);
        // Pushes may overlap under the shared lock. Exchanging the spare for null gives it to one
        // of them, so two never fill the same frame.
        auto input = m_spare_input.exchange(nullptr);
        if (!input)
            input = std::make_shared<frame_data>();
        prepare_frame_data(*frame, *input);
        // Once exchanged out, the previous input gains no new holders: when
        // this is its only share, no pop handed it out and it can be reused.
        if (auto previous = m_last_input.exchange(std::move(input)); previous && previous.use_count() == 1)
            m_spare_input.store(std::move(previous));
        // Only the decision is made under the lock. With m_fetch_results false and features still
        // not applied, nothing is dropped and pop keeps answering 2.
        drop_older_results = !m_fetch_results.load() && engine.features_applied.load();
        if (!m_feature_parameters.empty())
            frame->set_feature_parameters(m_feature_parameters);
    }
    // This has to precede push_frame_data, or the frame being pushed could be cleared with the old
    // ones.
    if (drop_older_results) {
        // Results computed with the older feature set are dropped.
        engine.clear();
        // Reopened only after the clear, so that a pop on another thread does not fetch an
        // outdated result in between.
        m_fetch_results = true;
        m_restart_pending = false;
    }
    engine.push_frame_data(*frame);
    player->calc_push_frame_fps();
}

interfaces::processor_result realtime_processor::pop()
{
    effect_player* player = attached_player();
    if (!player)
        return {3, nullptr};
    if (!known(m_mode))
        raise<std::runtime_error>(errors_unit, pop_unknown_mode_line, unknown_mode);

    auto& engine = player->recognizer_engine();
    {
        std::shared_lock lock(m_mutex);
        const bool consistent = m_mode == mode_t::synchronous_feature_consistent ||
                                m_mode == mode_t::asynchronous_feature_consistent ||
                                (m_mode == mode_t::asynchronous_restart_on_attach && m_restart_pending.load());
        // Pop only ever closes this. Features becoming applied later does not reopen it, because
        // the engine may still hold older results until a push clears them.
        if (consistent && (!engine.features_applied.load() || m_restart_pending.load()))
            m_fetch_results = false;
        // The frame returned here is null if no push has stored an input yet.
        if (!m_fetch_results.load())
            return {2, m_last_input.load()};
    }
    auto processed = std::make_shared<frame_data>();
    if (fetch(*player, *processed, true))
        return {0, std::move(processed)};
    return {1, nullptr};
}

} // namespace zvl
