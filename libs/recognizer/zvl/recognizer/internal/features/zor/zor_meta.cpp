/*
 * Handles one frame of face tracking by picking a path from the options, creating what that path
 * needs on first use, deciding whether detection is due and publishing the tracked faces as an
 * event. The count of faces with landmarks is carried over to the next frame, where it decides
 * whether to search for more. Post-processing relies on the mode stored by the latest processing
 * call, so it must follow that call.
 */
#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"

#include "zvl/recognizer/internal/features/stub_features.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_path.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>

#include <algorithm>
#include <chrono>

namespace zvl::features {

namespace {

// With frames 33 ms apart this makes detection due on every fourth frame, as 99 ms is still too
// short and 132 ms is enough.
constexpr std::uint64_t detection_interval_ms = 101;
constexpr std::int32_t classic_mode = 0;
constexpr std::int32_t landmark_mode = 1;

std::unique_ptr<interfaces::feature> make_placeholder_detector(options_storage& options)
{
    return std::make_unique<face_detector_nn<nn::dummy_runner>>(options);
}

} // namespace

zor_meta::zor_meta(options_storage& options, const platform::steady_clock_source& clock, detector_factory make_detector)
    : base<zor_meta>("zor_meta"), m_options(options), m_clock(clock),
      m_make_detector(make_detector ? std::move(make_detector) : detector_factory(&make_placeholder_detector))
{}

// The landmark path holds a pointer to the detector member, so it is destroyed before the
// detector.
zor_meta::~zor_meta()
{
    m_landmark_path.reset();
    m_tracker.reset();
    m_detector.reset();
}

void zor_meta::process_impl(frame_data& frame)
{
    // The option is read again on each frame, so the mode can switch while running. A path already
    // made is kept when the other one takes over.
    m_mode = m_options.use_landmarks_nn.load() ? 1 : 0;
    if (!m_detector)
        m_detector = m_make_detector(m_options);
    if (!m_tracker && m_mode == classic_mode)
        m_tracker = std::make_unique<zor_tracker>(m_options, m_clock);
    // The path receives the address of the owning pointer, so that member must stay in place while
    // the path lives.
    if (!m_landmark_path && m_mode == landmark_mode)
        m_landmark_path = std::make_unique<zor_landmark_path>(m_options, &m_detector, m_clock);
    m_aux_flag = m_detector->get_aux_flag();

    const auto* external = frame.find_event<external_faces_data>();
    const bool detection_allowed = !external || external->mode != 0;
    const auto max_faces = static_cast<std::uint32_t>(m_options.max_faces.load());
    if (m_tracked_faces < max_faces) {
        const auto now = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count());
        // With no tracked face, detection is due on every frame that allows it. The interval
        // matters only when some faces are tracked, more are wanted and offline mode is off.
        const bool due = detection_allowed && (m_tracked_faces == 0 || m_options.offline_mode.load() ||
                                               now - m_last_detection_ms >= detection_interval_ms);
        if (due) {
            m_last_detection_ms = now;
            // The frame pointer handed to a feature does not own the frame.
            if (m_mode == classic_mode)
                m_detector->process(std::shared_ptr<frame_data>(std::shared_ptr<frame_data>{}, &frame));
        }
    }

    zor_recognition_result local = m_mode == classic_mode ? m_tracker->track(frame) : m_landmark_path->track(frame);
    // Slots without landmarks are not counted as tracked. The count must be taken before the faces
    // are moved into the event below.
    m_tracked_faces = static_cast<std::uint64_t>(std::count_if(
        local.faces.begin(), local.faces.end(), [](const zvl::face_data& f) { return !f.landmarks.empty(); }));

    auto event = make_event<zor_recognition_result>();
    event->basis_transform = local.basis_transform;
    event->camera_transform = local.camera_transform;
    event->full_roi = local.full_roi;
    event->faces = std::move(local.faces);
    frame.add_event(std::move(event));
}

void zor_meta::postprocess_impl(frame_data& finished, frame_data& next)
{
    if (m_mode == classic_mode && m_tracker)
        m_tracker->postprocess(finished, next);
    else if (m_mode == landmark_mode && m_landmark_path)
        m_landmark_path->postprocess(finished, next);
}

// A zero face count makes detection due on the next frame that allows it and has room for a face.
// The detector and both paths are cleaned but not destroyed, so they need not be made again.
void zor_meta::clean_impl()
{
    m_last_detection_ms = 0;
    m_tracked_faces = 0;
    if (m_detector)
        m_detector->clean();
    if (m_tracker)
        m_tracker->clean();
    if (m_landmark_path)
        m_landmark_path->clean();
}

} // namespace zvl::features
