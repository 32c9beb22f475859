#pragma once

// Every feature class the registry knows, declared so that its type id can
// be named before (or without) its definition. A class template has one type
// id per model-runner instantiation.

#include <zvl/recognizer/internal/nn/dummy_runner.hpp>

namespace zvl::features {

// Correction activators and the face tracker.
class eyes_correction_activator;
class lips_correction_activator;
class actionunits_antijitter_activator;
class ears_correction_activator;
class zor_meta;

// Network features over a model runner.
template <class Runner>
class face_detector_nn;
template <class Runner>
class zor_prior_nn;
template <class Runner>
class landmark_detector_nn;
template <class Runner>
class background;
template <class Runner>
class hair_segmentation;
template <class Runner>
class face_skin_segm;
template <class Runner>
class skin_segm;
template <class Runner>
class body_segmentation;
template <class Runner>
class face_reconstruction;
template <class Runner>
class occlusion;
template <class Runner>
class eye_segmentation;
template <class Runner>
class lips_segm;
template <class Runner>
class face_segm;
template <class Runner>
class eyebags;
template <class Runner>
class face_acne;
template <class Runner>
class body_box;
template <class Runner>
class pose_estimation;
template <class Runner>
class hand_detector;
template <class Runner>
class hand_skelet;
template <class Runner>
class hand_gestures;
template <class Runner>
class nails;
template <class Runner>
class neck_segm;
template <class Runner>
class ring;
template <class Runner>
class textured_nails;
template <class Runner>
class watch;
template <class Runner>
class face_match;
template <class Runner>
class face_attributes;
template <class Runner>
class gender_detect;
template <class Runner>
class light_detection;

// Classical analyses and composite features.
class actionunits;
class open_mouth;
class smile;
class raised_brows;
class shifted_brows;
class eyes_closed;
class hair_strand;
class eyes;
class ruler;
class pulse;
class acne_detector;
class brows_segm;
class glasses;
class eyebags_inpaint;
class face_acne_inpaint;
class acne_eyebags;
class lips_shine;
class lips_glare;
class light_correction;
class pupillary_distance;
class teeth_tone;
class frown_detector;
class chromakey;

} // namespace zvl::features

namespace zvl {
template <class A, class... Deps>
class feature_dep_injector;
}
