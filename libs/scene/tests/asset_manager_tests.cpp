/*
 * Exercises the asset manager as a set of registries keyed by name, as the resolver of shader and
 * built-in paths, and as the gate for what may still be made once the render engine is built.
 * Creation goes from the manager to the engine's builders, whose tables in frame() are compared by
 * size and index to see what was really added. Refused calls are checked twice, by their error and
 * by the absence of any registered name or table entry. After r.build(), textures and meshes are
 * queued and made at the next frame or at their first later change, while assets that need
 * pipelines or passes are refused.
 */
#include "assets_test_support.hpp"

#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/scene/internal/asset_manager/builtin_name.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_builder.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace zvl;
using interfaces::image_type;
using test::thrown_text;

// The asset manager's failures name its unit and their published lines.
constexpr const char* k_at = "At libs/scene/zvl/scene/internal/asset_manager:";

class asset_manager_registry : public test::assets_fixture {
protected:
    // Keeps the info messages under the manager's own tag, since the same recorder also receives
    // lines from the builders, such as those for created textures.
    std::vector<std::string> manager_lines(const test::log_recorder& log) const
    {
        std::vector<std::string> lines;
        for (const auto& record : log.with_tag("asset_manager"))
            if (record.level == severity_level::info)
                lines.push_back(record.message);
        return lines;
    }
};

TEST_F(asset_manager_registry, images_share_one_name_space_whatever_the_kind)
{
    test::log_recorder log;
    auto attachment = manager.create_image("a", image_type::attachment);
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->get_type(), image_type::attachment);
    // A taken name returns the first image even when another kind is asked for, so the caller must
    // look at get_type(). Nothing is made or logged for these calls, which is why one line is
    // expected below.
    EXPECT_EQ(manager.create_image("a", image_type::texture), attachment);
    EXPECT_EQ(manager.create_image("a", image_type::procedural_texture), attachment);
    EXPECT_EQ(manager.find_image("a"), attachment);
    EXPECT_EQ(manager.find_image("b"), nullptr);
    EXPECT_EQ(manager_lines(log), std::vector<std::string>{"attachment `a` created"});

    // The numbers are cast to the enum to reach the branch for kinds that create_image does not
    // make. The throw comes before registration, so "new" stays free.
    for (int type : {2, 8, 9, -1}) {
        const std::string text =
            thrown_text<std::runtime_error>([&] { manager.create_image("new", static_cast<image_type>(type)); });
        EXPECT_EQ(text, std::string(k_at) + "341. invalid image type.") << type;
    }
    EXPECT_EQ(manager.find_image("new"), nullptr);

    // The creators of one kind cannot hand back an attachment as a mask or a procedural texture,
    // so on a name taken by another kind they throw where create_image would return the existing
    // image. The text ends with the condition that failed.
    const std::string text = thrown_text<std::logic_error>(
        [&] { manager.create_segmentation_mask("a", static_cast<interfaces::segmentation_mask_type>(0)); });
    EXPECT_EQ(text, std::string(k_at) + "493. img_it->second->get_type() == interfaces::image_type::segmentation_mask");
    const std::string procedural = thrown_text<std::logic_error>(
        [&] { manager.create_procedural_texture("a", interfaces::procedural_algorithm_type::camera_composer); });
    EXPECT_EQ(procedural,
              std::string(k_at) + "511. img_it->second->get_type() == interfaces::image_type::procedural_texture");
}

TEST_F(asset_manager_registry, file_image_kinds_are_made_logged_and_converted_to_their_own_kind)
{
    test::log_recorder log;
    const struct {
        image_type type;
        const char* name;
        const char* line;
        std::function<bool(interfaces::image&)> converts;
    } rows[] = {
        {image_type::cubemap, "c", "cubemap `c` created",
         [](interfaces::image& i) { return i.as_cubemap() != nullptr; }},
        {image_type::lut, "l", "weighted lut `l` created",
         [](interfaces::image& i) { return i.as_weighted_lut() != nullptr; }},
        {image_type::text_texture, "t", "text texture `t` created",
         [](interfaces::image& i) { return i.as_text_texture() != nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto made = manager.create_image(row.name, row.type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_type(), row.type);
        EXPECT_TRUE(row.converts(*made));
        // The cast to the image's own kind is granted while the one to texture is refused, so a
        // file image does not pass for a plain texture.
        EXPECT_THROW(made->as_texture(), std::logic_error);
        EXPECT_EQ(manager.find_image(row.name), made);
        // The repeated call must not log, otherwise the total of three lines after the loop would
        // not hold.
        EXPECT_EQ(manager.create_image(row.name, row.type), made);
        ASSERT_FALSE(manager_lines(log).empty());
        EXPECT_EQ(manager_lines(log).back(), row.line);
    }
    EXPECT_EQ(manager_lines(log).size(), 3u);
}

TEST_F(asset_manager_registry, render_targets_are_appended_and_found_first_come)
{
    test::log_recorder log;
    auto first = manager.create_render_target("r");
    // Render targets form a list and not a map: a second one under the same name is a new object
    // with its own log line, and lookup by name stops at the first.
    auto second = manager.create_render_target("r");
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.find_render_target("r"), first);
    EXPECT_EQ(manager.find_render_target("other"), nullptr);
    EXPECT_EQ(manager.render_targets().size(), 2u);
    // The surface size is the target's base size, not its extent.
    EXPECT_EQ(first->get_width(), 0);
    EXPECT_EQ(first->get_height(), 0);
    // The 640 comes from the fixture's surface delegate; the width and height of the target itself
    // stay 0 until they are set.
    EXPECT_EQ(manager.render_targets()[0]->base_size().width, 640u);
    EXPECT_EQ(manager_lines(log), (std::vector<std::string>{"render target `r` loaded", "render target `r` loaded"}));
}

TEST_F(asset_manager_registry, dynamic_meshes_come_only_from_built_in_creators)
{
    // The first path lacks the built-in marker and the second names no known creator. Both give
    // null without an exception, and the mesh name is not registered.
    EXPECT_EQ(manager.create_dynamic_mesh("m", "meshes/quad"), nullptr);
    EXPECT_EQ(manager.create_dynamic_mesh("m", "$builtin$meshes/unknown"), nullptr);
    EXPECT_EQ(manager.find_mesh("m"), nullptr);

    const std::pair<const char*, const char*> names[] = {
        {"$builtin$meshes/face", "meshes/face"},
        {"$builtin$meshes/face.bsm2", "meshes/face"},
        {"$builtin$materials/camera", "materials/camera"},
        {"x$builtin$abc", "$abc"}, // the marker is expected first: nine characters go
    };
    // Nine characters are cut from the front and an extension from the end. "x$builtin$abc" loses
    // "x$builtin" and keeps "$abc", so the marker is searched for anywhere but removed as if it
    // stood first.
    for (const auto& [path, expected] : names)
        EXPECT_EQ(parse_builtin_name(path), std::optional<std::string>(expected)) << path;
    EXPECT_EQ(parse_builtin_name("meshes/face"), std::nullopt);
}

TEST_F(asset_manager_registry, nothing_is_created_before_the_render_engine_is_set)
{
    // A second manager that is never given a render engine. Creating through it throws, while a
    // lookup needs no engine and simply finds nothing.
    asset_manager early(surface, test::unreached_reference<video_player>(), test::unreached_reference<audio_manager>(),
                        context);
    EXPECT_THROW(early.create_image("a", image_type::attachment), std::logic_error);
    EXPECT_THROW(early.create_render_target("r"), std::logic_error);
    EXPECT_EQ(early.find_image("a"), nullptr);
}

class asset_manager_materials : public asset_manager_registry {
protected:
    // Writes the two stage files of one shader with different texts, so that a test can tell from
    // a source both the stage and the folder it was read from.
    void write_shader(const std::filesystem::path& base, const std::string& tag)
    {
        write(base.string() + ".vert", "vert " + tag);
        write(base.string() + ".frag", "frag " + tag);
    }

    std::pair<std::string, std::string> sources(const std::shared_ptr<interfaces::material>& m)
    {
        return m->get_shader_sources();
    }
};

TEST_F(asset_manager_materials, shader_paths_resolve_in_the_effect_and_resource_folders)
{
    test::log_recorder log;
    write_shader(effect_folder() / "plain", "effect");
    write_shader(effect_folder() / "shaders/lit", "lit");
    write_shader(effect_folder() / "x", "effect x");
    write_shader(resource_folder() / "x", "resources x");

    // With an empty shader path the material's own name serves as the path, here "plain" in the
    // effect folder.
    auto by_name = manager.create_material("plain", "");
    EXPECT_EQ(sources(by_name), (std::pair<std::string, std::string>{"vert effect", "frag effect"}));
    // Vertex and fragment paths are resolved separately, so one material can mix two shaders. The
    // extension is added to the given path, as vertex_path() shows below.
    auto by_path = manager.create_material_ext("lit", "shaders/lit", "plain", 3, {"A"});
    EXPECT_EQ(sources(by_path), (std::pair<std::string, std::string>{"vert lit", "frag effect"}));
    auto* own = dynamic_cast<assets::material*>(by_path.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->instance_count(), 3);
    EXPECT_EQ(own->vertex_path(), "shaders/lit.vert");
    EXPECT_EQ(own->defines(), std::vector<std::string>{"A"});

    // "$resources$" skips the effect folder even where it has the file.
    auto from_resources = manager.create_material("res", "$resources$/x");
    EXPECT_EQ(sources(from_resources), (std::pair<std::string, std::string>{"vert resources x", "frag resources x"}));

    // A taken name returns the first material whatever the shaders.
    EXPECT_EQ(manager.create_material_ext("plain", "shaders/lit", "shaders/lit", 1, {}), by_name);
    EXPECT_EQ(manager.find_material("lit"), by_path);
    // Three lines for four creations: the call with the taken name "plain" logged nothing.
    EXPECT_EQ(manager_lines(log), (std::vector<std::string>{"material `plain` created", "material `lit` created",
                                                            "material `res` created"}));
}

// A script's material has the configuration's instance bound: each draw of
// it encodes that many instances. Nothing is registered for a refused count.
TEST_F(asset_manager_materials, instance_counts_past_the_bound_are_refused)
{
    write_shader(effect_folder() / "shaders/lit", "lit");
    // 65537 is the first count past the bound of 65536. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    for (const std::int32_t count : {65537, 2147483647, -1, -2147483647 - 1})
        EXPECT_EQ(thrown_text<std::out_of_range>(
                      [&] { manager.create_material_ext("big", "shaders/lit", "shaders/lit", count, {}); }),
                  std::string(k_at) + "405. instance_count out of range in big")
            << count;
    EXPECT_EQ(manager.find_material("big"), nullptr);
    // The bound itself is allowed, and the name "big" is still free after four refusals. The raw
    // pointer outlives the temporary shared_ptr because the manager keeps the registered material.
    auto* largest = dynamic_cast<assets::material*>(
        manager.create_material_ext("big", "shaders/lit", "shaders/lit", 65536, {}).get());
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->instance_count(), 65536);
}

// Materials that name one shader file, by whatever spelling, keep one text
// of it while the effect loads; those that also share its path and defines
// keep one converted text after the GPU build's conversion.
TEST_F(asset_manager_materials, materials_naming_one_shader_keep_one_text)
{
    write_shader(effect_folder() / "shaders/lit", "lit");
    write_shader(effect_folder() / "shaders/other", "other");
    const std::pair<const char*, const char*> made[] = {{"m0", "shaders/lit"},
                                                        {"m1", "shaders/lit"},
                                                        {"m2", "shaders/lit"},
                                                        {"m3", "shaders/./lit"},
                                                        {"m4", "shaders/other"}};
    std::vector<std::size_t> handles;
    for (auto [name, path] : made) {
        auto* own = dynamic_cast<assets::material*>(manager.create_material(name, path).get());
        ASSERT_NE(own, nullptr);
        // The pipeline handle is the index of the material's record in frame().shaders, which is
        // how the texts are reached below.
        handles.push_back(static_cast<std::size_t>(own->pipeline_handle()));
    }
    // Looks the record up again at each call, so the same lambda reads the source text before
    // compile_shaders() and the converted text after it.
    const auto record = [&](std::size_t i) -> const ::zvl::fxr::shader_info& { return frame().shaders.at(handles[i]); };
    // "shaders/./lit" resolves to the same file as "shaders/lit", so m3 shares the loaded text
    // too, although its path is spelled differently.
    for (std::size_t i : {1, 2, 3}) {
        EXPECT_TRUE(record(i).vertex_shader.shares(record(0).vertex_shader)) << i;
        EXPECT_TRUE(record(i).fragment_shader.shares(record(0).fragment_shader)) << i;
    }
    EXPECT_FALSE(record(4).vertex_shader.shares(record(0).vertex_shader));
    EXPECT_EQ(record(4).vertex_shader, "vert other");

    shader_builder& builder = r.engine.get_assets_builder().get_backend_context().get_shader_builder();
    // Conversion is done once per path, defines and stage. Five materials with two stages each
    // would take ten conversions; three distinct spellings take six.
    builder.compile_shaders();
    // Two stages of "shaders/lit", "shaders/./lit" and "shaders/other".
    EXPECT_EQ(builder.converted_texts(), 6u);
    // m3 is left out here: its own spelling gives it a separate converted text, so below it is
    // compared by content and not by sharing.
    for (std::size_t i : {1, 2}) {
        EXPECT_TRUE(record(i).vertex_shader.shares(record(0).vertex_shader)) << i;
        EXPECT_TRUE(record(i).fragment_shader.shares(record(0).fragment_shader)) << i;
    }
    EXPECT_EQ(record(3).vertex_shader, record(0).vertex_shader);
    // Conversion may add to the source, so the original words are searched for inside the text and
    // not compared with the whole of it.
    EXPECT_NE(record(0).vertex_shader.str().find("vert lit"), std::string::npos);
    EXPECT_NE(record(4).fragment_shader.str().find("frag other"), std::string::npos);
}

TEST_F(asset_manager_materials, textures_and_meshes_made_after_the_build_take_new_handlers_and_reach_the_next_frame)
{
    write_shader(effect_folder() / "plain", "effect");
    auto early = manager.create_image("early", image_type::texture);
    manager.create_material("plain", "");
    auto early_mesh = manager.create_static_mesh("early mesh");
    manager.upload_mesh_data(early_mesh, "$builtin$meshes/quad");
    r.build();
    // The order is textures, vertex sources, index sources, drawables, the same as in the
    // recorder's `made`. These counts double as the first free index of each table in the checks
    // that follow.
    const std::vector<std::size_t> built{frame().textures.size(), frame().vertex_sources.size(),
                                         frame().index_sources.size(), frame().drawables.size()};
    ASSERT_EQ(r.gpu->made, built);

    auto late = std::dynamic_pointer_cast<assets::texture>(manager.create_image("late", image_type::texture));
    auto late_attachment =
        std::dynamic_pointer_cast<assets::image>(manager.create_image("late attachment", image_type::attachment));
    ASSERT_NE(late, nullptr);
    ASSERT_NE(late_attachment, nullptr);
    // Past every handler handed over: none is given out twice.
    EXPECT_EQ(late->get_texture_handle(), static_cast<std::int64_t>(built[0]));
    // Indexes are handed out in creation order: with N textures at the build, "late" takes N and
    // this attachment N + 1.
    EXPECT_EQ(late_attachment->get_texture_handle(), static_cast<std::int64_t>(built[0] + 1));
    const std::uint8_t red[] = {255, 0, 0, 255};
    // One rgba8 pixel, hence four bytes. As the texture is not made yet, the pixels wait in its
    // record until the next frame.
    late->upload_pixels(data_t::create_non_owning(red, sizeof red), 1, 1, interfaces::pixel_format_type::rgba8);

    auto late_mesh = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("late mesh"));
    manager.upload_mesh_data(late_mesh, "$builtin$meshes/quad");
    // The mesh's render handle leads to a view that lists its sources and drawables by table
    // index. Each must equal the count at the build, the first index past what the back end
    // already has.
    const mesh_view& view = r.engine.get_assets_builder().get_resources_manager().get_mesh(
        static_cast<std::uint64_t>(late_mesh->render_handle()));
    EXPECT_EQ(view.vertex_source, built[1]);
    EXPECT_EQ(view.index_source, built[2]);
    EXPECT_EQ(view.drawables, std::vector<std::uint32_t>{static_cast<std::uint32_t>(built[3])});

    // Nothing reaches the back end for them before the next frame.
    EXPECT_TRUE(r.gpu->textures.empty());
    EXPECT_TRUE(r.gpu->ktx_loads.empty());
    EXPECT_EQ(std::count(r.gpu->calls.begin(), r.gpu->calls.end(), "create_added_resources"), 0);

    r.engine.draw_to_framebuffer(test::empty_scene());
    // The second frame finds nothing waiting, so the creation call is counted once for the two
    // draws.
    r.engine.draw_to_framebuffer(test::empty_scene());
    EXPECT_EQ(std::count(r.gpu->calls.begin(), r.gpu->calls.end(), "create_added_resources"), 1);
    // Two textures, one vertex source, one index source and one drawable were added since the
    // build.
    EXPECT_EQ(r.gpu->made, (std::vector<std::size_t>{built[0] + 2, built[1] + 1, built[2] + 1, built[3] + 1}));
    ASSERT_EQ(r.gpu->added_texture_data.size(), 2u);
    // Entry 0 belongs to "late", whose pixels were uploaded before the frame and so travel with
    // its creation.
    EXPECT_FALSE(r.gpu->added_texture_data[0].empty());
    // The copy the back end took is freed, as at the build.
    EXPECT_TRUE(frame().textures[built[0]].data.empty());

    // Made: later contents go straight to the back end, to the new handler.
    r.gpu->texture_pixel_bytes = 4;
    late->upload_pixels(data_t::create_non_owning(red, sizeof red), 1, 1, interfaces::pixel_format_type::rgba8);
    // The recorder's list was still empty before the frames, so a size of one also shows that
    // creating the added textures did not pass through it as an upload.
    ASSERT_EQ(r.gpu->textures.size(), 1u);
    EXPECT_EQ(r.gpu->textures[0].texture, built[0]);

    // A mesh added after the build and changed before the next frame is
    // made first, then changed under its own handlers.
    auto second = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("second mesh"));
    manager.upload_mesh_data(second, "$builtin$meshes/quad");
    // The first upload leaves the mesh waiting. Changing it again forces the waiting creation at
    // once, which takes the count to two without a frame being drawn.
    manager.upload_mesh_data(second, "$builtin$meshes/quad.abc");
    EXPECT_EQ(std::count(r.gpu->calls.begin(), r.gpu->calls.end(), "create_added_resources"), 2);
    ASSERT_FALSE(r.gpu->meshes.empty());
    // "late mesh" took the first index past the build, so this mesh has the one after it in every
    // table.
    EXPECT_EQ(r.gpu->meshes.back().vertex_source, built[1] + 1);
    EXPECT_EQ(r.gpu->meshes.back().index_source, built[2] + 1);
    ASSERT_FALSE(r.gpu->ranges.empty());
    EXPECT_EQ(r.gpu->ranges.back().drawable, built[3] + 1);
    EXPECT_EQ(manager.create_image("early", image_type::texture), early);
}

TEST_F(asset_manager_materials, assets_that_need_pipelines_or_passes_are_refused_after_the_build)
{
    write_shader(effect_folder() / "plain", "effect");
    auto material = manager.create_material("plain", "");
    r.build();
    // Sizes of the frame's tables. Comparing them before and after the refused calls shows that no
    // creation got halfway and left a record behind.
    const auto counts = [&] {
        return std::vector<std::size_t>{frame().textures.size(), frame().shaders.size(), frame().passes.size(),
                                        frame().drawables.size(), frame().vertex_sources.size()};
    };
    const std::vector<std::size_t> built = counts();

    // The refusals depend on the kind of asset and not on its input: the shader "plain" exists and
    // would be accepted before the build.
    const struct {
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {[&] { manager.create_material("late", "plain"); }, "material `late` cannot be created after the build"},
        {[&] { manager.create_material_ext("late", "plain", "plain", 2, {"A"}); },
         "material `late` cannot be created after the build"},
        {[&] { manager.create_render_target("late"); }, "render target `late` cannot be created after the build"},
        {[&] { manager.create_morph("late", interfaces::morphing_type::beauty); },
         "morph `late` cannot be created after the build"},
        {[&] { manager.create_face("late"); }, "face `late` cannot be created after the build"},
        {[&] { manager.create_procedural_texture("late", interfaces::procedural_algorithm_type::camera_composer); },
         "procedural texture `late` cannot be created after the build"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrown_text<std::logic_error>(c.make), c.message);
    EXPECT_EQ(counts(), built);
    EXPECT_EQ(manager.find_material("late"), nullptr);
    EXPECT_EQ(manager.find_render_target("late"), nullptr);
    EXPECT_EQ(manager.find_morph("late"), nullptr);
    EXPECT_EQ(manager.find_face("late"), nullptr);
    EXPECT_EQ(manager.find_image("late"), nullptr);
    // What the build made is still found by name.
    EXPECT_EQ(manager.create_material("plain", ""), material);
}

TEST_F(asset_manager_materials, paths_outside_the_folders_are_refused_and_register_nothing)
{
    write_shader(effect_folder() / "ok", "ok");
    const std::size_t pipelines = frame().shaders.size();
    // An absolute path, a file URL, a climb out of the effect folder and a climb out of the
    // resource folder behind its prefix.
    for (const char* path : {"/etc/passwd", "file:///etc/passwd", "../../x", "$resources$/../../x"}) {
        EXPECT_THROW(manager.create_material("bad", path), std::invalid_argument) << path;
        // The vertex path "ok" is valid here, so the error must come from the fragment path, and
        // it must come before the material is registered.
        EXPECT_THROW(manager.create_material_ext("bad", "ok", path, 0, {}), std::invalid_argument) << path;
    }
    // A path that stays inside the folders but names no file is another error: runtime_error, not
    // invalid_argument.
    EXPECT_THROW(manager.create_material("bad", "missing"), std::runtime_error);
    EXPECT_EQ(manager.find_material("bad"), nullptr);
    EXPECT_EQ(frame().shaders.size(), pipelines);
}

TEST_F(asset_manager_materials, built_in_material_names_go_to_their_builders)
{
    // An unknown built-in material throws, whereas an unknown built-in mesh gives null.
    const std::string text =
        thrown_text<std::logic_error>([&] { manager.create_material("$builtin$materials/unknown", ""); });
    EXPECT_EQ(text, std::string(k_at) +
                        "414. cannot find builtin material.: m_builtin_materials_builders.find(*builtin_name) != "
                        "m_builtin_materials_builders.end()");

    std::string seen_vertex_path;
    // The builder is registered under the bare name, without the "$builtin$" that callers put
    // before it.
    manager.register_builtin_material("materials/camera", [&](const std::string& name, const std::string& vertex_path) {
        seen_vertex_path = vertex_path;
        return std::make_shared<assets::material>(name, r.engine, "v", "f");
    });
    // The builder takes a name and a vertex path, so the fragment path goes nowhere. The instance
    // count is not passed to it either, yet the finished material has 5, so the manager sets it
    // afterwards.
    auto made = manager.create_material_ext("$builtin$materials/camera", "shaders/cam", "ignored", 5, {});
    EXPECT_EQ(seen_vertex_path, "shaders/cam");
    EXPECT_EQ(made->get_name(), "$builtin$materials/camera");
    EXPECT_EQ(dynamic_cast<assets::material&>(*made).instance_count(), 5);
    // The registry keeps the name with its marker, so lookups must use the full form.
    EXPECT_EQ(manager.find_material("$builtin$materials/camera"), made);
}

} // namespace
