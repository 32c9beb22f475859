/*
 * Translates the camera image of a frame into five shader parameters: colour matrix, orientation,
 * aspect, channel flags, and origin with scale. The constructors create or share these parameters
 * and attach them to the material; update then only rewrites their values, so program and bindings
 * stay the same from frame to frame. A material made for one plane layout holds the very parameter
 * objects of the generic one, so one update of the generic serves both. layout_of tells which
 * layout a picture has.
 */
#include "zvl/scene/internal/assets/materials/camera_material.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::camera_material;
constexpr const char* k_unsupported_image = "Unsupported image type";

// Indexed by (mirrored ? 4 : 0) + orientation; each entry is the 2x2 matrix
// (row by row) taking an output position to the stored picture.
constexpr interfaces::vec4 k_orientations[8] = {
    {1, 0, 0, -1},  {0, -1, -1, 0}, {-1, 0, 0, 1}, {0, 1, 1, 0},
    {-1, 0, 0, -1}, {0, 1, -1, 0},  {1, 0, 0, 1},  {0, -1, 1, 0},
};

// The (z, w) channel-order flags of each interleaved pixel format: rgb,
// rgba, bgr, bgra, argb.
constexpr std::pair<float, float> k_channel_orders[5] = {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 1}};

// The program's plane layout (0 any, else a camera_material::plane_layout).
constexpr const char* k_layout_macro = "ZVL_CAMERA_PLANES";

const char* program_base(bool background_mask) { return background_mask ? "camera_bgmask" : "camera"; }

std::shared_ptr<parameter> vec4_parameter(const char* name, const interfaces::vec4& value)
{
    auto made = make_parameter(name);
    made->set_vector4(value);
    return made;
}

} // namespace

camera_material::camera_material(std::string name, fxr_render_engine& engine, bool background_mask)
    : camera_material(std::move(name), engine, read_builtin_program(program_base(background_mask)), {})
{
    // These values hold until the first update that finds a camera image: an identity colour
    // matrix, origin (0, 0) with scale (1, 1), and 1 in x of zvl_rgba_camera, the mark of an
    // interleaved picture.
    m_conversion_matrix = make_parameter("zvl_conversion_matrix");
    m_conversion_matrix->set_mat4x4({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    m_orientation = vec4_parameter("zvl_camera_orientation", {1, 0, 0, 1});
    m_scale_i420 = vec4_parameter("zvl_camera_scale_i420", {1, 0, 0, 0});
    m_rgba_camera = vec4_parameter("zvl_rgba_camera", {1, 0, 0, 0});
    m_origin_scale = vec4_parameter("zvl_camera_origin_scale", {0, 0, 1, 1});
    add_parameters();
}

// The layout reaches the program as a define, "ZVL_CAMERA_PLANES 2" for y_uv, so the planes are
// chosen when the shader is compiled and not on each pixel.
camera_material::camera_material(std::string name, fxr_render_engine& engine, const camera_material& generic,
                                 plane_layout layout, bool background_mask)
    : camera_material(std::move(name), engine, read_builtin_program(program_base(background_mask)),
                      {std::string(k_layout_macro) + ' ' + std::to_string(static_cast<std::uint32_t>(layout))})
{
    // Copies the pointers, not the values, so a later change made through `generic` shows here
    // too. Both materials own the parameters, and either may be destroyed first.
    m_conversion_matrix = generic.m_conversion_matrix;
    m_orientation = generic.m_orientation;
    m_scale_i420 = generic.m_scale_i420;
    m_rgba_camera = generic.m_rgba_camera;
    m_origin_scale = generic.m_origin_scale;
    add_parameters();
}

camera_material::camera_material(std::string name, fxr_render_engine& engine, builtin_program program,
                                 std::vector<std::string> defines)
    : material(std::move(name), engine, std::move(program.vertex), std::move(program.fragment), {}, {},
               std::move(defines))
{
    set_state(k_fullscreen_pass_state);
}

// Must run after the five members are set: add_parameter ignores a null pointer, so an earlier
// call would attach nothing.
void camera_material::add_parameters()
{
    for (const auto& p : {m_conversion_matrix, m_orientation, m_scale_i420, m_rgba_camera, m_origin_scale})
        add_parameter(p);
}

camera_material::plane_layout camera_material::layout_of(const full_image_t& camera)
{
    if (std::holds_alternative<bpc8_image_t>(camera.image))
        return plane_layout::interleaved;
    const auto* yuv = std::get_if<yuv_image_t>(&camera.image);
    if (yuv == nullptr)
        return plane_layout::any;
    // A YUV format other than i420 counts as two planes, Y and interleaved chroma.
    return yuv->get_yuv_format().format == yuv_layout::i420 ? plane_layout::y_u_v : plane_layout::y_uv;
}

interfaces::vec4 camera_material::orientation_entry(std::uint32_t orientation, bool mirrored)
{
    // The mask keeps the index inside the table. Mirrored at 90 degrees is 4 + 1 = 5, which gives
    // {0, 1, -1, 0}; a mirrored entry is the plain one with its first row negated.
    return k_orientations[(mirrored ? 4u : 0u) + (orientation & 3u)];
}

float camera_material::aspect_factor(std::uint32_t oriented_width, std::uint32_t oriented_height,
                                     std::uint32_t effect_width, std::uint32_t effect_height)
{
    const std::uint32_t height = effect_height == 0 ? 1 : effect_height;
    // A 1280x720 picture in a 720x1280 effect gives 720 * 720 / 1280 = 405, and 405 / 1280 is
    // about 0.316, so roughly a third of its width is shown. Multiplying first keeps the loss of
    // the integer division below one pixel, but the product has to fit in 32 bits.
    const std::uint32_t scaled = oriented_height * effect_width / height;
    return static_cast<float>(scaled) / static_cast<float>(oriented_width);
}

void camera_material::update(const frame_data& frame)
{
    const full_image_t* camera = frame.find_event<full_image_t>();
    if (camera == nullptr)
        return;
    // Stays 0 for interleaved pictures and for two-plane YUV; it is sent below in y of
    // zvl_camera_scale_i420.
    float i420 = 0.0f;
    if (const auto* rgb = std::get_if<bpc8_image_t>(&camera->image)) {
        const auto format = static_cast<std::uint32_t>(rgb->get_pixel_format());
        // The format value indexes the table directly, so it is checked first. Index 2, bgr, gives
        // the flags (1, 0).
        if (format >= std::size(k_channel_orders))
            raise<std::runtime_error>(errors::k_source, errors::k_unexpected_pixel_format_line,
                                      errors::k_unexpected_pixel_format);
        const auto [z, w] = k_channel_orders[format];
        // x tells the program whether the picture is interleaved (1) or YUV (0), and y carries the
        // camera alpha. The alpha is only sent here and in the YUV branch, which is why a new one
        // waits for the next update.
        m_rgba_camera->set_vector4({1, m_camera_alpha, z, w});
    } else if (const auto* yuv = std::get_if<yuv_image_t>(&camera->image)) {
        m_rgba_camera->set_vector4({0, m_camera_alpha, 0, 0});
        interfaces::mat4x4 matrix;
        const color_matrix yuv_to_rgb = yuv->get_yuv_to_rgb_matrix();
        std::copy(yuv_to_rgb.begin(), yuv_to_rgb.end(), matrix.m);
        m_conversion_matrix->set_mat4x4(matrix);
        i420 = yuv->get_yuv_format().format == yuv_layout::i420 ? 1.0f : 0.0f;
    } else {
        throw std::runtime_error(k_unsupported_image);
    }

    const image_format format = camera->get_format();
    const auto orientation = static_cast<std::uint32_t>(format.orientation);
    m_orientation->set_vector4(orientation_entry(orientation, format.require_mirroring));

    // Odd orientations, 90 and 270 degrees, swap the sides: a 1280x720 picture at 90 degrees
    // counts as 720 wide and 1280 high in the aspect and one-to-one tests below.
    const bool sideways = (orientation & 1u) != 0;
    const std::uint32_t width = sideways ? format.height : format.width;
    const std::uint32_t height = sideways ? format.width : format.height;
    const extent effect = render_engine().effect_size();
    m_scale_i420->set_vector4({aspect_factor(width, height, effect.width, effect.height), i420, 0, 0});

    if (const auto coeffs = camera->camera_transform.extract_affine_coeffs())
        m_origin_scale->set_vector4({coeffs->translate_x, coeffs->translate_y, coeffs->scale_x, coeffs->scale_y});

    // Read back from the parameter, so the test uses the origin and scale the pass draws with,
    // also when this frame gave no affine coefficients.
    const interfaces::vec4 origin_scale = m_origin_scale->get_vector4();
    // The comparison is exact: a scale of 0.999 already counts as a transformation.
    m_one_to_one = width == effect.width && height == effect.height && origin_scale.x == 0.0f &&
                   origin_scale.y == 0.0f && origin_scale.z == 1.0f && origin_scale.w == 1.0f;
}

} // namespace zvl::assets
