#pragma once

// The network features that have no model here, instantiated over the dummy
// runner: they can be requested, built, run and cleaned like any feature and
// take part in dependency resolution, but compute nothing (the hand-skeleton
// stub publishes an empty result so its dependents see one).

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/options_storage.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace zvl::features {

// A string literal as a template argument; the object has static storage,
// so the feature may keep a pointer to its text.
template <std::size_t N>
struct literal_name {
    constexpr literal_name(const char (&text)[N]) { std::copy_n(text, N, value); }
    char value[N];
};

// Base of a stub: its name and an empty runner handle.
template <class Self, literal_name Name>
class dummy_feature : public base<Self> {
public:
    dummy_feature() : base<Self>(Name.value) {}

private:
    std::unique_ptr<nn::dummy_runner> m_runner;
};

using nn::dummy_runner;

// The face tracker builds its own detector and takes the options; this one
// ignores them.
template <>
class face_detector_nn<dummy_runner> final
    : public dummy_feature<face_detector_nn<dummy_runner>, "face_detector_nnDummy"> {
public:
    explicit face_detector_nn(options_storage&) {}
};

// The prior and landmark stubs keep the options pointer their real
// counterparts read; the stubs never read it.
template <>
class zor_prior_nn<dummy_runner> final : public dummy_feature<zor_prior_nn<dummy_runner>, "zor_prior_nnDummy"> {
public:
    explicit zor_prior_nn(options_storage& options) : m_options(&options) {}

private:
    [[maybe_unused]] options_storage* m_options;
};

template <>
class landmark_detector_nn<dummy_runner> final
    : public dummy_feature<landmark_detector_nn<dummy_runner>, "LandmarkDetectorDummy"> {
public:
    explicit landmark_detector_nn(options_storage& options) : m_options(&options) {}

private:
    [[maybe_unused]] options_storage* m_options;
};

// Publishes an empty hand-skeleton result (identity transformations) on
// every frame.
template <>
class hand_skelet<dummy_runner> final : public dummy_feature<hand_skelet<dummy_runner>, "HandSkeletDummy"> {
protected:
    void process_impl(frame_data& frame) override;
};

template <>
class face_skin_segm<dummy_runner> final
    : public dummy_feature<face_skin_segm<dummy_runner>, "FaceSkinSegmentationDummy"> {};
template <>
class skin_segm<dummy_runner> final : public dummy_feature<skin_segm<dummy_runner>, "SkinSegmDummy"> {};
template <>
class body_segmentation<dummy_runner> final
    : public dummy_feature<body_segmentation<dummy_runner>, "BodySegmentationDummy"> {};
template <>
class body_box<dummy_runner> final : public dummy_feature<body_box<dummy_runner>, "BodyBoxDummy"> {};
template <>
class pose_estimation<dummy_runner> final : public dummy_feature<pose_estimation<dummy_runner>, "PoseEstimationDummy"> {
};
template <>
class hand_detector<dummy_runner> final : public dummy_feature<hand_detector<dummy_runner>, "HandDetectorDummy"> {};
template <>
class hand_gestures<dummy_runner> final : public dummy_feature<hand_gestures<dummy_runner>, "HandGesturesDummy"> {};
template <>
class neck_segm<dummy_runner> final : public dummy_feature<neck_segm<dummy_runner>, "NeckSegmDummy"> {};
template <>
class ring<dummy_runner> final : public dummy_feature<ring<dummy_runner>, "RingFitingDummy"> {};
template <>
class textured_nails<dummy_runner> final : public dummy_feature<textured_nails<dummy_runner>, "NailsDummy"> {};
template <>
class watch<dummy_runner> final : public dummy_feature<watch<dummy_runner>, "WatchDummy"> {};
template <>
class face_match<dummy_runner> final : public dummy_feature<face_match<dummy_runner>, "FaceMatchDummy"> {};
template <>
class face_attributes<dummy_runner> final : public dummy_feature<face_attributes<dummy_runner>, "FaceAttributesDummy"> {
};
template <>
class gender_detect<dummy_runner> final : public dummy_feature<gender_detect<dummy_runner>, "GenderDummy"> {};
template <>
class light_detection<dummy_runner> final : public dummy_feature<light_detection<dummy_runner>, "LightDetectionDummy"> {
};

// Not a feature: the face tracker's private landmark filter, which has no
// model here either.
template <class Runner>
class landmarks_filter_nn;

template <>
class landmarks_filter_nn<dummy_runner> final : public logged_object {
public:
    landmarks_filter_nn() : logged_object("NNLandmarksFilterDummy") {}

private:
    std::unique_ptr<nn::dummy_runner> m_runner;
    std::string m_text;
};

} // namespace zvl::features
