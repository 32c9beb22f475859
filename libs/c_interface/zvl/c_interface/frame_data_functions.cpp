// Lifetime of a frame data and the camera image it starts with.
#include <zvl/c_api/frame_data.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/host_images.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/image_factories.hpp>

#include <climits>
#include <stdexcept>

using namespace zvl::c_interface;

namespace {

// The host may reuse its memory when the call returns, and nothing tells
// it when an asynchronous consumer is done: the frame keeps copies.
void add_image(zvl_frame_data* frame_data, zvl::full_image_t&& image)
{
    // The image is moved into a new event, and the event is what the getters later look up by
    // type.
    frame_data->data.add_event(zvl::make_event<zvl::full_image_t>(std::move(image)));
}

// Passes its argument through so that it can sit in an if. A bad image is only logged: the error
// argument is not involved, and the caller returns with the frame unchanged.
bool image_not_valid(bool invalid)
{
    if (invalid)
        zvl::log_error(recognizer_family().tag, "image not valid");
    return invalid;
}

} // namespace

extern "C" {

// The new frame holds no events. The host owns it and ends its life with zvl_frame_data_release.
zvl_frame_data* zvl_frame_data_init(zvl_error** error)
{
    return guarded<zvl_frame_data*>(recognizer_family(), error, nullptr, [] { return new zvl_frame_data{}; });
}

// Deleting a null pointer does nothing, so null needs no test here.
void zvl_frame_data_release(zvl_frame_data* frame_data) { delete frame_data; }

void zvl_frame_data_set_bpc8_img(zvl_frame_data* frame_data, const zvl_bpc8_image_t* image, zvl_error** error)
{
    const family& f = recognizer_family();
    if (any_null(f, "zvl_frame_data_set_bpc8_img", error, {{"frame_data", frame_data == nullptr}}))
        return;
    // The order matters: the record itself is tested before its data pointer is read.
    if (image_not_valid(image == nullptr || image->data == nullptr))
        return;
    guarded(f, error, [&] {
        zvl::image_format format = to_image_format(image->format);
        auto layout = static_cast<zvl::interfaces::pixel_format>(image->pixel_format);
        // The record has no stride that is read here, so rows must be tightly packed. At four
        // bytes per pixel, a width of 640 gives rows of 2560 bytes. The product is formed in 64
        // bits so that a large width cannot overflow it.
        std::int64_t row = std::int64_t(format.width) * zvl::bpc8_image_t::bytes_per_pixel(layout);
        add_image(frame_data, copy_bpc8_image(format, layout, image->data, row));
    });
}

void zvl_frame_data_set_yuv_img(zvl_frame_data* frame_data, const zvl_yuv_image_t* image, zvl_error** error)
{
    const family& f = recognizer_family();
    if (any_null(f, "zvl_frame_data_set_yuv_img", error, {{"frame_data", frame_data == nullptr}}))
        return;
    if (image_not_valid(image == nullptr || image->y_plane == nullptr || image->uv_plane == nullptr))
        return;
    guarded(f, error, [&] {
        zvl::image_format format = to_image_format(image->format);
        std::int64_t y_row = format.width;
        // A chroma row holds interleaved U and V, two bytes per chroma sample. A 640-pixel row has
        // 320 samples and so takes 640 bytes.
        std::int64_t uv_row = 2 * std::int64_t(zvl::chroma_width(format.width));
        // The row length is passed on as a 32-bit value below, so anything larger is refused here
        // instead of being cut by the cast.
        if (uv_row > INT32_MAX)
            throw std::invalid_argument("The image is too wide");
        // The colour description is fixed, so the host's planes must already be full-range BT.601
        // in NV12 order.
        const zvl::yuv_format_t yuv{zvl::color_range::full, zvl::color_std::bt601, zvl::yuv_layout::nv12};
        add_image(frame_data, zvl::make_full_image_from_biplanar_yuv(format, image->y_plane, std::int32_t(y_row),
                                                                     image->uv_plane, std::int32_t(uv_row), yuv));
    });
}

// Unlike the setters above, this one reports under the effect player family and treats a null
// image as an error, not just as a log line.
void zvl_frame_data_add_full_img(zvl_frame_data* frame_data, const zvl_full_image* image, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_frame_data_add_full_img", error,
                 {{"frame_data", frame_data == nullptr}, {"image", image == nullptr}}))
        return;
    // Takes an image that already lives in a library handle, so no pixel layout or row length has
    // to be worked out here.
    guarded(f, error, [&] { frame_data->data.add_full_img(image->image); });
}

} // extern "C"
