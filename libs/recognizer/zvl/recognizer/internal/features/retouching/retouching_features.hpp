#pragma once

// The retouching features EYE_BAGS, FACE_ACNE and ACNE_EYEBAGS: each hands
// the mask of its segmentation features (the eye-bag mask, the acne mask,
// or the per-pixel maximum of both on the acne mask's grid) to a face
// reconstruction of its own, which publishes the retouched camera image.

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/retouching/face_reconstruction.hpp>

#include <memory>

namespace zvl::features {

// The combined mask: `eye_bags` resampled onto `acne`'s grid, then the
// per-pixel maximum with `acne`; the acne mask's size and transformation.
byte_mask combine_masks(const byte_mask& acne, const byte_mask& eye_bags);

// What the three composites share: their own reconstruction.
template <class Self>
class retouching_composite : public base<Self> {
protected:
    explicit retouching_composite(const char* name)
        : base<Self>(name), m_reconstruction(std::make_unique<face_reconstruction<nn::coreml_runner>>())
    {
        this->m_aux_flag = m_reconstruction->get_aux_flag();
    }
    ~retouching_composite() override { m_reconstruction.reset(); }

    std::unique_ptr<face_reconstruction<nn::coreml_runner>> m_reconstruction;
};

class eyebags_inpaint final : public retouching_composite<eyebags_inpaint> {
public:
    eyebags_inpaint() : retouching_composite("Eyebags_Inpaint") {}

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override { m_reconstruction->clean(); }
};

class face_acne_inpaint final : public retouching_composite<face_acne_inpaint> {
public:
    face_acne_inpaint() : retouching_composite("Face_Acne_Inpaint") {}

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override { m_reconstruction->clean(); }
};

class acne_eyebags final : public retouching_composite<acne_eyebags> {
public:
    acne_eyebags() : retouching_composite("Acne_Eyebags") {}

protected:
    void process_impl(frame_data& frame) override;
};

} // namespace zvl::features
