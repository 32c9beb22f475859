// Camera images from host pixels, copied or referring to the host's memory
// with a release callback.
#include <zvl/c_api/full_image.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/full_image_releaser.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/host_images.hpp"

#include <stdexcept>

using namespace zvl::c_interface;

namespace {

// Builds the format description for the YUV entry points. It throws on bad values, so it has to be
// called inside a guard. Only 0 and 1 pass for either argument: -1 turns into 4294967295 and fails
// the same test as 2. The layout is chosen by the calling function and is not checked.
zvl::yuv_format_t yuv_format(zvl_color_range_t range, zvl_color_std_t standard, zvl::yuv_layout layout)
{
    // Compared as unsigned, so negative values are refused too.
    if (static_cast<std::uint32_t>(range) >= 2)
        throw std::invalid_argument("invalid YUV color range");
    if (static_cast<std::uint32_t>(standard) >= 2)
        throw std::invalid_argument("invalid YUV color space");
    return {static_cast<zvl::color_range>(range), static_cast<zvl::color_std>(standard), layout};
}

// The host owns the result and frees it with zvl_full_image_release. The image is moved in, so its
// pixels are not duplicated at this step.
zvl_full_image* new_handle(zvl::full_image_t&& image) { return new zvl_full_image{std::move(image)}; }

// A no-copy call hands the host's memory over: refused for a null argument,
// it gives the memory back at once.
void release_refused(zvl_full_image_releaser releaser, void* user_data)
{
    // The releaser may itself be the null argument that caused the refusal; then there is nothing
    // to call.
    if (releaser != nullptr)
        releaser(user_data);
}

} // namespace

extern "C" {

// The pixels are copied during the call, so the host may reuse or free data as soon as it returns.
// The stride goes to the copy as a signed number, unlike in the no-copy variant, which checks its
// sign here.
zvl_full_image* zvl_full_image_from_bpc8_img(zvl_image_format_t format, zvl_pixel_format_t pixel_format,
                                             const uint8_t* data, int32_t stride, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_from_bpc8_img", error, {{"data", data == nullptr}}))
        return nullptr;
    return guarded<zvl_full_image*>(f, error, nullptr, [&] {
        return new_handle(copy_bpc8_image(to_image_format(format),
                                          static_cast<zvl::interfaces::pixel_format>(pixel_format), data, stride));
    });
}

// The host's memory has to stay valid and unchanged in place until the releaser is called with
// user_data. That can happen before this function returns, when an argument is null, so a host
// must not free the memory again after a null result of that kind.
zvl_full_image* zvl_full_image_from_bpc8_img_no_copy(zvl_image_format_t format, zvl_pixel_format_t pixel_format,
                                                     const uint8_t* data, int32_t stride,
                                                     zvl_full_image_releaser releaser, void* user_data,
                                                     zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_from_bpc8_img_no_copy", error,
                 {{"data", data == nullptr}, {"releaser", releaser == nullptr}})) {
        // With data null and a releaser given, the callback runs right here, on the calling
        // thread, before the host sees the error.
        release_refused(releaser, user_data);
        return nullptr;
    }
    return guarded<zvl_full_image*>(f, error, nullptr, [&] {
        // Created before anything else in the body, so that the releaser already has an owner when
        // the stride check or the construction of the image throws.
        auto holder = std::make_shared<full_image_releaser>(releaser, user_data);
        // The check has to precede the cast to unsigned below, where a stride of -4 would become
        // 4294967292.
        if (stride < 0)
            throw std::invalid_argument("Invalid row stride: " + std::to_string(stride));
        return new_handle(zvl::make_full_image_from_nonplanar_bpc8_no_copy(
            to_image_format(format), static_cast<zvl::interfaces::pixel_format>(pixel_format), data,
            static_cast<std::uint32_t>(stride), full_image_releaser::plane_release(holder)));
    });
}

// Shorthand for full-range BT.601 pixels. The format arrives by value, so its address is never
// null and is valid for the whole nested call. Errors about null planes carry the name of the _ex
// function, since the checks are made there.
zvl_full_image* zvl_full_image_from_yuv_nv12_img(zvl_image_format_t format, const uint8_t* y_plane, int32_t y_stride,
                                                 const uint8_t* uv_plane, int32_t uv_stride, zvl_error** error)
{
    return zvl_full_image_from_yuv_nv12_img_ex(&format, zvl_color_range_full, zvl_color_std_bt601, y_plane, y_stride,
                                               uv_plane, uv_stride, error);
}

zvl_full_image* zvl_full_image_from_yuv_nv12_img_ex(const zvl_image_format_t* format, zvl_color_range_t color_range,
                                                    zvl_color_std_t color_std, const uint8_t* y_plane, int32_t y_stride,
                                                    const uint8_t* uv_plane, int32_t uv_stride, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_from_yuv_nv12_img_ex", error,
                 {{"format", format == nullptr}, {"y_plane", y_plane == nullptr}, {"uv_plane", uv_plane == nullptr}}))
        return nullptr;
    return guarded<zvl_full_image*>(f, error, nullptr, [&] {
        // Made before the planes are touched, so a bad range or standard is refused without any
        // pixel being read.
        zvl::yuv_format_t yuv = yuv_format(color_range, color_std, zvl::yuv_layout::nv12);
        return new_handle(zvl::make_full_image_from_biplanar_yuv(to_image_format(*format), y_plane, y_stride, uv_plane,
                                                                 uv_stride, yuv));
    });
}

// Both planes are handed over together: there is one releaser and one user_data for the pair, and
// both planes have to stay valid until that releaser is called.
zvl_full_image* zvl_full_image_from_yuv_nv12_img_no_copy_ex(const zvl_image_format_t* format,
                                                            zvl_color_range_t color_range, zvl_color_std_t color_std,
                                                            const uint8_t* y_plane, int32_t y_stride,
                                                            const uint8_t* uv_plane, int32_t uv_stride,
                                                            zvl_full_image_releaser releaser, void* user_data,
                                                            zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_from_yuv_nv12_img_no_copy_ex", error,
                 {{"format", format == nullptr},
                  {"y_plane", y_plane == nullptr},
                  {"uv_plane", uv_plane == nullptr},
                  {"releaser", releaser == nullptr}})) {
        release_refused(releaser, user_data);
        return nullptr;
    }
    return guarded<zvl_full_image*>(f, error, nullptr, [&] {
        // Taken over before yuv_format, which throws on a bad range or standard; by then the
        // releaser has to have an owner.
        auto holder = std::make_shared<full_image_releaser>(releaser, user_data);
        zvl::yuv_format_t yuv = yuv_format(color_range, color_std, zvl::yuv_layout::nv12);
        // Each plane gets its own release object, and both refer to the same holder, because the
        // image takes one per plane while the host supplied a single callback.
        auto y_release = full_image_releaser::plane_release(holder);
        auto uv_release = full_image_releaser::plane_release(holder);
        return new_handle(zvl::make_full_image_from_biplanar_yuv_no_copy(to_image_format(*format), y_plane, y_stride,
                                                                         std::move(y_release), uv_plane, uv_stride,
                                                                         std::move(uv_release), yuv));
    });
}

// Like the NV12 shorthand, this fixes full range and BT.601 and leaves the null checks to the _ex
// function.
zvl_full_image* zvl_full_image_from_yuv_i420_img(zvl_image_format_t format, const uint8_t* y_plane, int32_t y_stride,
                                                 int32_t y_pixel_stride, const uint8_t* u_plane, int32_t u_stride,
                                                 int32_t u_pixel_stride, const uint8_t* v_plane, int32_t v_stride,
                                                 int32_t v_pixel_stride, zvl_error** error)
{
    return zvl_full_image_from_yuv_i420_img_ex(&format, zvl_color_range_full, zvl_color_std_bt601, y_plane, y_stride,
                                               y_pixel_stride, u_plane, u_stride, u_pixel_stride, v_plane, v_stride,
                                               v_pixel_stride, error);
}

// A pixel stride is the distance in bytes between neighbouring samples of one row: 1 for tightly
// packed planes, 2 where U and V bytes alternate. With 2, u_plane and v_plane can point one byte
// apart into the same memory, so interleaved chroma fits this call too.
zvl_full_image* zvl_full_image_from_yuv_i420_img_ex(const zvl_image_format_t* format, zvl_color_range_t color_range,
                                                    zvl_color_std_t color_std, const uint8_t* y_plane, int32_t y_stride,
                                                    int32_t y_pixel_stride, const uint8_t* u_plane, int32_t u_stride,
                                                    int32_t u_pixel_stride, const uint8_t* v_plane, int32_t v_stride,
                                                    int32_t v_pixel_stride, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_from_yuv_i420_img_ex", error,
                 {{"format", format == nullptr},
                  {"y_plane", y_plane == nullptr},
                  {"u_plane", u_plane == nullptr},
                  {"v_plane", v_plane == nullptr}}))
        return nullptr;
    return guarded<zvl_full_image*>(f, error, nullptr, [&] {
        zvl::yuv_format_t yuv = yuv_format(color_range, color_std, zvl::yuv_layout::i420);
        return new_handle(zvl::make_full_image_from_yuv_planes(to_image_format(*format), y_plane, y_stride,
                                                               y_pixel_stride, u_plane, u_stride, u_pixel_stride,
                                                               v_plane, v_stride, v_pixel_stride, yuv));
    });
}

// One releaser covers all three planes, which may overlap when the chroma is interleaved. The host
// gives up the memory even if the call fails on a null plane or format, because the refusal calls
// the releaser itself.
zvl_full_image* zvl_full_image_from_yuv_i420_img_no_copy_ex(
    const zvl_image_format_t* format, zvl_color_range_t color_range, zvl_color_std_t color_std, const uint8_t* y_plane,
    int32_t y_stride, int32_t y_pixel_stride, const uint8_t* u_plane, int32_t u_stride, int32_t u_pixel_stride,
    const uint8_t* v_plane, int32_t v_stride, int32_t v_pixel_stride, zvl_full_image_releaser releaser, void* user_data,
    zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_from_yuv_i420_img_no_copy_ex", error,
                 {{"format", format == nullptr},
                  {"y_plane", y_plane == nullptr},
                  {"u_plane", u_plane == nullptr},
                  {"v_plane", v_plane == nullptr},
                  {"releaser", releaser == nullptr}})) {
        release_refused(releaser, user_data);
        return nullptr;
    }
    return guarded<zvl_full_image*>(f, error, nullptr, [&] {
        // The three release objects below share this one holder, so the host's callback and
        // user_data are stored once and not once per plane.
        auto holder = std::make_shared<full_image_releaser>(releaser, user_data);
        zvl::yuv_format_t yuv = yuv_format(color_range, color_std, zvl::yuv_layout::i420);
        auto y_release = full_image_releaser::plane_release(holder);
        auto u_release = full_image_releaser::plane_release(holder);
        auto v_release = full_image_releaser::plane_release(holder);
        // The argument order is uneven: the Y release follows the Y strides, while the U and V
        // releases come together after the V strides.
        return new_handle(zvl::make_full_image_from_yuv_planes_no_copy(
            to_image_format(*format), y_plane, y_stride, y_pixel_stride, std::move(y_release), u_plane, u_stride,
            u_pixel_stride, v_plane, v_stride, v_pixel_stride, std::move(u_release), std::move(v_release), yuv));
    });
}

void zvl_full_image_get_format(const zvl_full_image* image, zvl_image_format_t* format, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_full_image_get_format", error, {{"image", image == nullptr}, {"format", format == nullptr}}))
        return;
    guarded(f, error, [&] {
        // Read into a local before the host's struct is written, so if get_format throws, the
        // struct keeps its old values. A null argument leaves it untouched as well.
        zvl::image_format source = image->image.get_format();
        format->width = source.width;
        format->height = source.height;
        format->orientation = static_cast<zvl_camera_orientation_t>(source.orientation);
        format->require_mirroring = source.require_mirroring;
        format->face_orientation = source.face_orientation;
    });
}

// Null is accepted, as delete ignores it. For a no-copy image the host should take the releaser's
// call, not the return of this function, as the sign that its memory is free again.
void zvl_full_image_release(zvl_full_image* image) { delete image; }

} // extern "C"
