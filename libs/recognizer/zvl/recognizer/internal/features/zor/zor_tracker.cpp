/*
 * Turns one frame into a face result. track refreshes the camera record, sizes the face slots and
 * their networks to one count, queues the detector boxes that no tracked face covers, and hands
 * the slots to track_face in index order. Slots live on in m_faces between frames, and one counts
 * as tracked here while its landmarks are not empty. A frame's slots share one queue, so what an
 * earlier slot does to it is seen by later ones.
 */
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include "zvl/recognizer/internal/features/zor/face_detection_result.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/log.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zvl::features {

namespace {

constexpr const char* log_tag = "zor_meta";
constexpr float default_fov = 55.0f;

// Area overlap test between a detection and a tracked face's rectangle.
bool overlaps(const pixel_rect& face, const pixel_rect& detection)
{
    // Clamping at 0 keeps disjoint rectangles from producing a negative side, or a positive
    // product of two negative sides.
    const std::int32_t w =
        std::max(0, std::min(face.x + face.width, detection.x + detection.width) - std::max(face.x, detection.x));
    const std::int32_t h =
        std::max(0, std::min(face.y + face.height, detection.y + detection.height) - std::max(face.y, detection.y));
    // Squared widths stand in for the areas, so heights count only in the intersection. Two faces
    // 100 wide give 0.1 * 20000 = 2000 on the right, so a shared strip of 10 x 100 pixels is just
    // enough.
    return static_cast<float>(2 * w * h) >=
           0.1f * static_cast<float>(face.width * face.width + detection.width * detection.width);
}

} // namespace

void face_rect_queue::push(const pixel_rect& rect)
{
    std::lock_guard lock(m_mutex);
    m_rects.push_back(rect);
}

bool face_rect_queue::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_rects.empty();
}

std::optional<pixel_rect> face_rect_queue::first() const
{
    std::lock_guard lock(m_mutex);
    if (m_rects.empty())
        return std::nullopt;
    // Returns a copy, so the caller keeps no reference into the deque once the lock is gone. The
    // rectangle stays queued.
    return m_rects.front();
}

std::vector<pixel_rect> detected_face_rects(const frame_data& frame, const transformation& mirroring,
                                            const transformation& image_transform)
{
    std::vector<pixel_rect> rects;
    if (const auto* detected = frame.find_event<zor_detection_result>()) {
        // The tail of this chain, mirroring and then the image transform, is the same product that
        // track stores as the result's basis_transform.
        const transformation to_faces = detected->basis_transform.inverse() >> mirroring >> image_transform;
        for (const auto& d : detected->detections)
            rects.push_back(to_faces.transform_rect(
                {static_cast<std::int32_t>(d.x0()), static_cast<std::int32_t>(d.y0()),
                 static_cast<std::int32_t>(d.x1() - d.x0()), static_cast<std::int32_t>(d.y1() - d.y0())}));
    }
    return rects;
}

void face_rect_queue::drain()
{
    // The lock is taken anew for each element, so a rectangle pushed between two rounds is dropped
    // as well.
    for (;;) {
        std::lock_guard lock(m_mutex);
        if (m_rects.empty())
            return;
        m_rects.pop_front();
    }
}

zor_tracker::zor_tracker(options_storage& options, const platform::steady_clock_source& clock)
    : zor_tracker(options, clock, load_head_model_from_resources())
{}

// Options and clock are held by reference and must outlive the tracker.
zor_tracker::zor_tracker(options_storage& options, const platform::steady_clock_source& clock, head_model_set models)
    : m_models(std::move(models)), m_options(options), m_clock(clock)
{}

zor_tracker::~zor_tracker() = default;

void zor_tracker::clean()
{
    m_faces.clear();
    // Entries can be null, because track grows the vector with empty pointers and fills them one
    // by one.
    for (auto& bundle : m_networks)
        if (bundle) {
            bundle->prior.clean();
            bundle->detector.clean();
        }
}

void update_camera_record(head_model_set& models, const image_format& format)
{
    const float fov = format.fov.value_or(default_fov);
    const auto& camera = models.camera;
    // A NaN field of view on either side counts as a change.
    if (!camera || camera->width != format.width || camera->height != format.height || !(models.camera_fov == fov)) {
        models.camera_fov = fov;
        models.camera_size = static_cast<float>(std::max(format.width, format.height));
        models.camera = std::make_unique<camera_record>(camera_record{format.width, format.height, fov});
    }
}

void zor_tracker::update_camera(const image_format& format) { update_camera_record(m_models, format); }

zor_recognition_result zor_tracker::track(frame_data& frame)
{
    zor_recognition_result result;
    const auto* external = frame.find_event<external_faces_data>();
    // Only mode 0 lets the host's faces set the number of slots; otherwise the max_faces option
    // does.
    const bool external_mode = external && external->mode == 0;
    const image_format format = frame.get_event<full_image_t>().get_format();
    const bool not_offline = !m_options.offline_mode.load();
    update_camera(format);

    const std::size_t count =
        external_mode ? external->faces.size() : static_cast<std::uint32_t>(m_options.max_faces.load());
    // Resizing keeps the state of the lower slots: going from 3 faces to 2 discards slot 2 and
    // leaves 0 and 1 as they were.
    m_faces.resize(count);
    const pixel_rect frame_rect{0, 0, static_cast<std::int32_t>(format.width),
                                static_cast<std::int32_t>(format.height)};
    const transformation& image_transform = frame.get_event<full_image_t>().basis_transform;
    const transformation mirroring(frame_rect, frame_rect, transformation::deg_0, format.require_mirroring, false);
    if (count != 0) {
        result.faces.resize(count);
        result.basis_transform = mirroring >> image_transform;
        result.full_roi = frame_rect;
    }
    m_networks.resize(count);

    face_rect_queue rects;
    for (const pixel_rect& box : detected_face_rects(frame, mirroring, image_transform)) {
        // A slot without landmarks is ignored even if it still holds a rectangle, so a lost face
        // cannot block its own new detection.
        const bool tracked = std::any_of(m_faces.begin(), m_faces.end(), [&](const face_state& face) {
            return !face.landmarks.empty() && overlaps(face.face_rect, box);
        });
        if (!tracked)
            rects.push(box);
    }

    for (std::size_t i = 0; i < count; ++i) {
        // Networks are built on a slot's first use and then kept across frames, until the count
        // shrinks below the slot.
        if (!m_networks[i])
            m_networks[i] = std::make_unique<face_stub_networks>(m_options);
        // A face that fails keeps what it had written; the others go on.
        try {
            track_face(external_mode, external, i, m_faces[i], rects, frame, result.faces[i], not_offline);
        } catch (const std::exception& e) {
            log_message(severity_level::error, log_tag, "face %zu: tracking failed: %s", i, e.what());
        } catch (...) {
            log_message(severity_level::error, log_tag, "face %zu: tracking failed", i);
        }
    }
    return result;
}

} // namespace zvl::features
