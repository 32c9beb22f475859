#pragma once

#include <zvl/types/event.hpp>
#include <zvl/interfaces/frame_data.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <typeinfo>

namespace zvl {

// Everything known about one camera frame: a store of owned events keyed by
// type id, oldest first, under a shared mutex, so features running in
// parallel can add results while others read. Lookups return the newest
// event of a type. The lock covers the list only: an event found stays valid
// until the frame data is destroyed or set_event replaces its type, and
// events are not modified once added (except the camera image's
// camera_transform, which the scene writes on the render thread).
class frame_data final : public interfaces::frame_data, public std::enable_shared_from_this<frame_data> {
public:
    frame_data();
    // Takes over the source's events and scalars; the source is left empty
    // with default scalars and stays usable.
    frame_data(frame_data&& other) noexcept;
    frame_data(const frame_data&) = delete;
    frame_data& operator=(const frame_data&) = delete;
    ~frame_data() override;

    // An independent copy: each event cloned into its own type's pool, in
    // the same order, and the scalars. Safe while others read this frame.
    frame_data deep_copy() const;

    // Exchanges events and scalars without copying events.
    void swap(frame_data& other) noexcept;
    // Drops every event, newest first, and gives the scalars their default
    // values; the frame stays usable, as a moved-from one does.
    void clear() noexcept;

    // Appends; earlier events of the type stay.
    void add_event(event_ptr event);
    // Removes every event of the type, then appends.
    void set_event(event_ptr event);

    // The newest event of the type; throws std::runtime_error (after the
    // error report) naming type_name when there is none.
    base_event_iface& get_event(event_type_id type, const char* type_name) const;
    // The newest event of the type, or null.
    base_event_iface* find_event(event_type_id type) const;
    // The newest event of each type, found[i] for types[i] (null when there
    // is none), in one walk under one lock: a reader that needs several
    // events of a frame pays for the lock once. found must be as long as
    // types.
    void find_events(std::span<const event_type_id> types, std::span<base_event_iface*> found) const;

    template <class T>
    const T& get_event() const
    {
        return static_cast<const T&>(get_event(T::static_type_id(), typeid(T).name()));
    }
    template <class T>
    T& get_event()
    {
        return static_cast<T&>(get_event(T::static_type_id(), typeid(T).name()));
    }
    template <class T>
    const T* find_event() const
    {
        return static_cast<const T*>(find_event(T::static_type_id()));
    }
    template <class T>
    T* find_event()
    {
        return static_cast<T*>(find_event(T::static_type_id()));
    }

    // Written by one party each at one stage: the frame number by the player
    // before the push, the timing values (steady-clock nanoseconds) by the
    // recognizer, the timestamp (microseconds, -1 for none) by the host.
    std::uint64_t frame_number = 0;
    std::int64_t timestamp = -1;
    std::uint64_t processing_start = 0;
    std::uint64_t processing_duration = 0;

    // interfaces::frame_data
    interfaces::full_img_format get_full_img_format() const override;
    std::vector<float> get_full_img_transform() const override;
    std::shared_ptr<interfaces::zor_recognition_result> get_zor_recognition_result() const override;
    void add_zor_recognition_result(const std::shared_ptr<interfaces::zor_recognition_result>& result) override;
    std::vector<interfaces::face_box_summary> get_face_boxes() const override;
    std::vector<interfaces::action_units> get_action_units() const override;
    interfaces::acne_regions get_acne_regions() const override;
    bool get_is_smile() const override;
    bool get_is_mouth_open() const override;
    bool get_is_brows_raised() const override;
    bool get_is_brows_shifted() const override;
    bool get_is_wear_glasses() const override;
    float get_ruler() const override;
    interfaces::eyes_state get_eyes_state() const override;
    float get_light_correction() const override;
    interfaces::transformed_mask get_background_mask() const override;
    interfaces::transformed_mask_gpu get_background_mask_gpu() const override;
    interfaces::transformed_mask get_hair_mask() const override;
    interfaces::transformed_mask_gpu get_hair_mask_gpu() const override;
    interfaces::transformed_mask get_skin_mask() const override;
    interfaces::transformed_mask_gpu get_skin_mask_gpu() const override;
    interfaces::transformed_mask get_lips_mask() const override;
    interfaces::transformed_mask_gpu get_lips_mask_gpu() const override;
    interfaces::transformed_mask get_teeth_mask() const override;
    interfaces::transformed_mask get_occlusion_mask() const override;
    interfaces::transformed_mask get_body_mask() const override;
    interfaces::lips_shine_mask get_lips_shine_mask() const override;
    std::pair<interfaces::transformed_mask, interfaces::transformed_mask> get_brows_mask() const override;
    interfaces::eyes_masks get_eyes_masks() const override;
    interfaces::transformed_mask get_face_mask() const override;
    interfaces::transformed_mask get_face_skin_mask() const override;
    std::optional<std::string> get_face_attributes() const override;
    float get_pupillary_distance() const override;
    std::vector<float> get_light_source_params() const override;
    std::vector<std::int32_t> get_teeth_color() const override;
    float get_lips_glare_max_brightness() const override;
    void add_full_img(const full_image_t& image) override;
    void set_full_img(const full_image_t& image) override;
    void add_background_mask(interfaces::transformed_mask&& mask) override;
    void add_external_faces(std::int32_t mode, const std::vector<interfaces::external_face>& faces) override;
    void add_depth_map(const interfaces::depth_data& depth) override;
    void set_frame_number(std::uint64_t number) override { frame_number = number; }
    void add_action_units(const std::vector<interfaces::action_units>& units) override;
    void set_feature_parameters(
        const std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>>& parameters)
        override;
    void set_timestamp(double timestamp) override;
    std::vector<float> get_chromakey_color() const override;

private:
    struct store;
    std::unique_ptr<store> m_store;
};

// The library's frame data behind a frame handed in through the class
// interface, where a host may pass any implementation of it. Throws
// std::invalid_argument "<caller>: ..." for a null pointer or an object the
// library did not make; a foreign object is never read.
frame_data& library_frame(const interfaces::frame_data* frame, const char* caller);
// The same, sharing the given pointer's ownership.
std::shared_ptr<frame_data> library_frame(const std::shared_ptr<interfaces::frame_data>& frame, const char* caller);

} // namespace zvl
