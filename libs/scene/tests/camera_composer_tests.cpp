/*
 * Checks how a camera composer turns camera frames and a chosen background into textures, draw
 * commands and sampler bindings. Frames enter through update, which fills the plane textures and
 * picks the camera program; setters move the composer between modes, numbered 0 for the plain
 * camera, 1 for a see-through camera, 2 for blur and 3 for a picture, colour or video. The mode
 * decides which attachment the composer offers as its texture and which passes its encoder emits.
 * The fixture tests read those results from the engine's resources and the recording GPU, with a
 * fake video standing in where load timing matters. The closing scene tests check which composers
 * a whole frame draws and updates.
 */
#include "builtin_assets_support.hpp"
#include "scene_test_support.hpp"
#include "thrown_text.hpp"
#include "video_test_support.hpp"

#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/images/camera_texture.hpp>
#include <zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp>
#include <zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/materials/camera_material.hpp>
#include <zvl/scene/internal/assets/materials/vbg_material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/procedural_textures_commands_encoder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using namespace zvl;
using assets::camera_composer;
using interfaces::vec4;
using test::camera_frames;
using bytes = std::vector<std::uint8_t>;

// A missing parameter is recorded as a failure and answered with a zero vector, so the test
// carries on to its other checks instead of dereferencing null.
vec4 value_of(const interfaces::material& material, const std::string& name)
{
    auto found = material.find_parameter(name);
    EXPECT_NE(found, nullptr) << name;
    return found ? found->get_vector4() : vec4{};
}

// Collects the log while it lives.
class log_records {
public:
    // The callback captures this, so the object has to stay at one address and remain alive for as
    // long as the sink is registered.
    log_records()
        : m_sink(std::make_shared<log_sink>([this](severity_level level, const char*, const char* line) {
              // A log line may come from a thread other than the test's, so writers and has() take
              // the same lock.
              std::lock_guard lock(m_mutex);
              m_lines.push_back({level, line});
          }))
    {
        log_core::get()->add_sink(m_sink);
    }
    // Unregistering comes before the members are destroyed; a record arriving later would
    // otherwise reach a dead mutex and vector through the captured pointer.
    ~log_records() { log_core::get()->remove_sink(m_sink); }

    // Whether a record of that level holds the text.
    bool has(severity_level level, const std::string& text) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [l, line] : m_lines)
            if (l == level && line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // Mutable because has() is const and still has to lock.
    mutable std::mutex m_mutex;
    std::vector<std::pair<severity_level, std::string>> m_lines;
    std::shared_ptr<log_sink> m_sink;
};

// A background video driven by the test.
class fake_video final : public assets::background_video {
public:
    // The picture exists from construction, whether or not anything was loaded; has_image() alone
    // tells the composer when it may be shown.
    explicit fake_video(fxr_render_engine& engine) : picture(std::make_shared<test::plain_image>(&engine, true)) {}

    std::shared_ptr<interfaces::image> as_image() override { return picture; }
    std::shared_ptr<interfaces::video> as_video() override { return nullptr; }
    // Records what was asked for and keeps the listener, so that a test can deliver the outcome
    // later by hand. With immediate empty the load stays undecided; with true or false the outcome
    // can be taken as soon as this returns.
    void load(const std::string& path, std::shared_ptr<assets::video_loading_listener> l) override
    {
        loaded = path;
        listener = std::move(l);
        result = immediate;
    }
    // A negative descriptor throws before anything is recorded. Any other goes through load with
    // its number as the path, so descriptor 7 shows up as loaded == "7".
    void load_by_fd(int fd, std::shared_ptr<assets::video_loading_listener> l) override
    {
        if (fd < 0)
            throw std::runtime_error("bad descriptor");
        load(std::to_string(fd), std::move(l));
    }
    // An outcome is handed out once: the exchange leaves nullopt behind, and later calls report
    // nothing new until another load stores a result.
    std::optional<bool> take_loading_result() override { return std::exchange(result, std::nullopt); }
    void update(const frame_data&) override {}
    // Tests flip ready to imitate the arrival of the first decoded frame, separately from the
    // load's outcome.
    bool has_image() const override { return ready; }
    // A fixed size that tests can recognise when it turns up as 640, 360 in vbg_tex_size_a.
    std::pair<std::int32_t, std::int32_t> frame_size() const override { return {640, 360}; }
    // The playback calls are logged in the order they come, so a test can compare the whole
    // sequence and not just the final state.
    void set_looped(bool value) override { calls.push_back(value ? "looped" : "not looped"); }
    void play() override { calls.push_back("play"); }
    void decode_next_frame() override { calls.push_back("decode"); }

    std::shared_ptr<test::plain_image> picture;
    // Set this before the load that should see it; an empty value means the outcome comes later,
    // through the listener or not at all.
    std::optional<bool> immediate; // what the next load knows at once
    std::optional<bool> result;
    std::shared_ptr<assets::video_loading_listener> listener;
    std::string loaded;
    bool ready = false;
    std::vector<std::string> calls;
};

// Gives the tests composers made either by the asset manager or directly around a fake video,
// together with helpers that translate asset handles into the pool textures, passes and drawables
// which the engine's commands refer to.
class camera_composer_test : public test::builtin_assets_fixture {
protected:
    // Goes through the manager as an effect would, so names are shared: asking twice for one name
    // gives the same composer. The result is null if the manager's image is not a camera composer.
    std::shared_ptr<camera_composer> from_manager(const std::string& name = "camera")
    {
        auto made = manager.create_procedural_texture(name, interfaces::procedural_algorithm_type::camera_composer);
        return std::dynamic_pointer_cast<camera_composer>(made);
    }

    // A composer whose background video is the test's.
    std::shared_ptr<camera_composer> with_fake_video()
    {
        // The factory argument replaces the creation of the real video, so the player reference is
        // passed along without being used. The factory stores the fake in the fixture's video
        // member during construction, which lets tests configure it before the first load.
        return std::make_shared<camera_composer>(
            "camera", r.engine, &context, test::unreached_reference<video_player>(),
            [this](const std::string&, fxr_render_engine& engine, resource_context*, video_player&) {
                video = std::make_shared<fake_video>(engine);
                return video;
            });
    }

    // Reads the stored contents through the image's current handle, so the answer follows the
    // image if an upload gave it another texture.
    bytes texture_bytes(const assets::image& image)
    {
        return textures().pool().get(static_cast<std::uint32_t>(image.get_texture_handle())).data;
    }
    // Wraps raw pixels in the KTX form in which the pool keeps texture data, so expected and
    // stored contents can be compared as whole byte strings.
    static bytes ktx(interfaces::pixel_format_type format, std::uint32_t w, std::uint32_t h, const bytes& pixels)
    {
        return convert_to_ktx({static_cast<std::uint32_t>(format), w, h, 1, 1, 1, 1}, pixels.data(), pixels.size());
    }

    ::zvl::fxr::render_commands encode(camera_composer& composer)
    {
        ::zvl::fxr::render_commands commands;
        // The commands go into a fresh list on each call, so the result holds what this one
        // composer emits and nothing left from an earlier encoding.
        composer.get_commands_encoder(r.engine.get_assets_builder().get_resources_manager())
            ->encode_commands(test::empty_scene(), commands);
        return commands;
    }
    // The pipeline of the first draw the composer encodes.
    std::uint32_t first_draw_pipeline(camera_composer& composer)
    {
        // The camera pass comes first in every mode, so the first draw is the camera's and its
        // field a names the pipeline. A list without draws gives no_handler.
        for (const auto& command : encode(composer))
            if (command.type == ::zvl::fxr::draw)
                return command.a;
        return ::zvl::fxr::no_handler;
    }
    std::uint32_t pass_of(const assets::render_target& target)
    {
        // A render target only holds a handle into the resources manager; begin_pass commands
        // carry the pass number found behind it.
        return r.engine.get_assets_builder()
            .get_resources_manager()
            .get_pass(static_cast<std::uint64_t>(target.pass_handle()))
            .pass;
    }
    std::uint32_t drawable_of(const assets::mesh& mesh);

    // Shared with the composer that the factory built it for. A test that wants the video gone has
    // to release this pointer as well as the composer.
    std::shared_ptr<fake_video> video;
};

// Takes the mesh's first drawable, and throws if the mesh has none.
std::uint32_t camera_composer_test::drawable_of(const assets::mesh& mesh)
{
    return r.engine.get_assets_builder()
        .get_resources_manager()
        .get_mesh(static_cast<std::uint64_t>(mesh.render_handle()))
        .drawables.at(0);
}

// Nothing but the base: another algorithm, for the cast.
class other_algorithm final : public assets::procedural_texture {
public:
    // Claims the camera composer algorithm while being a different class, so a cast that trusted
    // the algorithm value instead of the object's real type would be caught.
    explicit other_algorithm(fxr_render_engine& engine)
        : procedural_texture("other", &engine, nullptr, interfaces::procedural_algorithm_type::camera_composer)
    {}
    render_commands_encoder* get_commands_encoder(fxr_resources_manager&) override { return nullptr; }
};

// Sources form a chain from texture to texture, and following a loop would not end. Each refused
// call must also leave the source that was set before in place.
TEST_F(camera_composer_test, a_source_chain_that_leads_back_to_the_texture_is_refused)
{
    auto first = manager.create_procedural_texture("first", interfaces::procedural_algorithm_type::camera_composer);
    auto second = manager.create_procedural_texture("second", interfaces::procedural_algorithm_type::camera_composer);
    auto texture = manager.create_image("texture", interfaces::image_type::texture);
    // A chain ending in an ordinary image is sound.
    second->as_procedural_texture()->set_src_image(texture);
    // The chain is now first, second, texture, which sets up both loops tried below.
    first->as_procedural_texture()->set_src_image(second);

    // The shortest loop is a texture that takes itself as its source.
    EXPECT_THROW(first->as_procedural_texture()->set_src_image(first), std::invalid_argument);
    EXPECT_EQ(first->as_procedural_texture()->get_src_image(), second);
    // The longer loop: second would read first, which already reads second. The message names the
    // texture being changed and then the rejected source.
    EXPECT_EQ(test::thrown_text<std::invalid_argument>([&] { second->as_procedural_texture()->set_src_image(first); }),
              "Procedural texture second cannot take first as its source: the sources would form a cycle");
    EXPECT_EQ(second->as_procedural_texture()->get_src_image(), texture);
    // Null is a valid argument and simply detaches the source.
    second->as_procedural_texture()->set_src_image(nullptr);
    EXPECT_EQ(second->as_procedural_texture()->get_src_image(), nullptr);
}

TEST_F(camera_composer_test, procedural_textures_are_made_by_algorithm_and_cast)
{
    auto made = manager.create_procedural_texture("camera", interfaces::procedural_algorithm_type::camera_composer);
    EXPECT_EQ(made->get_type(), interfaces::image_type::procedural_texture);
    auto procedural = made->as_procedural_texture();
    EXPECT_EQ(procedural->get_algorithm_type(), interfaces::procedural_algorithm_type::camera_composer);
    EXPECT_EQ(procedural->as_image(), made);
    // The two sides are pointers to different interfaces, so both are cast to the concrete class
    // before their addresses are compared.
    EXPECT_EQ(dynamic_cast<camera_composer*>(procedural->as_camera_composer().get()),
              dynamic_cast<camera_composer*>(made.get()));
    EXPECT_EQ(procedural->get_src_image(), nullptr);
    auto source = manager.create_image("src", interfaces::image_type::texture);
    procedural->set_src_image(source);
    EXPECT_EQ(procedural->get_src_image(), source);
    // A texture that was given no order key sorts before those with any larger key, as it starts
    // at the smallest 64-bit value.
    EXPECT_EQ(dynamic_cast<assets::procedural_texture&>(*made).order_key(), std::numeric_limits<std::int64_t>::min());

    // The value 1 matches no supported algorithm. The refusal has to come before registration, so
    // the name must still be unknown to the manager afterwards.
    const std::string bad = test::thrown_text<std::runtime_error>(
        [&] { manager.create_procedural_texture("bad", static_cast<interfaces::procedural_algorithm_type>(1)); });
    EXPECT_EQ(bad, "At libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor:17. "
                   "Bad procedural texture algorithm type.");
    EXPECT_EQ(manager.find_image("bad"), nullptr);

    auto other = std::make_shared<other_algorithm>(r.engine);
    EXPECT_TRUE(test::thrown_text<std::runtime_error>([&] {
                    other->as_camera_composer();
                }).ends_with("bad procedural texture cast"));
    // An object on the stack has no owning shared_ptr, so as_image() cannot hand out a shared
    // reference and throws instead of returning a dangling one.
    other_algorithm unowned(r.engine);
    EXPECT_THROW(unowned.as_image(), std::bad_weak_ptr);
}

// Each composer holds camera-sized targets and a dozen programs: the
// seventeenth is refused before anything of it is made, and a name taken
// gives its composer without counting again.
TEST_F(camera_composer_test, an_effect_makes_at_most_16_camera_composers)
{
    std::vector<std::shared_ptr<camera_composer>> made;
    // Fills the limit exactly, with the names camera0 to camera15. The assertion stops at the
    // first null, since later lines index into the vector.
    for (int i = 0; i < 16; ++i) {
        made.push_back(from_manager("camera" + std::to_string(i)));
        ASSERT_NE(made.back(), nullptr) << i;
    }
    // Asked for while the limit is already reached, so this passes only if the lookup by name
    // comes before the count.
    EXPECT_EQ(from_manager("camera3"), made[3]);
    EXPECT_EQ(test::thrown_text<std::runtime_error>([&] { from_manager("camera16"); }),
              "At libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor:24. "
              "More than 16 camera composers in the effect: camera16");
    EXPECT_EQ(manager.find_image("camera16"), nullptr);
    // Sixteen images remain: neither the repeated name nor the refused one added an entry.
    EXPECT_EQ(manager.images().size(), 16u);
}

TEST_F(camera_composer_test, a_fresh_composer_shows_the_camera_pass_over_zero_placeholders)
{
    auto composer = from_manager();
    EXPECT_EQ(composer->background_mode(), 0);
    // In mode 0 the composer's own texture is the camera attachment itself, with no extra pass
    // between them.
    EXPECT_EQ(composer->get_texture_handle(), composer->camera_attachment()->get_texture_handle());
    const interfaces::pixel_format_type formats[] = {
        interfaces::pixel_format_type::r8, interfaces::pixel_format_type::r8, interfaces::pixel_format_type::r8,
        interfaces::pixel_format_type::rg8, interfaces::pixel_format_type::rgba8};
    // Bytes per pixel, matching the formats above: one for each of Y, U and V, two for UV and four
    // for RGBA. Every placeholder is a single pixel, so this is also its whole size.
    const std::uint32_t sizes[] = {1, 1, 1, 2, 4};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(texture_bytes(*composer->planes()[i]), ktx(formats[i], 1, 1, bytes(sizes[i], 0))) << i;
    EXPECT_EQ(composer->camera_pass_material()->get_samplers(),
              (std::vector<std::string>{"tex_y", "tex_u", "tex_v", "tex_uv", "tex_rgb", "tex_bg_mask"}));
    EXPECT_EQ(composer->planes()[3]->get_name(), "camera_uv_texture");
    EXPECT_EQ(composer->blur().downscale_materials()[0]->get_name(), "camera_bg_blur_bg_blur_donwscale_0");
}

TEST_F(camera_composer_test, each_frame_uploads_only_the_planes_of_its_layout)
{
    struct layout_case {
        const char* name;
        full_image_t image;
        std::vector<bool> updated; // Y, U, V, UV, RGBA
    };
    // For a 2x2 picture, NV12 has 4 luma bytes and one UV pair, I420 has 4 luma bytes and one byte
    // each of U and V, and RGBA has 2 * 2 * 4 = 16 bytes. The value 9 differs from the zero
    // placeholders, so an upload is visible.
    layout_case cases[] = {
        {"nv12", camera_frames::nv12(2, 2, bytes(4, 9), bytes(2, 9)), {true, false, false, true, false}},
        {"i420", camera_frames::i420(2, 2, bytes(4, 9), bytes(1, 9), bytes(1, 9)), {true, true, true, false, false}},
        {"rgba",
         camera_frames::bpc8(2, 2, pixel_buffer_format::bpc8_rgba, bytes(16, 9)),
         {false, false, false, false, true}},
    };
    // A new composer per layout starts with untouched placeholders, so any plane that differs
    // afterwards was written by this one frame.
    for (auto& c : cases) {
        auto composer = from_manager(c.name);
        std::vector<bytes> before;
        for (const auto& plane : composer->planes())
            before.push_back(texture_bytes(*plane));
        // The image is moved into the frame, so the case's image must not be used again after this
        // line.
        composer->update(camera_frames::frame_of(std::move(c.image)));
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(texture_bytes(*composer->planes()[i]) != before[i], c.updated[i]) << c.name << " plane " << i;
    }
    // A frame without a camera image must leave the camera parameters as they were, rather than
    // reset them.
    auto composer = from_manager("empty");
    const vec4 rgba_camera = value_of(*composer->camera_pass_material(), "zvl_rgba_camera");
    composer->update(frame_data{});
    EXPECT_EQ(value_of(*composer->camera_pass_material(), "zvl_rgba_camera"), rgba_camera);
}

TEST_F(camera_composer_test, blur_switches_and_levels)
{
    auto composer = from_manager();
    composer->enable_blur(true);
    EXPECT_EQ(composer->background_mode(), 2);
    EXPECT_EQ(composer->get_texture_handle(), composer->blur().output()->get_texture_handle());
    composer->set_blur_radius(2);
    // During a blur, radius 0 means switching it off: the mode falls to 0 while the level count
    // keeps its last value, 2.
    composer->set_blur_radius(0);
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_EQ(composer->blur().level_count(), 2);
    // Outside a blur, 0 asks for one level.
    composer->set_blur_radius(0);
    EXPECT_EQ(composer->blur().level_count(), 1);
    // Radii outside 1 to 4 end at four levels, whether too large or negative. Going back to 1
    // before each value proves that the call itself set the 4 and did not inherit it from the
    // round before.
    for (int radius : {7, -1, 4}) {
        composer->set_blur_radius(1);
        composer->set_blur_radius(radius);
        EXPECT_EQ(composer->blur().level_count(), 4) << radius;
    }
    // Setting a colour leaves the blur for mode 3. Disabling blur then has nothing to switch off
    // and must not take the colour away.
    composer->set_background_color(0, 0, 0, 1);
    composer->enable_blur(false);
    EXPECT_EQ(composer->background_mode(), 3);
    // Enabling blur replaces the colour background for good: switching it off leads to the plain
    // camera in mode 0, not back to mode 3.
    composer->enable_blur(true);
    composer->enable_blur(false);
    EXPECT_EQ(composer->background_mode(), 0);
}

TEST_F(camera_composer_test, blur_levels_wire_the_upscale_passes)
{
    auto composer = from_manager();
    assets::background_blur& blur = composer->blur();
    // Collects the first image of every upscale pass, which is the picture that pass enlarges. The
    // lambda reads the materials afresh on each call, so it sees rewiring.
    auto inputs = [&] {
        std::vector<std::shared_ptr<interfaces::image>> bound;
        for (const auto& pass : blur.upscale_materials())
            bound.push_back(pass->get_images().at(0));
        return bound;
    };
    // With the four levels of a new composer, the first upscale pass reads the last downscale
    // result and the last one reads the upscale pass before it.
    const auto constructed = inputs();
    EXPECT_EQ(constructed[0], blur.downscale_attachments()[3]);
    EXPECT_EQ(constructed[3], blur.upscale_attachments()[2]);
    EXPECT_EQ(blur.upscale_materials()[3]->get_samplers(),
              (std::vector<std::string>{"s_upscale_tex", "s_src_tex", "tex_bg_mask"}));
    EXPECT_EQ(blur.upscale_materials()[3]->get_images()[1], composer->camera_attachment());

    // With N levels, upscale pass 4 - N reads downscale result N - 1. One level makes pass 3 read
    // result 0, and two levels make pass 2 read result 1; the earlier upscale passes are left out.
    composer->set_blur_radius(1);
    EXPECT_EQ(inputs()[3], blur.downscale_attachments()[0]);
    composer->set_blur_radius(2);
    EXPECT_EQ(inputs()[2], blur.downscale_attachments()[1]);
    // Going back to four levels has to undo each shortcut made for fewer levels, so the whole list
    // must equal the one taken at construction.
    composer->set_blur_radius(4);
    EXPECT_EQ(inputs(), constructed);
}

// Only the camera pass is drawn in every mode: the blur passes and the
// background pass get their storage when a mode first draws them.
TEST_F(camera_composer_test, only_the_camera_pass_is_allocated_with_the_effect)
{
    auto composer = from_manager();
    const auto& passes = r.engine.get_assets_builder().get_resources().passes;
    // Looks the target's pass up in the builder's resources on every call, where the flag says
    // whether its storage waits for the first use.
    const auto waits = [&](const assets::render_target& target) {
        return passes.at(pass_of(target)).allocated_on_first_use_;
    };
    EXPECT_FALSE(waits(*composer->camera_target()));
    EXPECT_TRUE(waits(*composer->background_target()));
    const assets::background_blur& blur = composer->blur();
    for (const auto& targets : {blur.downscale_targets(), blur.upscale_targets()})
        for (const auto& target : targets)
            EXPECT_TRUE(waits(*target));
}

TEST_F(camera_composer_test, encoder_follows_the_mode)
{
    auto composer = from_manager();
    r.build();
    ASSERT_TRUE(r.engine.is_built());
    const std::uint32_t drawable = drawable_of(*composer->blur().full_screen_mesh());
    // Each pass of the composer is two commands: begin_pass with the target's pass, then one draw
    // with the material's pipeline. The expected lists below are put together from such pairs.
    auto pass_and_draw = [&](const assets::render_target& target, const assets::material& material) {
        return ::zvl::fxr::render_commands{
            {::zvl::fxr::begin_pass, 0, pass_of(target), 0xFFFFFFFFu, 0},
            {::zvl::fxr::draw, static_cast<std::uint32_t>(material.pipeline_handle()), drawable, 0, 0}};
    };
    auto camera_pass = [&] {
        auto commands = pass_and_draw(*composer->camera_target(), *composer->camera_pass_material());
        return commands;
    };
    // The composer's own mesh and the blur's are two full-screen triangles
    // with one drawable each; compare passes and pipelines only.
    auto shape = [](::zvl::fxr::render_commands commands) {
        // Field b of a draw holds the drawable, the only part in which the two meshes differ.
        for (auto& c : commands)
            if (c.type == ::zvl::fxr::draw)
                c.b = 0;
        return commands;
    };

    EXPECT_EQ(shape(encode(*composer)), shape(camera_pass()));

    composer->enable_blur(true);
    auto expected = camera_pass();
    const assets::background_blur& blur = composer->blur();
    // The order matters because each pass reads what an earlier one wrote: all the downscale
    // passes run first, then the upscale passes, and the camera pass goes before both.
    for (int i = 0; i < 4; ++i) {
        auto pass = pass_and_draw(*blur.downscale_targets()[i], *blur.downscale_materials()[i]);
        expected.insert(expected.end(), pass.begin(), pass.end());
    }
    for (int j = 0; j < 4; ++j) {
        auto pass = pass_and_draw(*blur.upscale_targets()[j], *blur.upscale_materials()[j]);
        expected.insert(expected.end(), pass.begin(), pass.end());
    }
    EXPECT_EQ(shape(encode(*composer)), shape(expected));

    // One level keeps only the first downscale pass and the last upscale pass. The last one is
    // needed at any level count, as its target is the one the composer shows.
    composer->set_blur_radius(1);
    expected = camera_pass();
    for (const auto& pass : {pass_and_draw(*blur.downscale_targets()[0], *blur.downscale_materials()[0]),
                             pass_and_draw(*blur.upscale_targets()[3], *blur.upscale_materials()[3])})
        expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(shape(encode(*composer)), shape(expected));

    // The colour replaces the blur, so the blur passes vanish and a single background pass follows
    // the camera pass.
    composer->set_background_color(1, 0, 0, 1);
    expected = camera_pass();
    auto background = pass_and_draw(*composer->background_target(), *composer->background_material());
    expected.insert(expected.end(), background.begin(), background.end());
    EXPECT_EQ(shape(encode(*composer)), shape(expected));

    // An empty path removes the background, which leaves the camera pass alone.
    composer->set_background_image("", false, false);
    EXPECT_EQ(shape(encode(*composer)), shape(camera_pass()));
}

TEST_F(camera_composer_test, the_camera_pass_samples_only_the_planes_of_the_frame)
{
    auto composer = from_manager();
    // A composer whose encoder is made, at the build, after its first
    // frame: it starts with that frame's program.
    auto late = from_manager("late");
    late->update(camera_frames::frame_of(camera_frames::nv12(2, 2, bytes(4, 9), bytes(2, 9))));
    const auto program = late->camera_draw_material();
    r.build();
    ASSERT_TRUE(r.engine.is_built());
    const auto& generic = composer->camera_pass_material();
    auto drawn_pipeline = [&] { return first_draw_pipeline(*composer); };
    // Until a frame arrives the program for any layout draws.
    EXPECT_EQ(composer->camera_draw_material(), generic);
    EXPECT_EQ(drawn_pipeline(), static_cast<std::uint32_t>(generic->pipeline_handle()));

    // One frame together with the transparency set before it, and the program and camera alpha
    // expected to come out.
    struct layout_case {
        const char* name;
        full_image_t image;
        float transparency; // 1 keeps the background (mode 0)
        // In mode 1 this is one minus the transparency, so 0.25 gives 0.75 and 0 gives 1. A
        // transparency of 1 means mode 0, where the camera stays at 1.
        float camera_alpha;
        const char* layout_define;
        bool masked;
    };
    layout_case cases[] = {
        {"nv12", camera_frames::nv12(2, 2, bytes(4, 9), bytes(2, 9)), 1, 1, "ZVL_CAMERA_PLANES 2", false},
        {"i420", camera_frames::i420(2, 2, bytes(4, 9), bytes(1, 9), bytes(1, 9)), 1, 1, "ZVL_CAMERA_PLANES 3", false},
        {"bgra", camera_frames::bpc8(2, 2, pixel_buffer_format::bpc8_bgra, bytes(16, 9)), 1, 1, "ZVL_CAMERA_PLANES 1",
         false},
        // A camera alpha below 1 needs the mask: the person stays opaque.
        {"nv12 see-through", camera_frames::nv12(2, 2, bytes(4, 9), bytes(2, 9)), 0.5f, 0.5f, "ZVL_CAMERA_PLANES 2",
         true},
        {"i420 see-through", camera_frames::i420(2, 2, bytes(4, 9), bytes(1, 9), bytes(1, 9)), 0.25f, 0.75f,
         "ZVL_CAMERA_PLANES 3", true},
        // Mode 1 with a camera alpha of 1: the mask changes nothing.
        {"bgra mode 1 opaque", camera_frames::bpc8(2, 2, pixel_buffer_format::bpc8_bgra, bytes(16, 9)), 0, 1,
         "ZVL_CAMERA_PLANES 1", false},
    };
    std::vector<std::shared_ptr<assets::camera_material>> seen;
    for (auto& c : cases) {
        // Set ahead of the frame, because the program is looked at after update and depends on
        // both the layout and the camera alpha.
        composer->set_bg_transparency_factor(c.transparency);
        composer->update(camera_frames::frame_of(std::move(c.image)));
        const auto& drawn = composer->camera_draw_material();
        // The generic program is only for the time before the first frame. The assertion is fatal
        // because the checks below describe a program made for one layout.
        ASSERT_NE(drawn, generic) << c.name;
        EXPECT_EQ(drawn->defines(), std::vector<std::string>{c.layout_define}) << c.name;
        const std::vector<std::string> samplers = drawn->get_samplers();
        EXPECT_EQ(std::find(samplers.begin(), samplers.end(), "tex_bg_mask") != samplers.end(), c.masked) << c.name;
        // The images and values are the generic material's.
        const std::vector<std::shared_ptr<interfaces::image>> images = drawn->get_images();
        // The lists are compared by position. The mask is the last sampler of the generic
        // material, so a program that leaves it out does not shift the others.
        for (std::size_t i = 0; i < samplers.size(); ++i)
            EXPECT_EQ(images.at(i), generic->get_images().at(i)) << c.name << " " << samplers[i];
        // The parameters are compared as objects, not as values: both materials must share them,
        // so that writing through one is seen by the other.
        for (const char* name : {"zvl_conversion_matrix", "zvl_camera_orientation", "zvl_camera_scale_i420",
                                 "zvl_rgba_camera", "zvl_camera_origin_scale"})
            EXPECT_EQ(drawn->find_parameter(name), generic->find_parameter(name)) << c.name << " " << name;
        EXPECT_EQ(value_of(*drawn, "zvl_rgba_camera").y, c.camera_alpha) << c.name;
        EXPECT_EQ(drawn_pipeline(), static_cast<std::uint32_t>(drawn->pipeline_handle())) << c.name;
        seen.push_back(drawn);
    }
    // Programs are reused per combination: both BGRA frames need one plane and no mask, so they
    // get the same material. The two NV12 frames differ in the mask and so get different ones.
    EXPECT_EQ(seen[5], seen[2]);
    EXPECT_NE(seen[3], seen[0]);

    // A frame without a camera image keeps the program.
    EXPECT_NE(program, late->camera_pass_material());
    late->update(frame_data{});
    EXPECT_EQ(late->camera_draw_material(), program);
    EXPECT_EQ(first_draw_pipeline(*late), static_cast<std::uint32_t>(program->pipeline_handle()));
}

TEST_F(camera_composer_test, a_blur_without_source_encodes_nothing)
{
    // Built without a composer, so no source image was given. The encoder must still exist and
    // must emit an empty list rather than passes that read nothing.
    assets::background_blur blur("b", r.engine);
    ::zvl::fxr::render_commands commands;
    blur.get_or_create_encoder(r.engine.get_assets_builder().get_resources_manager())
        ->encode_commands(test::empty_scene(), commands);
    EXPECT_TRUE(commands.empty());
}

TEST_F(camera_composer_test, materials_sampling_the_composer_bind_its_new_output)
{
    auto composer = from_manager();
    auto other = manager.create_image("other", interfaces::image_type::texture);
    auto user = std::make_shared<assets::material>("user", r.engine, "v", "f");
    // The other texture goes in first, so the composer lands at sampler index 1 and a rebinding
    // that always wrote index 0 would show.
    user->add_image("u_other", other);
    user->add_image("u_camera", composer);
    r.build();
    const auto pipeline = static_cast<std::uint32_t>(user->pipeline_handle());
    auto last_binding = [&] {
        // The failure is recorded, and the blank write is returned because calling back() on an
        // empty vector is undefined.
        EXPECT_FALSE(r.gpu->samplers.empty());
        return r.gpu->samplers.empty() ? test::recording_gpu::sampler_write{} : r.gpu->samplers.back();
    };
    // Each step is paired with the texture expected after it. The handles are read while this
    // array is built, before any step runs, so the attachments must keep their handles through the
    // mode changes.
    const std::pair<std::function<void()>, std::int64_t> steps[] = {
        {[&] { composer->enable_blur(true); }, composer->blur().output()->get_texture_handle()},
        {[&] { composer->set_background_color(0, 1, 0, 1); }, composer->background_attachment()->get_texture_handle()},
        {[&] { composer->set_bg_transparency_factor(0.5f); }, composer->background_attachment()->get_texture_handle()},
        {[&] { composer->set_background_image("", false, false); },
         composer->camera_attachment()->get_texture_handle()},
    };
    for (const auto& [step, handle] : steps) {
        // Cleared before the step, so the write examined below can only come from that step.
        r.gpu->samplers.clear();
        step();
        // The transparency step stays in mode 3 with the same output texture, so it may write no
        // sampler at all.
        if (composer->background_mode() == 3 && handle == composer->background_attachment()->get_texture_handle() &&
            r.gpu->samplers.empty())
            continue; // no mode change, no rebinding
        const auto binding = last_binding();
        EXPECT_EQ(binding.shader, pipeline);
        EXPECT_EQ(binding.sampler, 1u);
        EXPECT_EQ(binding.texture, static_cast<std::uint32_t>(handle));
    }
}

TEST_F(camera_composer_test, colours_and_transparency)
{
    auto composer = from_manager();
    composer->set_background_color(2, -1, 0.5f, 1);
    EXPECT_EQ(composer->background_mode(), 3);
    // Components are clamped to 0 to 1 and then scaled to bytes with rounding: 2 becomes 255, -1
    // becomes 0 and 0.5 becomes 127.5, stored as 128. The colour is kept as a 1x1 texture.
    EXPECT_EQ(texture_bytes(*composer->background_texture()),
              ktx(interfaces::pixel_format_type::rgba8, 1, 1, {255, 0, 128, 255}));
    const auto& material = *composer->background_material();
    // The first two values are the texture's size, here one pixel, and the last is the
    // background's transparency factor.
    EXPECT_EQ(value_of(material, "vbg_tex_size_a"), (vec4{1, 1, 0, 1}));
    // Scale in x and y, then rotation, then content mode. A colour selects content mode 0, while
    // an untouched material starts with 1.
    EXPECT_EQ(value_of(material, "vbg_scale_rot_mode"), (vec4{1, 1, 0, 0}));
    EXPECT_EQ(material.get_images().at(0), composer->background_texture());

    // In mode 3 only the background's transparency changes.
    composer->set_bg_transparency_factor(0.25f);
    EXPECT_EQ(composer->background_mode(), 3);
    EXPECT_EQ(composer->camera_pass_material()->camera_alpha(), 1.0f);
    EXPECT_EQ(value_of(material, "vbg_tex_size_a").w, 0.25f);

    // Removing the background first matters: from mode 0 the same setter acts on the camera and
    // enters mode 1, where in mode 3 it changed only the background.
    composer->set_background_image("", false, false);
    composer->set_bg_transparency_factor(0.5f);
    EXPECT_EQ(composer->background_mode(), 1);
    EXPECT_EQ(composer->camera_pass_material()->camera_alpha(), 0.5f);
    // A new frame rewrites the camera parameters, and the alpha has to survive that in the y
    // component.
    composer->update(camera_frames::frame_of(camera_frames::nv12(2, 2, bytes(4, 1), bytes(2, 1))));
    EXPECT_EQ(value_of(*composer->camera_pass_material(), "zvl_rgba_camera").y, 0.5f);
    composer->set_bg_transparency_factor(1.0f);
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_EQ(composer->camera_pass_material()->camera_alpha(), 1.0f);
    // Already in mode 0, a factor of 1 keeps the camera opaque too.
    composer->set_bg_transparency_factor(1.0f);
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_EQ(composer->camera_pass_material()->camera_alpha(), 1.0f);

    // No video is loading, so these reach the material at once, even though no background is being
    // shown.
    composer->set_clear_color(0.1f, 0.2f, 0.3f, 0.4f);
    composer->set_rotation(90);
    composer->set_scale(2, 3);
    composer->set_content_mode(2);
    composer->enable_filter(false);
    EXPECT_EQ(value_of(material, "vbg_clear_color"), (vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(value_of(material, "vbg_scale_rot_mode"), (vec4{2, 3, 90, 2}));
    EXPECT_EQ(value_of(material, "vbg_use_clear_color_and_guided"), (vec4{1, 0, 0, 0}));
}

// Output callback for the PNG writer, with the byte vector as its context. It appends, so a file
// handed over in several pieces comes out whole.
void append(void* context, void* data, int size)
{
    auto* out = static_cast<bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

TEST_F(camera_composer_test, background_pictures_by_path)
{
    // Two RGBA pixels in one row, which gives the row stride of 2 * 4 = 8 bytes used below.
    const bytes pixels = {10, 20, 30, 255, 40, 50, 60, 255};
    bytes file;
    stbi_write_png_to_func(append, &file, 2, 1, 4, pixels.data(), 8);
    // The upper-case extension checks that the file type is recognised regardless of case.
    write(effect_folder() / "bg.PNG", std::string(file.begin(), file.end()));

    auto composer = from_manager();
    EXPECT_TRUE(composer->set_background_image("bg.PNG", false, false));
    EXPECT_EQ(composer->background_mode(), 3);
    EXPECT_EQ(value_of(*composer->background_material(), "vbg_tex_size_a"), (vec4{2, 1, 0, 1}));
    EXPECT_EQ(composer->get_texture_handle(), composer->background_attachment()->get_texture_handle());

    const std::string text =
        test::thrown_text<std::runtime_error>([&] { composer->set_background_image("a.txt", false, false); });
    EXPECT_EQ(text, "At libs/scene/zvl/scene/internal/assets/images/procedural_textures/camera_composer:348. "
                    "Unknown type of background image");
    // The old picture is already gone when the unknown extension throws: the failed call does not
    // keep mode 3.
    EXPECT_EQ(composer->background_mode(), 0);

    // Puts a background back, so that the fall to mode 0 after the next call is that call's doing.
    composer->set_background_color(1, 1, 1, 1);
    // Removing the background is reported as false, the same as a failed load, so false alone does
    // not mean an error.
    EXPECT_FALSE(composer->set_background_image("", false, false));
    EXPECT_EQ(composer->background_mode(), 0);

    composer->set_background_color(1, 1, 1, 1);
    log_records log;
    write(effect_folder() / "broken.png", "not a picture");
    EXPECT_FALSE(composer->set_background_image("broken.png", false, false));
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_FALSE(composer->set_background_image("missing.jpg", false, false));
    // Names from the effect stay inside its folders.
    EXPECT_FALSE(composer->set_background_image("../../outside.png", false, false));
    EXPECT_FALSE(composer->set_background_image("/etc/hosts.png", false, false));
    EXPECT_EQ(composer->background_mode(), 0);
    // The reason after the name is the loader's.
    for (const char* name : {"broken.png", "missing.jpg", "../../outside.png", "/etc/hosts.png"})
        EXPECT_TRUE(log.has(severity_level::error, std::string("[camera_composer] Failed to load ") + name + ": "))
            << name;
}

TEST_F(camera_composer_test, background_pictures_by_descriptor)
{
    auto composer = from_manager();
    composer->set_background_color(1, 1, 1, 1);
    // As with paths, the previous background is dropped before the bad descriptor is noticed,
    // which is why the mode falls from 3 to 0 although the call throws.
    EXPECT_ANY_THROW(composer->set_background_image_by_fd(-1));
    EXPECT_EQ(composer->background_mode(), 0);
}

TEST_F(camera_composer_test, look_settings_wait_for_a_loading_video)
{
    auto composer = with_fake_video();
    const auto& material = *composer->background_material();
    // The load has only begun: true here means no failure so far, and the camera stays on screen
    // in mode 0 until a picture exists.
    EXPECT_TRUE(composer->set_background_image("clips/intro.MOV", true, false));
    EXPECT_EQ(video->loaded, "clips/intro.MOV");
    EXPECT_TRUE(composer->video_pending());
    EXPECT_EQ(composer->background_mode(), 0);

    composer->set_bg_transparency_factor(0.5f);
    composer->set_rotation(45);
    composer->set_scale(2, 2);
    composer->set_content_mode(2);
    composer->set_clear_color(1, 0, 0, 1);
    composer->enable_filter(false);
    // Held back: nothing reached the material, the camera or the mode.
    EXPECT_EQ(value_of(material, "vbg_tex_size_a"), (vec4{0, 0, 0, 1}));
    EXPECT_EQ(value_of(material, "vbg_scale_rot_mode"), (vec4{1, 1, 0, 1}));
    EXPECT_EQ(value_of(material, "vbg_use_clear_color_and_guided"), (vec4{0, 1, 0, 0}));
    EXPECT_EQ(composer->camera_pass_material()->camera_alpha(), 1.0f);

    const auto frame = [] { return camera_frames::frame_of(camera_frames::nv12(2, 2, bytes(4, 1), bytes(2, 1))); };
    // A frame passes while the video has no image, so nothing may be switched yet.
    composer->update(frame());
    EXPECT_EQ(composer->background_mode(), 0);
    // No outcome was delivered at this point; having an image is enough for the next update to
    // switch to mode 3 and apply the held settings.
    video->ready = true;
    composer->update(frame());
    EXPECT_EQ(composer->background_mode(), 3);
    EXPECT_FALSE(composer->video_pending());
    EXPECT_EQ(material.get_images().at(0), video->picture);
    // The video's 640 by 360 size comes together with the transparency of 0.5 that was held back
    // earlier.
    EXPECT_EQ(value_of(material, "vbg_tex_size_a"), (vec4{640, 360, 0, 0.5f}));
    EXPECT_EQ(value_of(material, "vbg_scale_rot_mode"), (vec4{2, 2, 45, 2}));
    EXPECT_EQ(value_of(material, "vbg_clear_color"), (vec4{1, 0, 0, 1}));
    EXPECT_EQ(value_of(material, "vbg_use_clear_color_and_guided"), (vec4{1, 0, 0, 0}));
    // The transparency of a video background leaves the camera alone.
    EXPECT_EQ(composer->camera_pass_material()->camera_alpha(), 1.0f);

    // The result reaches the listener on the render thread.
    video->listener->on_loading_result(true);
    // The call asked for autoplay without looping, hence the play entry. The decode entry shows
    // that the first frame is fetched as part of starting the video.
    EXPECT_EQ(video->calls, (std::vector<std::string>{"not looped", "play", "decode"}));
}

TEST_F(camera_composer_test, a_mode_change_drops_the_held_settings)
{
    auto composer = with_fake_video();
    composer->set_background_video_by_fd(7, false, true);
    EXPECT_EQ(video->loaded, "7");
    composer->set_rotation(30);
    // Choosing another mode cancels the pending video and throws away the rotation of 30 that was
    // waiting for it.
    composer->enable_blur(true);
    EXPECT_FALSE(composer->video_pending());
    // Even when the cancelled video gets an image, it must not take over from the blur, and the
    // rotation must stay at its starting value of 0.
    video->ready = true;
    composer->update(camera_frames::frame_of(camera_frames::nv12(2, 2, bytes(4, 1), bytes(2, 1))));
    EXPECT_EQ(composer->background_mode(), 2);
    EXPECT_EQ(value_of(*composer->background_material(), "vbg_scale_rot_mode"), (vec4{1, 1, 0, 1}));
    // After the change the setters act at once.
    composer->set_rotation(30);
    EXPECT_EQ(value_of(*composer->background_material(), "vbg_scale_rot_mode"), (vec4{1, 1, 30, 1}));

    // The failed load still ends the blur, so the mode drops from 2 to 0 before the exception gets
    // out.
    EXPECT_THROW(composer->set_background_video_by_fd(-1, false, false), std::runtime_error);
    EXPECT_EQ(composer->background_mode(), 0);
}

TEST_F(camera_composer_test, an_outcome_known_when_the_load_returns)
{
    auto composer = with_fake_video();
    // Set after construction, because the factory makes the fake then, and before the load that
    // copies it into the result.
    video->immediate = true;
    EXPECT_TRUE(composer->set_background_image("a.webm", false, false));
    // The known success shows the video without waiting for an update, although the fake still
    // reports no image.
    EXPECT_EQ(composer->background_mode(), 3);
    EXPECT_FALSE(composer->video_pending());
    // Without autoplay there is no play entry, but one frame is still decoded so that there is a
    // picture to show.
    EXPECT_EQ(video->calls, (std::vector<std::string>{"not looped", "decode"}));

    // A failure known at once is not shown: the background is removed.
    video->immediate = false;
    EXPECT_FALSE(composer->set_background_image("b.gif", true, true));
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_FALSE(composer->video_pending());
}

TEST_F(camera_composer_test, a_late_outcome_after_the_composer_is_gone_does_nothing)
{
    auto composer = with_fake_video();
    EXPECT_TRUE(composer->set_background_image("a.mp4", false, false));
    // Held separately, as a player would hold it, so the listener outlives both the composer and
    // the video.
    std::shared_ptr<assets::video_loading_listener> listener = video->listener;
    std::weak_ptr<fake_video> weak_video = video;

    // A failure while the composer lives removes the background.
    composer->set_background_color(1, 1, 1, 1);
    listener->on_loading_result(false);
    EXPECT_EQ(composer->background_mode(), 0);

    // The composer and the fixture are the video's two owners. Its expiry proves that the listener
    // kept alive here does not hold the video too.
    composer.reset();
    video.reset();
    EXPECT_TRUE(weak_video.expired());
    // Both outcomes are delivered to a listener whose composer no longer exists; neither may reach
    // through to the destroyed object.
    listener->on_loading_result(true);
    listener->on_loading_result(false);
}

TEST_F(camera_composer_test, a_video_the_effect_cannot_play_keeps_the_camera)
{
    auto composer = from_manager();
    composer->set_background_color(0, 0, 0, 1);
    log_records log;
    EXPECT_FALSE(composer->set_background_image("clip.mp4", true, true));
    EXPECT_TRUE(log.has(severity_level::error, "[camera_composer] Failed to load clip.mp4: "));
    EXPECT_EQ(composer->background_mode(), 0);
    // Unlike the negative descriptor in the tests with the fake video, this load fails without
    // throwing, and the camera simply stays.
    composer->set_background_video_by_fd(3, false, false);
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_NE(composer->video()->as_image(), nullptr);
}

TEST_F(camera_composer_test, the_video_asset_becomes_the_background_with_its_first_frame)
{
    videos.pause(); // tracks decode only when the test says so
    write(effect_folder() / "clip.mp4", "frames come from the test decoder");
    auto composer = from_manager();
    auto asset = std::dynamic_pointer_cast<assets::video>(composer->video()->as_video());
    ASSERT_NE(asset, nullptr);
    std::vector<std::shared_ptr<test::decoder_log>> decoders;
    // Installed before the first load, so each load adds its decoder to this list: decoders[0] for
    // the first file and decoders[1] for the second.
    test::use_test_decoders(*asset, decoders);
    const auto& material = *composer->background_material();
    const auto frame = [] { return camera_frames::frame_of(camera_frames::nv12(2, 2, bytes(4, 1), bytes(2, 1))); };

    EXPECT_TRUE(composer->set_background_image("clip.mp4", false, true));
    ASSERT_EQ(decoders.size(), 1u);
    EXPECT_TRUE(composer->video_pending());
    // Given while the load is pending, so it is held and should appear only once the video becomes
    // the background.
    composer->set_rotation(90);
    composer->update(frame());
    EXPECT_EQ(composer->background_mode(), 0) << "no outcome yet";

    decoders[0]->report(true); // as from the player's thread
    // A frame of 4 by 2 pixels with four bytes each, 32 bytes in all; its size must come back in
    // vbg_tex_size_a.
    decoders[0]->frames.push_back(std::make_unique<test::test_frame>(41, 4, 2, bytes(4 * 2 * 4, 9), 0,
                                                                     std::make_shared<std::atomic<bool>>(true)));
    // This one update takes both the reported outcome and the first frame, and the switch to mode
    // 3 happens within it.
    composer->update(frame());
    EXPECT_EQ(composer->background_mode(), 3);
    EXPECT_FALSE(composer->video_pending());
    EXPECT_TRUE(asset->is_looped());
    EXPECT_FALSE(asset->is_playing()) << "no autoplay";
    EXPECT_EQ(material.get_images().at(0), asset);
    EXPECT_EQ(value_of(material, "vbg_tex_size_a"), (vec4{4, 2, 0, 1}));
    EXPECT_EQ(value_of(material, "vbg_scale_rot_mode"), (vec4{1, 1, 90, 1}));

    // A later file that fails to open takes the background away.
    EXPECT_TRUE(composer->set_background_image("clip.mp4", true, false));
    ASSERT_EQ(decoders.size(), 2u);
    // The failure is only reported here; it takes effect in the update that follows, which clears
    // both the background and the pending state.
    decoders[1]->report(false);
    composer->update(frame());
    EXPECT_EQ(composer->background_mode(), 0);
    EXPECT_FALSE(composer->video_pending());
}

TEST(camera_composer_in_a_scene, the_procedural_pass_runs_the_composer_encoder)
{
    resource_manager resources;
    resources.add_url_scheme_handler("file");
    resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    test::scene_harness h;
    auto& composer = dynamic_cast<camera_composer&>(*h.owner->assets()->create_procedural_texture(
        "camera", interfaces::procedural_algorithm_type::camera_composer));
    h.build_drawing_nothing();
    // Enabled after the build, so the encoder has to pick up the new mode rather than one fixed
    // when it was made.
    composer.enable_blur(true);

    procedural_textures_commands_encoder procedural(h.lists());
    ::zvl::fxr::render_commands through_scene;
    procedural.encode_commands(*h.owner, through_scene);
    ::zvl::fxr::render_commands direct;
    composer.get_commands_encoder(h.lists())->encode_commands(*h.owner, direct);
    // The camera pass gives 2 commands, and the four downscale and four upscale passes give 8 * 2
    // = 16.
    EXPECT_EQ(through_scene.size(), 2u + 16u);
    EXPECT_EQ(through_scene, direct);
}

// A frame draws and updates the composers that materials sample, and the
// last one in order whatever samples it: the frame shows the last pass
// drawn, the camera of an effect whose render list draws nothing. The
// others cost the frame neither passes nor uploads until a material
// samples them.
TEST(camera_composer_in_a_scene, a_frame_draws_and_updates_only_sampled_composers_and_the_last)
{
    resource_manager resources;
    resources.add_url_scheme_handler("file");
    resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    test::scene_harness h;
    std::vector<std::shared_ptr<camera_composer>> composers;
    for (const char* name : {"a", "b", "c"}) {
        composers.push_back(std::dynamic_pointer_cast<camera_composer>(h.owner->assets()->create_procedural_texture(
            name, interfaces::procedural_algorithm_type::camera_composer)));
        // The size after the push serves as the key, so a, b and c get 1, 2 and 3, and c is the
        // last in order.
        composers.back()->set_order_key(static_cast<std::int64_t>(composers.size()));
    }
    auto user = std::make_shared<assets::material>("user", h.engine(), "v", "f");
    user->add_image("u_a", composers[0]);
    h.build_drawing_nothing();

    procedural_textures_commands_encoder procedural(h.lists());
    auto encoded = [&] {
        ::zvl::fxr::render_commands commands;
        procedural.encode_commands(*h.owner, commands);
        return commands;
    };
    // Builds the expected list by running the named composers' own encoders one after another in
    // the given order, which the scene's encoder must match exactly.
    auto direct = [&](std::initializer_list<std::size_t> drawn) {
        ::zvl::fxr::render_commands commands;
        for (std::size_t i : drawn)
            composers[i]->get_commands_encoder(h.lists())->encode_commands(*h.owner, commands);
        return commands;
    };
    // Uploads of each composer's planes in one frame.
    auto uploads = [&] {
        // Forgets earlier writes, so the counts cover this one update. An NV12 frame fills two
        // planes, so an updated composer counts 2 and a skipped one 0.
        h.gpu->textures.clear();
        frame_data frame = camera_frames::frame_of(camera_frames::nv12(2, 2, bytes(4, 9), bytes(2, 9)));
        h.owner->update(frame, 0, {0, 0, 0, 1});
        std::vector<std::size_t> counts;
        for (const auto& composer : composers) {
            std::size_t count = 0;
            for (const auto& plane : composer->planes())
                count += static_cast<std::size_t>(
                    std::count_if(h.gpu->textures.begin(), h.gpu->textures.end(), [&](const auto& write) {
                        return write.texture == static_cast<std::uint32_t>(plane->get_texture_handle());
                    }));
            counts.push_back(count);
        }
        return counts;
    };

    // Composer 0 is drawn because the material samples it, and composer 2 because it is last;
    // composer 1 is neither.
    EXPECT_EQ(encoded(), direct({0, 2}));
    EXPECT_EQ(uploads(), (std::vector<std::size_t>{2, 0, 2})); // Y and UV
    EXPECT_EQ(encoded(), direct({0, 2}));

    // Once sampled, composer 1 takes part in the very next update and is drawn at its place
    // between the others.
    user->add_image("u_b", composers[1]);
    EXPECT_EQ(uploads(), (std::vector<std::size_t>{2, 2, 2}));
    EXPECT_EQ(encoded(), direct({0, 1, 2}));

    // Reusing the names replaces the images: u_b now samples composer 0 and u_a composer 2, so
    // nothing samples composer 1 any more.
    user->add_image("u_b", composers[0]);
    user->add_image("u_a", composers[2]);
    // One encoding runs between the change and the count, with its result unused. The addition
    // above was counted without this step.
    encoded();
    EXPECT_EQ(uploads(), (std::vector<std::size_t>{2, 0, 2}));
    EXPECT_EQ(encoded(), direct({0, 2}));
}

} // namespace
