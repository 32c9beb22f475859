#include "zvl/types/full_image.hpp"

#include "zvl/types/image_factories.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace zvl {

namespace {

constexpr const char* unsupported_image = "Unsupported image type";

constexpr zvl::pixel_buffer_format interleaved_buffer_formats[] = {
    pixel_buffer_format::bpc8_rgb,  // rgb
    pixel_buffer_format::bpc8_rgba, // rgba
    pixel_buffer_format::bpc8_bgr,  // bgr
    pixel_buffer_format::bpc8_bgra, // bgra
    pixel_buffer_format::bpc8_argb, // argb
};

// Cosine and sine of the turn from upright into the stored pixels,
// 360 - 90 * o degrees for orientation o, as std::cos and std::sin give them
// for the angle in radians (degrees times 0.017453292f). Images, masks and
// stored results were made with these values, residues included, so the
// table keeps them bit for bit while sparing each image the trigonometry.
struct cos_sin {
    float c;
    float s;
};
constexpr cos_sin stored_turn[] = {
    {0x1p+0f, 0x1.777a5cp-23f},   // 360
    {0x1.99bc5cp-27f, -0x1p+0f},  // 270
    {-0x1p+0f, -0x1.777a5cp-24f}, // 180
    {-0x1.777a5cp-25f, 0x1p+0f},  // 90
};

// The library is built position independent with the class exported, so
// a call to a member from within it goes through the symbol table and is
// never inlined; the per-frame members below use these instead.
const image_format& format_of(const full_image_t::image_t& image)
{
    if (image.valueless_by_exception())
        throw std::runtime_error(unsupported_image);
    return std::visit([](const auto& img) -> const image_format& { return img.get_format(); }, image);
}

// The plane table holds signed 32-bit sizes. The factories keep images far
// inside them; an image built by hand is refused here rather than given a
// wrapped row size.
void check_plane_table_fits(const image_format& f, std::int64_t bytes_per_pixel, std::int64_t extra_row_bytes = 0)
{
    const std::int64_t row = std::int64_t{f.width} * bytes_per_pixel + extra_row_bytes;
    if (row > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("Invalid image width: " + std::to_string(f.width));
    if (f.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("Invalid image height: " + std::to_string(f.height));
}

} // namespace

full_image_t::full_image_t() { std::get<yuv_image_t>(image).get_format().orientation = camera_orientation::deg_270; }

full_image_t::~full_image_t() = default;

full_image_t::full_image_t(bpc8_image_t img) : full_image_t(std::in_place_type<bpc8_image_t>, std::move(img)) {}

full_image_t::full_image_t(yuv_image_t img) : full_image_t(std::in_place_type<yuv_image_t>, std::move(img)) {}

const image_format& full_image_t::format_ref() const { return format_of(image); }

void full_image_t::update_basis_transform()
{
    const image_format& f = format_of(image);
    // Images made by hand reach here without a factory's checks.
    check_orientation(f.orientation);
    auto o = static_cast<std::int32_t>(f.orientation);
    bool quarter = o == 1 || o == 3;
    std::int32_t w = std::int32_t(f.width), h = std::int32_t(f.height);
    std::int32_t W = quarter ? h : w, H = quarter ? w : h;
    // Halved before negated: a side of 2^31 wraps to INT32_MIN, which has
    // no negation.
    full_roi = {-(W / 2), -(H / 2), W, H};
    // Within the factories' sizes the general form below reduces to this
    // one: the centred basis goes onto the stored rectangle at scale 1 and
    // the mirror negates the first column. Outside them the rounding of the
    // turned corners could differ, so the general form stays.
    if (w > 0 && h > 0 && std::uint32_t(w) <= k_max_image_side && std::uint32_t(h) <= k_max_image_side) {
        const cos_sin& t = stored_turn[o];
        float flip = f.require_mirroring ? -1.f : 1.f;
        basis_transform = transformation(
            transformation::mat_t{flip * t.c, -t.s, float(w / 2), flip * t.s, t.c, float(h / 2), 0.f, 0.f, 1.f});
        return;
    }
    transformation mirror(full_roi, full_roi, transformation::deg_0, f.require_mirroring, false);
    transformation to_stored(full_roi, {0, 0, w, h}, static_cast<transformation::rotate_t>(360 - 90 * o), false, false);
    basis_transform = mirror >> to_stored;
}

void full_image_t::init_planes_data()
{
    if (image.valueless_by_exception())
        throw std::logic_error("Unknown image.");
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image)) {
        auto layout = static_cast<std::uint32_t>(bpc8->get_pixel_format());
        if (layout >= std::size(interleaved_buffer_formats))
            throw std::logic_error("Unknown pixel format.");
        const image_format& f = bpc8->get_format();
        std::int32_t bpp = bpc8_image_t::bytes_per_pixel(bpc8->get_pixel_format());
        check_plane_table_fits(f, bpp);
        number_of_planes = 1;
        pixel_buffer_format = interleaved_buffer_formats[layout];
        planes[0] = {bpc8->get_data(), std::int32_t(f.width) * bpp, std::int32_t(f.width), std::int32_t(f.height), bpp};
        return;
    }
    const auto& yuv = std::get<yuv_image_t>(image);
    const image_format& f = yuv.get_format();
    // The widest row is the interleaved chroma's, two bytes per chroma
    // sample: never more than the width plus one.
    check_plane_table_fits(f, 1, 1);
    auto w = std::int32_t(f.width), h = std::int32_t(f.height);
    auto cw = std::int32_t(chroma_width(f.width)), ch = std::int32_t(chroma_height(f.height));
    switch (yuv.get_yuv_format().format) {
    case yuv_layout::nv12:
        planes[0] = {yuv.get_y_plane().get(), w, w, h, 1};
        planes[1] = {yuv.get_uv_plane().get(), 2 * cw, cw, ch, 2};
        number_of_planes = 2;
        pixel_buffer_format = pixel_buffer_format::nv12;
        break;
    case yuv_layout::i420:
        planes[0] = {yuv.get_y_plane().get(), w, w, h, 1};
        planes[1] = {yuv.get_uv_plane().get(), cw, cw, ch, 1};
        planes[2] = {yuv.get_v_plane().get(), cw, cw, ch, 1};
        number_of_planes = 3;
        pixel_buffer_format = pixel_buffer_format::i420;
        break;
    default:
        throw std::logic_error("Unknown YUV format.");
    }
}

void full_image_t::init_plane(int index, std::uint8_t* base_ptr, std::int32_t bytes_per_row, std::int32_t width,
                              std::int32_t height, std::int32_t bytes_per_pixel)
{
    if (index < 0 || std::size_t(index) >= planes.size())
        throw std::runtime_error("Invalid plane number.");
    planes[index] = {base_ptr, bytes_per_row, width, height, bytes_per_pixel};
}

void full_image_t::validate_plane_number(int index) const
{
    if (index < 0 || index >= number_of_planes)
        throw std::runtime_error("Invalid plane number.");
}

const full_image_t::plane_data& full_image_t::plane(int index) const
{
    validate_plane_number(index);
    return planes[index];
}

image_format full_image_t::get_format() const { return format_ref(); }

camera_orientation full_image_t::get_orientation() const { return format_ref().orientation; }

bool full_image_t::get_mirroring() const { return format_ref().require_mirroring; }

bool full_image_t::is_landscape() const
{
    bool odd_quarter = (format_ref().face_orientation / 90) % 2 != 0;
    return (full_roi.width > full_roi.height) != odd_quarter;
}

color_range full_image_t::get_color_range() const
{
    const auto* yuv = std::get_if<yuv_image_t>(&image);
    return yuv ? yuv->get_yuv_format().range : color_range::full;
}

color_std full_image_t::get_color_standard() const
{
    const auto* yuv = std::get_if<yuv_image_t>(&image);
    return yuv ? yuv->get_yuv_format().standard : color_std::bt709;
}

void full_image_t::set_fov(float fov)
{
    if (image.valueless_by_exception())
        return;
    std::visit([fov](auto& img) { img.get_format().fov = fov; }, image);
}

void full_image_t::set_camera_transform(float a, float b, float c, float d)
{
    camera_transform = transformation(transformation::mat_t{c, 0.f, a, 0.f, d, b, 0.f, 0.f, 1.f});
}

void full_image_t::normalize_orientation()
{
    if (auto* bpc8 = std::get_if<bpc8_image_t>(&image)) {
        bpc8->normalize_orientation(basis_transform, full_roi);
    } else if (auto* yuv = std::get_if<yuv_image_t>(&image)) {
        transformation half(0.5f, 0.5f, 0.f, 0.f, transformation::deg_0, false, false);
        yuv->normalize_orientation(basis_transform, basis_transform >> half, full_roi);
    } else {
        throw std::runtime_error(unsupported_image);
    }
    update_basis_transform();
    init_planes_data();
}

} // namespace zvl
