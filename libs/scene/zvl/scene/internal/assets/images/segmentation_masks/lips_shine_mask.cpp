/*
 * Feeds the lips-shining mask from each frame's event and carries its brightness range to the
 * shader parameter. The range travels through a member: update stores it, and the
 * set_nn_parameters override writes it out after the base class has set its own parameters.
 */
#include "zvl/scene/internal/assets/images/segmentation_masks/lips_shine_mask.hpp"

#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask_names.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

namespace zvl::assets {

lips_shine_mask::lips_shine_mask(std::string name, fxr_render_engine* engine)
    : segmentation_mask(std::move(name), engine, interfaces::segmentation_mask_type::lips_shining)
{
    m_shine = make_parameter(segmentation_mask_type_to_name(interfaces::segmentation_mask_type::lips_shining) +
                             "_shine_params");
    // The parameter reads as a zero range until set_nn_parameters first runs.
    m_shine->set_vector4({0.f, 0.f, 0.f, 0.f});
    parameters()->add_parameter(m_shine);
}

lips_shine_mask::~lips_shine_mask() = default;

void lips_shine_mask::update(const frame_data& frame)
{
    const full_image_t* camera = frame.find_event<full_image_t>();
    if (camera == nullptr)
        return;
    const zvl::lips_shine_mask* event = frame.find_event<zvl::lips_shine_mask>();
    // Returning here leaves m_shine_values at the last event's range.
    if (event == nullptr) {
        upload_placeholder();
        return;
    }
    // Stored before show, since set_nn_parameters is not passed the event and can read the range
    // only from this member.
    m_shine_values = event->brightness_range;
    // The view points into the event's mask and transformation, so it must not outlive the frame's
    // data.
    const mask_view view{&event->mask,          0, event->width, event->height, event->aux_value, event->aux_flag,
                         &event->transformation};
    show(*camera, &view);
}

void lips_shine_mask::set_nn_parameters(const mask_view& mask, const interfaces::mat4x4& transform)
{
    segmentation_mask::set_nn_parameters(mask, transform);
    // A range of 0.2 to 0.8 becomes (0.2, 0.8, 0, 0).
    m_shine->set_vector4({m_shine_values[0], m_shine_values[1], 0.f, 0.f});
}

} // namespace zvl::assets
