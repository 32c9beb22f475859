/*
 * Builds the table of built-in features once and hands every caller the same constant copy. A row
 * joins a name and an optional public id to a registry entry made of a type id, a factory and the
 * type ids of the dependencies, all derived from the template arguments, so no id is written by
 * hand. Building the table constructs no feature: it stores factories, and an instance appears
 * only when one of them is called with the options.
 */
#include "zvl/recognizer/internal/features/feature_registry.hpp"

#include "zvl/recognizer/internal/features/face/action_units.hpp"
#include "zvl/recognizer/internal/features/face/acne_detector.hpp"
#include "zvl/recognizer/internal/features/face/chromakey.hpp"
#include "zvl/recognizer/internal/features/face/eyes.hpp"
#include "zvl/recognizer/internal/features/face/face_triggers.hpp"
#include "zvl/recognizer/internal/features/face/frown_detector.hpp"
#include "zvl/recognizer/internal/features/face/glasses.hpp"
#include "zvl/recognizer/internal/features/face/light_correction.hpp"
#include "zvl/recognizer/internal/features/face/lips_glare.hpp"
#include "zvl/recognizer/internal/features/face/lips_shine.hpp"
#include "zvl/recognizer/internal/features/face/pulse.hpp"
#include "zvl/recognizer/internal/features/face/pupillary_distance.hpp"
#include "zvl/recognizer/internal/features/face/ruler.hpp"
#include "zvl/recognizer/internal/features/face/teeth_tone.hpp"
#include "zvl/recognizer/internal/features/feature_classes.hpp"
#include "zvl/recognizer/internal/features/feature_dep_injector.hpp"
#include "zvl/recognizer/internal/features/nails/nails.hpp"
#include "zvl/recognizer/internal/features/segmentation/background.hpp"
#include "zvl/recognizer/internal/features/segmentation/hair_segmentation.hpp"
#include "zvl/recognizer/internal/features/segmentation/hair_strand.hpp"
#include "zvl/recognizer/internal/features/face/correctors/correction_activators.hpp"
#include "zvl/recognizer/internal/features/face_crops/brows_segmentation.hpp"
#include "zvl/recognizer/internal/features/face_crops/eye_segmentation.hpp"
#include "zvl/recognizer/internal/features/face_crops/face_segmentation.hpp"
#include "zvl/recognizer/internal/features/face_crops/lips_segmentation.hpp"
#include "zvl/recognizer/internal/features/face_crops/occlusion.hpp"
#include "zvl/recognizer/internal/features/face_crops/retouch_segmentation.hpp"
#include "zvl/recognizer/internal/features/retouching/face_reconstruction.hpp"
#include "zvl/recognizer/internal/features/retouching/retouching_features.hpp"
#include "zvl/recognizer/internal/features/stub_features.hpp"
#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"

#include <zvl/utils/errors.hpp>

#include <string>
#include <type_traits>

namespace zvl::features {

namespace {

using fid = interfaces::feature_id;
using nn::coreml_runner;
using acne_injector = feature_dep_injector<face_reconstruction<coreml_runner>, acne_detector>;

// A new instance owned through a separate control block; the constructors
// that want the options get them.
template <class T>
std::shared_ptr<interfaces::feature> make_feature(options_storage& options)
{
    // The choice is made at compile time. The empty parentheses in the other branch matter: they
    // value-initialise T, which for the injector zeroes the storage before the base constructor
    // runs. The injector declares only a default constructor and inherits none, so it takes that
    // branch even if the class it wraps could accept options.
    if constexpr (std::is_constructible_v<T, options_storage&>)
        return std::shared_ptr<interfaces::feature>(new T(options));
    else
        return std::shared_ptr<interfaces::feature>(new T());
}

// T and Deps serve only to name type ids here, so a dependency may be a class that is merely
// declared. The name is kept as a bare pointer and has to outlive the table; the rows pass string
// literals.
template <class T, class... Deps>
builtin_feature row(const char* name, std::optional<fid> public_id, recognizer::feature_factory factory)
{
    // A ninth dependency stops the build. The longest list at present, that of face_attributes,
    // has six.
    static_assert(sizeof...(Deps) <= 8);
    // The inner braces follow the entry's order: own id, factory, dependency ids. For open_mouth
    // the last list holds the single id of actionunits; for a row without Deps it is empty.
    return {name, public_id, {type_id_of<T>(), std::move(factory), {type_id_of<Deps>()...}}};
}

// A feature built in this library.
template <class T, class... Deps>
builtin_feature built(const char* name, std::optional<fid> public_id = std::nullopt)
{
    // Taking the address of make_feature instantiates it, and with it the new expression, so T
    // must be a complete type here, unlike the classes in Deps. Leaving out public_id makes a row
    // that cannot be requested directly.
    return row<T, Deps...>(name, public_id, &make_feature<T>);
}

// A new row goes below all rows it depends on: actionunits follows zor_meta and the two correction
// activators, and the triggers such as open_mouth follow actionunits. A dependency must also name
// the very instantiation that has a row, because hair_segmentation over the dummy runner has a
// different type id from the one over coreml_runner and would match nothing in this table.
std::vector<builtin_feature> make_table()
{
    using dummy = nn::dummy_runner;
    // Names are not unique keys: two rows are called "FaceRestoration". The second registers
    // acne_injector under its own type id, yet the instance it creates reports the id of
    // face_reconstruction from get_id, so the row's id and the instance's differ there. The
    // injector does not pass its Deps on to the table, which is why acne_detector is repeated in
    // the row. Each name has to equal the one the feature's constructor gives its base, as
    // "EyeBagsCoreML" and "Nails" do.
    return {
        built<eyes_correction_activator>("EyesCorrectionActivator", fid::eyes_correction),
        built<lips_correction_activator>("LipsCorrectionActivator", fid::lips_correction),
        built<actionunits_antijitter_activator>("ActionUnitsAntijitterActivator", fid::action_units_antijitter),
        built<zor_meta>("zor_meta", fid::zor),
        built<face_detector_nn<dummy>>("face_detector_nnDummy"),
        built<zor_prior_nn<dummy>, face_detector_nn<dummy>>("zor_prior_nnDummy"),
        built<landmark_detector_nn<dummy>, zor_prior_nn<dummy>>("LandmarkDetectorDummy"),
        built<background<coreml_runner>>("BackgroundCoreML", fid::background),
        built<hair_segmentation<coreml_runner>>("HairSegmentationCoreML", fid::hair),
        built<face_skin_segm<dummy>, zor_meta>("FaceSkinSegmentationDummy", fid::face_skin),
        built<skin_segm<dummy>, face_skin_segm<dummy>>("SkinSegmDummy", fid::skin),
        built<body_segmentation<dummy>>("BodySegmentationDummy", fid::body),
        built<actionunits, zor_meta, eyes_correction_activator, lips_correction_activator>("actionunits",
                                                                                           fid::action_units),
        built<open_mouth, actionunits>("OpenMouthTrigger"),
        built<smile, actionunits>("SmileTrigger"),
        built<raised_brows, actionunits>("RaisedBrowsTrigger"),
        built<shifted_brows, actionunits>("ShiftedBrowsTrigger"),
        built<eyes_closed, actionunits>("EyesClosedTrigger"),
        built<hair_strand, hair_segmentation<coreml_runner>>("HairStrand", fid::hair_strand),
        built<eyes, zor_meta>("Eyes"),
        built<ruler, eyes>("Ruler", fid::ruler),
        built<pulse, zor_meta>("pulse", fid::pulse),
        built<acne_detector, zor_meta>("ACNE_DETECTOR"),
        built<face_reconstruction<coreml_runner>, zor_meta>("FaceRestoration"),
        built<acne_injector, zor_meta, acne_detector>("FaceRestoration", fid::acne),
        built<occlusion<coreml_runner>, zor_meta>("occlusionCoreML", fid::occlusion),
        built<eye_segmentation<coreml_runner>, zor_meta>("EyeSegmentationCoreML", fid::eyes),
        built<lips_segm<coreml_runner>, zor_meta>("LipsCoreML", fid::lips),
        built<face_segm<coreml_runner>, zor_meta>("face_segmCoreML", fid::face),
        built<brows_segm, zor_meta>("BrowsSegmentation", fid::brows),
        built<glasses, zor_meta>("glasses", fid::glasses),
        built<eyebags<coreml_runner>, zor_meta>("EyeBagsCoreML"),
        built<eyebags_inpaint, eyebags<coreml_runner>, zor_meta>("Eyebags_Inpaint", fid::eye_bags),
        built<face_acne<coreml_runner>, zor_meta>("FaceAcne"),
        built<face_acne_inpaint, face_acne<coreml_runner>, zor_meta>("Face_Acne_Inpaint", fid::face_acne),
        built<acne_eyebags, eyebags<coreml_runner>, face_acne<coreml_runner>, zor_meta>("Acne_Eyebags",
                                                                                        fid::acne_eyebags),
        built<body_box<dummy>>("BodyBoxDummy"),
        built<pose_estimation<dummy>>("PoseEstimationDummy", fid::pose_estimation),
        built<hand_detector<dummy>>("HandDetectorDummy"),
        built<hand_skelet<dummy>>("HandSkeletDummy", fid::hand_skelet),
        built<hand_gestures<dummy>, hand_skelet<dummy>>("HandGesturesDummy", fid::hand_gestures),
        built<nails<coreml_runner>>("Nails", fid::nails),
        built<lips_shine, lips_segm<coreml_runner>>("LipsShine", fid::lips_shine),
        built<lips_glare, lips_segm<coreml_runner>>("LipsGlare", fid::lips_glare),
        built<neck_segm<dummy>, zor_meta>("NeckSegmDummy", fid::neck),
        built<ring<dummy>, hand_skelet<dummy>>("RingFitingDummy", fid::ring),
        built<textured_nails<dummy>, hand_skelet<dummy>, nails<coreml_runner>>("NailsDummy", fid::tex_nails),
        built<light_correction, eye_segmentation<coreml_runner>>("light_correction", fid::light_correction),
        built<watch<dummy>>("WatchDummy", fid::watch),
        built<face_match<dummy>, zor_meta>("FaceMatchDummy", fid::face_match),
        built<face_attributes<dummy>, zor_meta, eye_segmentation<coreml_runner>, hair_segmentation<coreml_runner>,
              face_skin_segm<dummy>, lips_segm<coreml_runner>, face_segm<coreml_runner>>("FaceAttributesDummy",
                                                                                         fid::face_attributes),
        built<pupillary_distance, eye_segmentation<coreml_runner>, face_skin_segm<dummy>>("PupillaryDistance",
                                                                                          fid::pupillary_distance),
        built<gender_detect<dummy>, zor_meta>("GenderDummy", fid::gender_detect),
        built<teeth_tone, lips_segm<coreml_runner>>("TeethTone", fid::teeth_tone),
        built<frown_detector, actionunits, lips_segm<coreml_runner>>("frown_detector", fid::frown_detection),
        built<light_detection<dummy>, face_skin_segm<dummy>, eye_segmentation<coreml_runner>>("LightDetectionDummy",
                                                                                              fid::light_source),
        built<chromakey>("Chromakey", fid::chromakey),
    };
}

} // namespace

const std::vector<builtin_feature>& builtin_features()
{
    // A function-local static is initialised by the first call, with concurrent first callers
    // waiting for it, so the type ids are not needed during static initialisation of other
    // translation units. The vector is constant afterwards, so references to its rows stay valid
    // until the program's statics are destroyed.
    static const std::vector<builtin_feature> table = make_table();
    return table;
}

} // namespace zvl::features
