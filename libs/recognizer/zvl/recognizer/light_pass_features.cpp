/*
 * Builds the set of feature type ids that light passes leave out, once, and hands out the same set
 * on every call. Each id is taken from a concrete C++ type, so the includes must bring in every
 * feature class named in the list.
 */
#include "zvl/recognizer/light_pass_features.hpp"

#include "zvl/recognizer/internal/features/face/acne_detector.hpp"
#include "zvl/recognizer/internal/features/face/lips_shine.hpp"
#include "zvl/recognizer/internal/features/feature_classes.hpp"
#include "zvl/recognizer/internal/features/feature_dep_injector.hpp"
#include "zvl/recognizer/internal/features/nails/nails.hpp"
#include "zvl/recognizer/internal/features/retouching/face_reconstruction.hpp"
#include "zvl/recognizer/internal/features/retouching/retouching_features.hpp"
#include "zvl/recognizer/internal/features/segmentation/background.hpp"
#include "zvl/recognizer/internal/features/segmentation/hair_segmentation.hpp"
#include "zvl/recognizer/internal/features/segmentation/hair_strand.hpp"
#include "zvl/recognizer/internal/features/face_crops/eye_segmentation.hpp"
#include "zvl/recognizer/internal/features/face_crops/lips_segmentation.hpp"
#include "zvl/recognizer/internal/features/face_crops/retouch_segmentation.hpp"
#include "zvl/recognizer/internal/features/stub_features.hpp"

namespace zvl {

const std::set<unsigned long>& light_pass_exclusions()
{
    using namespace features;
    using nn::coreml_runner;
    using dummy = nn::dummy_runner;
    // Built on the first call, and the language makes concurrent first calls wait for it. An entry
    // stands for one exact type, runner included: skin_segm and body_segmentation are listed with
    // the dummy runner, and face_reconstruction appears both bare and wrapped in its injector. A
    // feature registered with another runner needs its own entry here. Order does not matter,
    // since the set sorts the ids and drops repeats.
    static const std::set<unsigned long> ids{
        type_id_of<acne_detector>(),
        type_id_of<feature_dep_injector<face_reconstruction<coreml_runner>, acne_detector>>(),
        type_id_of<face_reconstruction<coreml_runner>>(),
        type_id_of<skin_segm<dummy>>(),
        type_id_of<hair_segmentation<coreml_runner>>(),
        type_id_of<lips_segm<coreml_runner>>(),
        type_id_of<lips_shine>(),
        type_id_of<background<coreml_runner>>(),
        type_id_of<eye_segmentation<coreml_runner>>(),
        type_id_of<eyebags<coreml_runner>>(),
        type_id_of<eyebags_inpaint>(),
        type_id_of<face_acne<coreml_runner>>(),
        type_id_of<face_acne_inpaint>(),
        type_id_of<acne_eyebags>(),
        type_id_of<hair_strand>(),
        type_id_of<body_segmentation<dummy>>(),
        type_id_of<nails<coreml_runner>>(),
    };
    // The reference stays valid until static objects are destroyed at exit, so a caller needs no
    // copy.
    return ids;
}

} // namespace zvl
