/*
 * Combines the camera picture with what stands behind the person and offers the result as one
 * texture. update feeds the camera planes, the mask and the video and picks the camera program;
 * the encoder then draws the camera pass, followed by the blur or background passes that sample
 * it. Changes of background go through set_background_mode, which adjusts the encoder, the output
 * attachment and the materials bound to it. A video without a frame leaves the old mode in place,
 * while the setters collect their values in m_pending until its first frame arrives.
 */
#include "zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp"
#include "zvl/scene/camera_background.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/images/camera_texture.hpp"
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/assets/materials/camera_material.hpp"
#include "zvl/scene/internal/assets/materials/vbg_material.hpp"
#include "zvl/scene/internal/assets/meshes/generators.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/log.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::camera_composer;
constexpr const char* k_failed_to_load = "Failed to load %s: %s";
constexpr const char* k_bg_sampler = "s_bg_texture";
constexpr const char* k_mask_sampler = "tex_bg_mask";
const log_tag k_tag("camera_composer");

using interfaces::camera_texture_format;
using interfaces::pixel_format_type;

// The planes in member order: name suffix, format, placeholder format and
// its bytes per pixel.
struct plane_row {
    const char* suffix;
    camera_texture_format format;
    pixel_format_type placeholder;
    std::size_t placeholder_size;
};
// The row number is also the index into m_planes and k_plane_samplers and the value in
// plane_index, so a change of order has to be made in all of them together.
constexpr plane_row k_planes[] = {
    {"_y_texture", camera_texture_format::y, pixel_format_type::r8, 1},
    {"_u_texture", camera_texture_format::u, pixel_format_type::r8, 1},
    {"_v_texture", camera_texture_format::v, pixel_format_type::r8, 1},
    {"_uv_texture", camera_texture_format::uv, pixel_format_type::rg8, 2},
    {"_rgba_texture", camera_texture_format::rgba, pixel_format_type::rgba8, 4},
};
enum plane_index : std::size_t { y_plane = 0, u_plane, v_plane, uv_plane, rgba_plane };

// The camera material's samplers, in the order of its shader's textures.
constexpr const char* k_plane_samplers[] = {"tex_y", "tex_u", "tex_v", "tex_uv", "tex_rgb"};
// The samplers of the planes as large as the picture: YUV, interleaved.
constexpr const char* k_full_plane_samplers[] = {"tex_y", "tex_rgb"};

// Both lists are in lower case with the dot, the form lower_extension returns.
constexpr const char* k_image_extensions[] = {".png", ".jpg", ".ktx", ".jpeg"};
// A .gif counts as a video here, so it goes to the player and not to the texture loader.
constexpr const char* k_video_extensions[] = {".mp4", ".avi", ".flv", ".mkv", ".mov", ".mts", ".webm", ".wmv", ".gif"};

// Never changed: placeholders borrow it for the upload, which copies it.
constexpr std::uint8_t k_zero_pixel[4] = {};

// Comparing an entry with a std::string compares the characters, not the pointers.
template <std::size_t N>
bool contains(const char* const (&list)[N], const std::string& value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Only the last extension counts: "trip.v2.MP4" gives ".mp4". A path without one gives an empty
// string, which is in neither list.
std::string lower_extension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // Taking the character as unsigned keeps bytes above 127 from turning negative, which
    // std::tolower does not accept.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::uint8_t channel_byte(float value)
{
    // Adding just under a half makes the truncating cast round to the nearest byte: 0.25 becomes
    // 63.75, then about 64.25, and ends as 64.
    const float scaled = value * 255.0f + 0.49999997f;
    // Written as a negation so that NaN, which fails every comparison, gives 0 like a negative
    // value does.
    if (!(scaled > 0.0f))
        return 0;
    // Testing the upper end first keeps values above 1 out of the cast, whose result is undefined
    // when the number does not fit.
    return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

// Holds the video and the composer weakly: an outcome that arrives after
// either is gone does nothing to it.
class video_loading_result_listener_impl final : public video_loading_listener {
public:
    video_loading_result_listener_impl(std::weak_ptr<background_video> video, std::weak_ptr<camera_composer> composer,
                                       bool autoplay, bool loop)
        : m_video(std::move(video)), m_composer(std::move(composer)), m_autoplay(autoplay), m_loop(loop)
    {}

    void on_loading_result(bool success) override
    {
        std::shared_ptr<background_video> video = m_video.lock();
        if (success && video) {
            // Looping is set before playback starts. A frame is decoded in either case, so a video
            // without autoplay still gets a picture to show.
            video->set_looped(m_loop);
            if (m_autoplay)
                video->play();
            video->decode_next_frame();
            return;
        }
        // A failure comes here, and so does a success whose video is gone. The empty path sends
        // the composer back to k_keep, which also drops the settings held for the video.
        if (auto composer = m_composer.lock())
            composer->set_background_image({}, false, false);
    }

private:
    std::weak_ptr<background_video> m_video;
    std::weak_ptr<camera_composer> m_composer;
    bool m_autoplay;
    bool m_loop;
};

} // namespace

// Draws the camera pass, then the blur passes (mode 2) or the background
// pass (mode 3). Mode changes adjust it through the blur pointer and the
// background flag.
class camera_composer::commands_encoder final : public render_commands_encoder {
public:
    // The caller resolves these numbers once; of them only the camera pipeline is replaced later,
    // when another camera program is chosen.
    commands_encoder(fxr_resources_manager& resources, std::uint32_t drawable, std::uint32_t camera_pass,
                     std::uint32_t camera_pipeline, std::uint32_t background_pass, std::uint32_t background_pipeline)
        : render_commands_encoder(resources), m_drawable(drawable), m_camera_pass(camera_pass),
          m_camera_pipeline(camera_pipeline), m_background_pass(background_pass),
          m_background_pipeline(background_pipeline)
    {}

    void preprocess(scene&) override {}

    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override
    {
        // The camera pass comes first because the blur and background passes sample its
        // attachment.
        encode_pass_begin(m_camera_pass, commands);
        // no_handler means there is no sampler to adjust. Otherwise the filter command has to
        // precede the draw it applies to.
        if (m_full_plane_sampler != ::zvl::fxr::no_handler)
            commands.push_back({::zvl::fxr::sampler_filter, m_camera_pipeline, m_full_plane_sampler,
                                m_full_plane_nearest ? 1u : 0u, 0});
        encode_draw(m_camera_pipeline, m_drawable, 0, commands);
        if (m_blur_encoder != nullptr)
            m_blur_encoder->encode_commands(scene, commands);
        if (m_background_pass_enabled) {
            encode_pass_begin(m_background_pass, commands);
            encode_draw(m_background_pipeline, m_drawable, 0, commands);
        }
    }

    fxr_resources_manager& resources() const noexcept { return m_resources_manager; }
    // The pointer is borrowed from the blur, which owns that encoder; null leaves the blur passes
    // out.
    void set_blur_encoder(render_commands_encoder* encoder) noexcept { m_blur_encoder = encoder; }
    // The camera program, the position of its sampler of the full-size
    // plane (no_handler: none) and whether that sampler reads the nearest
    // texel.
    void set_camera_program(std::uint32_t pipeline, std::uint32_t full_plane_sampler, bool nearest) noexcept
    {
        m_camera_pipeline = pipeline;
        m_full_plane_sampler = full_plane_sampler;
        m_full_plane_nearest = nearest;
    }
    void set_background_pass(bool enabled) noexcept { m_background_pass_enabled = enabled; }

private:
    std::uint32_t m_drawable;
    std::uint32_t m_camera_pass;
    std::uint32_t m_camera_pipeline;
    std::uint32_t m_background_pass;
    std::uint32_t m_background_pipeline;
    std::uint32_t m_full_plane_sampler = ::zvl::fxr::no_handler;
    bool m_full_plane_nearest = false;
    render_commands_encoder* m_blur_encoder = nullptr;
    bool m_background_pass_enabled = false;
};

camera_composer::camera_composer(const std::string& name, fxr_render_engine& engine, resource_context* context,
                                 video_player& player, const video_factory& make_video)
    : procedural_texture(name, &engine, context, interfaces::procedural_algorithm_type::camera_composer),
      m_blur(name + "_bg_blur", engine)
{
    for (std::size_t i = 0; i < m_planes.size(); ++i)
        m_planes[i] = std::make_shared<camera_texture>(name + k_planes[i].suffix, &engine);
    m_mask = make_segmentation_mask(name + "_bg_mask", interfaces::segmentation_mask_type::background, &engine);
    m_mesh = std::make_shared<mesh>(name + "_mesh", &engine, m_empty_context);
    m_camera_material = std::make_shared<camera_material>(name + "_camera_material", engine, true);
    m_camera_attachment = std::make_shared<attachment>(name + "_camera_attachment", &engine);
    m_camera_target =
        std::make_shared<render_target>(name + "_camera_RT", &engine, size_2d{}, size_2d{}, size_2d{}, 1.0f);
    // The texture takes its context by reference, so a null context is replaced by the composer's
    // own empty one.
    m_background_texture =
        std::make_shared<texture>(name + "_vbg_texture", &engine, context != nullptr ? *context : m_empty_context);
    // The factory receives the context as a pointer, null included; make_background_video answers
    // null with a video whose loads fail.
    m_video = make_video(name + "_vbg_video", engine, context, player);
    m_background_material = std::make_shared<vbg_material>(name + "_vbg_material", engine);
    m_background_attachment = std::make_shared<attachment>(name + "_vbg_attachment", &engine);
    m_background_target =
        std::make_shared<render_target>(name + "_vbg_RT", &engine, size_2d{}, size_2d{}, size_2d{}, 1.0f);

    // Each plane starts as a single zero texel, so samplers of planes that the camera's format
    // does not fill still have a texture. An RGBA camera, for example, leaves the y, u, v and uv
    // planes as they are here.
    for (std::size_t i = 0; i < m_planes.size(); ++i) {
        m_planes[i]->set_format(k_planes[i].format);
        texture_upload placeholder;
        placeholder.name = m_planes[i]->get_name();
        placeholder.width = 1;
        placeholder.height = 1;
        placeholder.format = static_cast<std::uint32_t>(k_planes[i].placeholder);
        placeholder.filtering = static_cast<std::int32_t>(interfaces::texture_filtering_mode::linear);
        placeholder.data = data_t::create_non_owning(k_zero_pixel, k_planes[i].placeholder_size);
        placeholder.charge = fxr::charge_kind::library;
        engine.update_texture(static_cast<std::uint32_t>(m_planes[i]->get_texture_handle()), placeholder);
    }

    m_mesh->set_data(builtin_meshes::full_screen_triangle(name + "_mesh", false));

    for (std::size_t i = 0; i < m_planes.size(); ++i)
        m_camera_material->add_image(k_plane_samplers[i], m_planes[i]);
    m_camera_material->add_image(k_mask_sampler, m_mask);
    // The variants are made from the camera material once its planes and mask are bound. Until
    // update first selects one, the material itself is drawn.
    m_camera_variants = std::make_unique<camera_pass_variants>(name + "_camera_material", engine, *m_camera_material);
    m_camera_draw = m_camera_material;

    m_camera_target->add_attachment(m_camera_attachment);
    // The camera attachment is bound to both the blur and the background pass now, so either can
    // be switched on later without touching its input.
    m_blur.set_source(m_camera_attachment);
    m_background_material->add_image("s_src_texture", m_camera_attachment);
    m_background_target->add_attachment(m_background_attachment);
    // Drawn only while a background image or video replaces the camera's.
    m_background_target->allocate_on_first_use();
    // The passes that put something behind the person read the mask too:
    // the camera pass keeps it out of its alpha in modes 2 and 3.
    m_background_material->add_image(k_mask_sampler, m_mask);
    m_blur.upscale_materials().back()->add_image(k_mask_sampler, m_mask);
}

camera_composer::~camera_composer() = default;

std::int64_t camera_composer::get_texture_handle() const
{
    // k_keep and k_transparent both show the camera pass directly. The handle changes with the
    // mode, so one fetched earlier goes stale after a switch; set_background_mode rebinds the
    // materials for that reason.
    switch (m_mode) {
    case k_replace:
        return m_background_attachment->get_texture_handle();
    case k_blur:
        return m_blur.output()->get_texture_handle();
    default:
        return m_camera_attachment->get_texture_handle();
    }
}

std::shared_ptr<interfaces::camera_composer> camera_composer::as_camera_composer()
{
    return std::static_pointer_cast<camera_composer>(shared_from_this());
}

void camera_composer::update(const frame_data& frame)
{
    // The render engine draws a composer only while a material samples it
    // or its passes end the frame: otherwise the uploads would be for
    // nothing. A material that starts sampling it finds it updated from
    // that frame on.
    if (!sampled() && !drawn())
        return;
    // A frame without a camera picture changes nothing, and the video is not advanced either.
    const full_image_t* camera = frame.find_event<full_image_t>();
    if (camera == nullptr)
        return;
    // An RGBA picture fills one plane. Otherwise y is filled, together with u and v for i420, or
    // with the interleaved uv plane for other layouts.
    if (std::holds_alternative<bpc8_image_t>(camera->image)) {
        m_planes[rgba_plane]->update(frame);
    } else {
        m_planes[y_plane]->update(frame);
        const auto* yuv = std::get_if<yuv_image_t>(&camera->image);
        if (yuv != nullptr && yuv->get_yuv_format().format == yuv_layout::i420) {
            m_planes[u_plane]->update(frame);
            m_planes[v_plane]->update(frame);
        } else {
            m_planes[uv_plane]->update(frame);
        }
    }
    // The material is updated before the program is chosen, because the choice reads its alpha and
    // its one-to-one state.
    m_camera_material->update(frame);
    select_camera_program(*camera);
    // In k_keep no background is drawn behind the person, so the mask gets a placeholder instead
    // of the frame's data.
    if (m_mode != k_keep)
        m_mask->update(frame);
    else
        m_mask->upload_placeholder();
    // This call can reach the failure listener, which clears m_video_pending, so the flag is
    // tested afterwards. An awaited video is shown as soon as a frame has reached its texture.
    m_video->update(frame);
    if (m_video_pending && m_video->has_image())
        apply_background_video();
}

void camera_composer::select_camera_program(const full_image_t& camera)
{
    // The choice depends on the picture's layout and the camera alpha, both of which can change
    // between frames, so it is made at each update. When select returns null, the general camera
    // material is drawn.
    const std::shared_ptr<camera_material>& variant =
        m_camera_variants->select(camera_material::layout_of(camera), m_camera_material->camera_alpha());
    m_camera_draw = variant != nullptr ? variant : m_camera_material;
    // A picture drawn texel for texel reads its full-size plane at texel
    // centres, where the nearest texel is what filtering gives at a fraction
    // of the cost on software rasterisers.
    const char* full_plane =
        std::holds_alternative<bpc8_image_t>(camera.image) ? k_full_plane_samplers[1] : k_full_plane_samplers[0];
    // The position belongs to the program just chosen and may differ in another, so it is looked
    // up again with each choice.
    m_full_plane_sampler = m_camera_draw->sampler_position(full_plane).value_or(::zvl::fxr::no_handler);
    m_full_plane_nearest = m_camera_material->one_to_one();
    // Without an encoder the values wait in the members, and get_commands_encoder passes them on
    // when it creates one.
    if (m_encoder)
        m_encoder->set_camera_program(static_cast<std::uint32_t>(m_camera_draw->pipeline_handle()),
                                      m_full_plane_sampler, m_full_plane_nearest);
}

render_commands_encoder* camera_composer::get_commands_encoder(fxr_resources_manager& resources)
{
    // Later calls return the first encoder and ignore the resources they are given.
    if (m_encoder)
        return m_encoder.get();
    const mesh_view& mesh = resources.get_mesh(static_cast<std::uint64_t>(m_mesh->render_handle()));
    // The one triangle serves both the camera and the background pass; at(0) throws if the mesh
    // has no drawable.
    m_encoder = std::make_unique<commands_encoder>(
        resources, mesh.drawables.at(0),
        resources.get_pass(static_cast<std::uint64_t>(m_camera_target->pass_handle())).pass,
        static_cast<std::uint32_t>(m_camera_draw->pipeline_handle()),
        resources.get_pass(static_cast<std::uint64_t>(m_background_target->pass_handle())).pass,
        static_cast<std::uint32_t>(m_background_material->pipeline_handle()));
    m_encoder->set_camera_program(static_cast<std::uint32_t>(m_camera_draw->pipeline_handle()), m_full_plane_sampler,
                                  m_full_plane_nearest);
    // The mode may have been set while there was no encoder to adjust, so the current one is
    // applied here.
    if (m_mode == k_blur)
        m_encoder->set_blur_encoder(m_blur.get_or_create_encoder(resources));
    m_encoder->set_background_pass(m_mode == k_replace);
    return m_encoder.get();
}

void camera_composer::set_background_mode(std::int32_t new_mode)
{
    // This comes before the early return, so asking for the current mode also gives up an awaited
    // video and the settings held for it. A caller that needs m_pending has to read it first.
    m_video_pending = false;
    m_pending = {};
    if (new_mode == m_mode)
        return;
    // The old mode's passes are switched off before the new mode's are switched on. k_keep and
    // k_transparent need neither, as they show the camera pass itself.
    if (m_encoder) {
        if (m_mode == k_replace)
            m_encoder->set_background_pass(false);
        if (m_mode == k_blur)
            m_encoder->set_blur_encoder(nullptr);
        if (new_mode == k_replace)
            m_encoder->set_background_pass(true);
        if (new_mode == k_blur)
            m_encoder->set_blur_encoder(m_blur.get_or_create_encoder(m_encoder->resources()));
    }
    // An alpha set for k_transparent must not carry over into another mode.
    if (new_mode != k_transparent)
        m_camera_material->set_camera_alpha(1.0f);
    // The mode is stored before the materials are rebound, because get_texture_handle picks the
    // attachment by m_mode.
    m_mode = new_mode;

    // Materials bind a texture handle, not the image: each one sampling the
    // composer takes the new output under the sampler it uses.
    const std::vector<material*> users = this->users();
    const interfaces::image* self = this;
    // The users, samplers and images are local copies, so a rebind inside the loop cannot
    // invalidate what it walks over.
    for (material* user : users) {
        const std::vector<std::string> samplers = user->get_samplers();
        const std::vector<std::shared_ptr<interfaces::image>> images = user->get_images();
        for (std::size_t i = 0; i < images.size() && i < samplers.size(); ++i) {
            if (images[i].get() == self) {
                user->add_image(samplers[i], as_image());
                break;
            }
        }
    }
}

void camera_composer::enable_blur(bool enable)
{
    // Disabling acts only in k_blur, so it leaves a replaced or transparent background and an
    // awaited video alone. Enabling gives an awaited video up.
    if (enable)
        set_background_mode(k_blur);
    else if (m_mode == k_blur)
        set_background_mode(k_keep);
}

void camera_composer::set_blur_radius(std::int32_t radius)
{
    // Radius 0 turns a running blur off but keeps its level count, so enable_blur(true) brings
    // back the same strength. In the other modes it stores one level.
    if (radius == 0) {
        if (m_mode == k_blur) {
            set_background_mode(k_keep);
            return;
        }
        m_blur.set_level_count(1);
    } else {
        // Radii 1 to 3 are taken as the level count; others, such as 7 or -2, give the maximum of
        // four. The mode is left as it is, so this alone does not start the blur.
        m_blur.set_level_count(radius >= 1 && radius <= 3 ? radius : background_blur::k_max_levels);
    }
    m_blur.rewire();
}

void camera_composer::apply_image()
{
    // The sampler may still hold a video or an older picture, so the texture is bound each time
    // together with its size. The mode change at the end also gives up an awaited video.
    m_background_material->add_image(k_bg_sampler, m_background_texture);
    m_background_material->set_background_size(static_cast<float>(m_background_texture->get_width()),
                                               static_cast<float>(m_background_texture->get_height()));
    set_background_mode(k_replace);
}

std::shared_ptr<video_loading_listener> camera_composer::make_listener(bool autoplay, bool loop)
{
    // lock() gives null instead of throwing when no shared_ptr owns the composer. The listener
    // then cannot remove the background, and follow_video_load does so itself.
    return std::make_shared<video_loading_result_listener_impl>(
        m_video, std::static_pointer_cast<camera_composer>(weak_from_this().lock()), autoplay, loop);
}

bool camera_composer::follow_video_load(const std::shared_ptr<video_loading_listener>& listener)
{
    // An outcome such as a refused file is known as soon as load returns. Taking it here keeps the
    // video from reporting it at its next update, so the listener is called directly below.
    const std::optional<bool> known = m_video->take_loading_result();
    if (!known) {
        // From here on the setters fill m_pending, and update shows the video once it has a frame.
        // The true returned says only that the load is under way.
        m_video_pending = true;
        return true;
    }
    m_video_pending = false;
    listener->on_loading_result(*known);
    // A video without frames is not shown. The listener has removed the
    // background already unless nothing owns the composer.
    if (!*known) {
        set_background_mode(k_keep);
        return false;
    }
    // The listener has already asked for a frame, so the background is shown at once.
    apply_background_video();
    return true;
}

bool camera_composer::set_background_image(const std::string& path, bool autoplay, bool loop)
{
    // An empty path is the way to remove the background, and the failure listener uses it too.
    if (path.empty()) {
        set_background_mode(k_keep);
        return false;
    }
    const std::string extension = lower_extension(path);
    if (contains(k_image_extensions, extension)) {
        try {
            // Loading comes before the mode change, so a new picture is shown only once it is in
            // the texture. A std::exception is logged and turned into false.
            m_background_texture->load(path);
        } catch (const std::exception& e) {
            log_error(k_tag, k_failed_to_load, path.c_str(), e.what());
            set_background_mode(k_keep);
            return false;
        }
        apply_image();
        return true;
    }
    if (contains(k_video_extensions, extension)) {
        auto listener = make_listener(autoplay, loop);
        m_video->load(path, listener);
        return follow_video_load(listener);
    }
    // The background is removed before raise throws, so an unknown extension does not leave the
    // former one showing.
    set_background_mode(k_keep);
    raise<std::runtime_error>(errors::k_source, errors::k_unknown_background_line, errors::k_unknown_background);
}

void camera_composer::set_background_image_by_fd(std::int32_t fd)
{
    // There is no return value to report a failure with, so the exception goes on to the caller
    // once the background is removed.
    try {
        m_background_texture->load_by_fd(fd);
    } catch (...) {
        set_background_mode(k_keep);
        throw;
    }
    apply_image();
}

void camera_composer::set_background_video_by_fd(std::int32_t fd, bool autoplay, bool loop)
{
    // Each way out settles this flag: the catch block clears it through set_background_mode, and
    // follow_video_load sets it from the outcome.
    m_video_pending = true;
    auto listener = make_listener(autoplay, loop);
    try {
        m_video->load_by_fd(fd, listener);
    } catch (...) {
        set_background_mode(k_keep);
        throw;
    }
    follow_video_load(listener);
}

void camera_composer::apply_background_video()
{
    m_background_material->add_image(k_bg_sampler, m_video->as_image());
    const auto [width, height] = m_video->frame_size();
    m_background_material->set_background_size(static_cast<float>(width), static_cast<float>(height));
    // Only values set while the video was awaited are present; for the others the material keeps
    // what it had.
    if (m_pending.transparency)
        m_background_material->set_transparency_factor(*m_pending.transparency);
    if (m_pending.rotation)
        m_background_material->set_rotation(*m_pending.rotation);
    if (m_pending.scale)
        m_background_material->set_scale(m_pending.scale->first, m_pending.scale->second);
    if (m_pending.content_mode)
        m_background_material->set_content_mode(static_cast<float>(*m_pending.content_mode));
    if (m_pending.clear_color) {
        const auto& c = *m_pending.clear_color;
        m_background_material->set_clear_color({c[0], c[1], c[2], c[3]});
        m_background_material->set_use_clear_color(true);
    }
    if (m_pending.filter)
        m_background_material->set_guided_filter(*m_pending.filter);
    // This has to come last, because it empties m_pending.
    set_background_mode(k_replace);
}

void camera_composer::set_background_color(float r, float g, float b, float a)
{
    // The colour becomes a 1x1 texture drawn by the same pass as a picture: (1, 0, 0, 1) gives the
    // bytes 255, 0, 0, 255. The array is only borrowed by the upload data and ends with this call.
    const std::uint8_t pixel[4] = {channel_byte(r), channel_byte(g), channel_byte(b), channel_byte(a)};
    m_background_texture->upload_pixels(data_t::create_non_owning(pixel, sizeof pixel), 1, 1, pixel_format_type::rgba8);
    m_background_material->set_background_size(1.0f, 1.0f);
    // Settings left by a former picture or video are reset. They are written directly even while a
    // video is awaited, because the mode change below gives that video up.
    m_background_material->set_rotation(0.0f);
    m_background_material->set_scale(1.0f, 1.0f);
    m_background_material->set_content_mode(0.0f);
    m_background_material->set_transparency_factor(1.0f);
    m_background_material->add_image(k_bg_sampler, m_background_texture);
    set_background_mode(k_replace);
}

void camera_composer::set_clear_color(float r, float g, float b, float a)
{
    // While a video is awaited the former background may still be on screen, so the value is held
    // back and applied together with the video. The setters below follow the same rule.
    if (m_video_pending) {
        m_pending.clear_color = std::array<float, 4>{r, g, b, a};
        return;
    }
    m_background_material->set_use_clear_color(true);
    m_background_material->set_clear_color({r, g, b, a});
}

void camera_composer::set_bg_transparency_factor(float factor)
{
    if (m_video_pending) {
        m_pending.transparency = factor;
        return;
    }
    // Below k_blur the factor acts through the camera's alpha: 0.25 gives an alpha of 0.75 and
    // k_transparent, while exactly 1 selects k_keep.
    if (m_mode < k_blur) {
        m_camera_material->set_camera_alpha(1.0f - factor);
        set_background_mode(factor != 1.0f ? k_transparent : k_keep);
        // Mode 0 shows the camera opaque, also when it was the mode already
        // and the mode change above left the alpha alone.
        if (m_mode == k_keep)
            m_camera_material->set_camera_alpha(1.0f);
    }
    // The background material takes the factor in every mode, so a picture shown later is drawn
    // with it.
    m_background_material->set_transparency_factor(factor);
}

void camera_composer::set_rotation(float rotation)
{
    if (m_video_pending) {
        m_pending.rotation = rotation;
        return;
    }
    m_background_material->set_rotation(rotation);
}

void camera_composer::set_scale(float x, float y)
{
    if (m_video_pending) {
        m_pending.scale = std::pair{x, y};
        return;
    }
    m_background_material->set_scale(x, y);
}

void camera_composer::set_content_mode(std::int32_t content_mode)
{
    if (m_video_pending) {
        m_pending.content_mode = content_mode;
        return;
    }
    m_background_material->set_content_mode(static_cast<float>(content_mode));
}

void camera_composer::enable_filter(bool enable)
{
    if (m_video_pending) {
        m_pending.filter = enable;
        return;
    }
    m_background_material->set_guided_filter(enable);
}

// This is the still-picture texture whichever background is shown; set_background_color writes its
// single pixel into it too.
std::shared_ptr<interfaces::image> camera_composer::get_background_image() { return m_background_texture; }

// The result is null when the composer was made without a resource context and holds the video
// whose loads fail.
std::shared_ptr<interfaces::video> camera_composer::get_background_video() { return m_video->as_video(); }

} // namespace zvl::assets

namespace zvl {

std::optional<bool> composer_holds_background(interfaces::camera_composer& composer)
{
    // Another implementation of the interface cannot be asked, so the answer is then empty and not
    // false.
    auto* own = dynamic_cast<assets::camera_composer*>(&composer);
    if (own == nullptr)
        return std::nullopt;
    // An awaited video already counts, although the mode has not changed yet. The transparent and
    // blurred modes count as well.
    return own->background_mode() != assets::camera_composer::k_keep || own->video_pending();
}

} // namespace zvl
