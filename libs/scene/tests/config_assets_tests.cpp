/*
 * Loads small scene configurations and compares what they produce: attachments, textures, camera
 * planes, masks, procedural textures and render targets. Each test builds JSON text, passes it to
 * a load helper, then looks at two places, the reader's maps by name and the manager's own lists.
 * After a failed load the two can differ, so the failure tests check what was left behind as well
 * as the message. Table tests build a new case for each row, because names registered by one row
 * would otherwise be found by the next.
 */
#include "config_test_support.hpp"

#include <zvl/interfaces/attachment.hpp>
#include <zvl/interfaces/camera_texture.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/interfaces/procedural_texture.hpp>
#include <zvl/scene/internal/assets/images/image.hpp>
#include <zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp>
#include <zvl/scene/empty_effect_configuration.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>

#include <stb_image_write.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using namespace zvl::interfaces;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Start of the deserializer's own messages. A row appends the number, a dot and the text, so the
// number is part of the expectation: the same wording under 66 and under 118 counts as two
// different failures.
constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";

// Splices the pieces as raw text, so items must already be valid JSON. With "images" and {} the
// result is {"scene": "s", "assets": {"images": {}}}. The rest argument lands after the brace that
// closes "assets", which makes it a sibling of that section, and it has to bring its own leading
// comma.
std::string with_assets(const std::string& section, const std::string& items, const std::string& rest = "")
{
    return R"({"scene": "s", "assets": {")" + section + "\": " + items + "}" + rest + "}";
}

// One row of the table below, filled by position. The nested info takes load action, store action,
// pixel format, clear value and mipmap flag in that order, so reordering fields here or there
// shifts the meaning of the rows.
struct expected_attachment {
    const char* items;
    attachment_type type;
    std::int32_t width;
    std::int32_t height;
    attachment_info info;
    texture_filtering_mode filtering;
};

// Covers defaults as much as explicit settings. A missing side falls back to 320 or 240
// separately, so {"width": 256} gives 256 x 240, while a size written as an array is ignored as a
// whole and gives 320 x 240. Fractions are cut off: 16.9 becomes 16.
TEST(config_attachments, items_give_their_type_size_actions_format_colour_and_filtering)
{
    using lo = attachment_load_op;
    using so = attachment_store_op;
    using pf = pixel_format_type;
    using tf = texture_filtering_mode;
    // The default clear value for colour. A single number is spread over the three colour
    // channels, so [0.5] gives (0.5, 0.5, 0.5, 1). Two or more numbers replace the leading
    // components and leave the others: [1, 0] gives (1, 0, 0, 1). A fifth number is dropped.
    const interfaces::vec4 black{0.f, 0.f, 0.f, 1.f};
    // Depth rows start from (1, 0, 0, 1) and do not spread a single number, so [0] gives (0, 0, 0,
    // 1), which equals black. Depth also ignores "format" and "generate_mipmaps", even a value of
    // the wrong type, and defaults to linear filtering where colour defaults to point. Unknown
    // words such as "bgra8", "CLEAR" and "keep" leave the default in place instead of failing.
    const expected_attachment cases[] = {
        {R"({"type": "color"})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, black, false},
         tf::point},
        {R"({"type": "color", "clear": [0.5]})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, {.5f, .5f, .5f, 1.f}, false},
         tf::point},
        {R"({"type": "color", "clear": [1, 0]})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, {1.f, 0.f, 0.f, 1.f}, false},
         tf::point},
        {R"({"type": "color", "clear": [1, 0, 0, 0, 9]})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, {1.f, 0.f, 0.f, 0.f}, false},
         tf::point},
        {R"({"type": "color", "clear": []})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, black, false},
         tf::point},
        {R"({"type": "depth", "format": "r8", "filtering": "linear", "generate_mipmaps": "no"})",
         attachment_type::depth,
         320,
         240,
         {lo::clear, so::save, pf::depth24, {1.f, 0.f, 0.f, 1.f}, false},
         tf::linear},
        {R"({"type": "depth", "clear": [0]})",
         attachment_type::depth,
         320,
         240,
         {lo::clear, so::save, pf::depth24, black, false},
         tf::linear},
        {R"({"type": "depth", "clear": [0.25, 1]})",
         attachment_type::depth,
         320,
         240,
         {lo::clear, so::save, pf::depth24, {.25f, 1.f, 0.f, 1.f}, false},
         tf::linear},
        {R"({"type": "color", "format": "rgba8"})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, black, false},
         tf::point},
        {R"({"type": "color", "format": "bgra8"})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, black, false},
         tf::point},
        {R"({"type": "color", "format": "rg16f", "generate_mipmaps": true, "filtering": "trilinear",
             "load_state": "load", "store_state": "discard", "size": {"width": 256}})",
         attachment_type::color,
         256,
         240,
         {lo::load, so::discard, pf::rg16f, black, true},
         tf::trilinear},
        {R"({"type": "color", "load_state": "CLEAR", "store_state": "keep", "filtering": "bilinear",
             "size": [256, 256]})",
         attachment_type::color,
         320,
         240,
         {lo::clear, so::save, pf::rgba8, black, false},
         tf::linear},
        {R"({"type": "color", "load_state": "dont_care", "size": {"width": 16.9, "height": 8}})",
         attachment_type::color,
         16,
         8,
         {lo::dont_care, so::save, pf::rgba8, black, false},
         tf::point},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        test::config_case f;
        f.load(with_assets("attachments", std::string(R"({"a": )") + c.items + "}"));
        // Guards the at() below, which would throw on a missing name. A failed ASSERT leaves the
        // whole test, so the rows after it do not run.
        ASSERT_EQ(f.reader.images().count("a"), 1u);
        auto image = f.reader.images().at("a");
        // Reader and manager must hold the same object, not two equal ones; a change made through
        // one is then seen through the other.
        EXPECT_EQ(image, f.manager.find_image("a"));
        auto attachment = image->as_attachment();
        EXPECT_EQ(attachment->get_attachment_type(), c.type);
        EXPECT_EQ(attachment->get_width(), c.width);
        EXPECT_EQ(attachment->get_height(), c.height);
        EXPECT_EQ(attachment->get_info(), c.info);
        EXPECT_EQ(attachment->get_filtering_mode(), c.filtering);
        // The flag is read from the implementation class, so the cast also requires the loaded
        // object to be an assets::image.
        EXPECT_TRUE(std::dynamic_pointer_cast<assets::image>(image)->is_serializable());
    }
}

TEST(config_attachments, arrays_name_items_by_index_and_bad_items_fail)
{
    {
        // Array items get their position as a name, counted from zero, so the depth attachment is
        // found under "1".
        test::config_case listed;
        listed.load(with_assets("attachments", R"([{"type": "color"}, {"type": "depth"}])"));
        EXPECT_EQ(listed.reader.images().size(), 2u);
        EXPECT_EQ(listed.reader.images().at("1")->as_attachment()->get_attachment_type(), attachment_type::depth);
    }

    // Sizes are refused at zero, below zero and far above the limit. The 1e300 row needs the range
    // check to run on the number as parsed, since converting such a value to an integer first is
    // undefined in C++. An empty type word takes the same path as an unknown one, while an absent
    // type fails earlier, in the JSON library.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a": {"type": "Color"}})", std::string(k_prefix) + "242. invalid attachment type: Color"},
        {R"({"a": {"type": ""}})", std::string(k_prefix) + "242. invalid attachment type: "},
        {R"({"a": {"size": {}}})", "key 'type' not found"},
        {R"({"a": {"type": "color", "size": {"width": 100000}}})",
         std::string(k_prefix) + "66. width out of range in a"},
        {R"({"a": {"type": "color", "size": {"height": 0}}})", std::string(k_prefix) + "66. height out of range in a"},
        {R"({"a": {"type": "color", "size": {"width": -4}}})", std::string(k_prefix) + "66. width out of range in a"},
        {R"({"a": {"type": "color", "size": {"width": 1e300}}})",
         std::string(k_prefix) + "66. width out of range in a"},
        {R"({"a": {"type": "color", "size": {"width": true}}})", "type must be number, but is boolean"},
        {R"({"a": {"type": "color", "clear": "red"}})", "type must be array, but is string"},
        {R"({"a": {"type": "color", "generate_mipmaps": 1}})", "type must be boolean, but is number"},
        {R"({"a": {"type": "depth", "filtering": 1}})", "type must be string, but is number"},
    };
    for (const auto& [items, expected] : cases) {
        SCOPED_TRACE(items);
        test::config_case f;
        // Compares the end of the message because the JSON library puts its own exception tag in
        // front of its text.
        EXPECT_THAT(f.load_failure(with_assets("attachments", items)), EndsWith(expected));
        // A refused item must not stay behind in the reader under its name.
        EXPECT_EQ(f.reader.images().count("a"), 0u);
    }
    // The section's shape is checked even when it holds nothing to read: an empty array is refused
    // just like a filled one. The message is the deserializer's own, so it is compared whole.
    test::config_case not_object;
    EXPECT_EQ(not_object.load_failure(R"({"scene": "s", "assets": []})"),
              std::string(k_prefix) + "107. assets_iter->second.is_object()");
}

// Shares one set of attachments between the render target tests. The helper that builds the text
// is public and static so that the table test, which does not use the fixture, can call it too.
class config_render_targets : public test::config_fixture {
public:
    // Declares two colour attachments and one depth attachment, then adds "render_targets" beside
    // "assets" at the root. The argument may be an object, whose keys become target names, or an
    // array, whose positions do.
    static std::string with_targets(const std::string& targets)
    {
        return with_assets("attachments", R"({"a": {"type": "color"}, "b": {"type": "color"}, "d": {"type": "depth"}})",
                           R"(, "render_targets": )" + targets);
    }

    // Returns the target's slots, empty ones included. An unknown target name throws from at().
    std::vector<std::shared_ptr<interfaces::image>> attached(const std::string& target) const
    {
        return reader.render_targets().at(target)->get_attachments();
    }
};

// Covers both ways to write a target: a bare list of attachment names, and an object that carries
// the list under "attachments" together with options.
TEST_F(config_render_targets, lists_attach_their_attachments_in_order)
{
    load(with_targets(R"({"rt": ["a", "b"], "depth": {"attachments": ["a", "d"], "force_save": true}})"));
    const auto& images = reader.images();
    // There are four slots. Colour attachments fill them from the front in list order and the
    // unused ones stay null.
    EXPECT_EQ(attached("rt"),
              (std::vector<std::shared_ptr<interfaces::image>>{images.at("a"), images.at("b"), nullptr, nullptr}));
    // Depth has the fixed slot 3, whatever its place in the list: "d" is the second name here, yet
    // it is not in slot 1.
    EXPECT_EQ(attached("depth")[3], images.at("d"));
    auto rt = std::dynamic_pointer_cast<assets::render_target>(reader.render_targets().at("rt"));
    auto depth = std::dynamic_pointer_cast<assets::render_target>(reader.render_targets().at("depth"));
    // The bare list has no room for options, so this target shows the defaults: neither flag set,
    // one sample and a scale of 1.
    EXPECT_FALSE(rt->force_load());
    EXPECT_FALSE(rt->force_save());
    EXPECT_FALSE(depth->force_load());
    EXPECT_TRUE(depth->force_save());
    EXPECT_TRUE(rt->is_serializable());
    EXPECT_EQ(rt->get_samples_count(), 1);
    EXPECT_FLOAT_EQ(rt->get_scale(), 1.f);
}

TEST_F(config_render_targets, the_object_form_applies_its_options)
{
    // The outer array names the targets "0", "1" and "2", and the first one mixes the bare list
    // form with the object form. The sample count 4.7 is cut to 4. An empty attachment list is
    // accepted, which lets the last target test its size alone.
    load(with_targets(R"([["a"], {"attachments": ["b"], "width": 64, "height": 32, "scale": 0.5,
                                  "samples_count": 4.7, "force_load": true},
                          {"attachments": [], "width": 64}])"));
    ASSERT_EQ(reader.render_targets().size(), 3u);
    EXPECT_EQ(attached("0")[0], reader.images().at("a"));
    auto options = reader.render_targets().at("1");
    EXPECT_EQ(options->get_width(), 64);
    EXPECT_EQ(options->get_height(), 32);
    EXPECT_FLOAT_EQ(options->get_scale(), 0.5f);
    EXPECT_EQ(options->get_samples_count(), 4);
    EXPECT_TRUE(std::dynamic_pointer_cast<assets::render_target>(options)->force_load());
    auto width_only = reader.render_targets().at("2");
    EXPECT_EQ(width_only->get_width(), 0) << "a width without a height is ignored";
}

TEST(config_render_targets_failures, malformed_targets_fail)
{
    // The sample count passes two checks: 16 fails the range check under 66, while 3 is inside the
    // range and is refused by the second check under 126. Scale must be above zero and has an
    // upper limit; 1e300 would not fit a float. The size rows give both sides, because a width
    // without a height is ignored and would not reach the check. An object without "attachments"
    // is itself taken for the list, hence the complaint about an object.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"rt": ["a", "x"]})", std::string(k_prefix) + "78. cannot find value with key `x`"},
        {R"({"rt": {"names": ["a"]}})", "type must be array, but is object"},
        {R"({"rt": [1]})", "type must be string, but is number"},
        {R"({"rt": {"attachments": ["a"], "force_load": 1}})", "type must be boolean, but is number"},
        {R"({"rt": {"attachments": ["a"], "scale": "big"}})", "type must be number, but is string"},
        {R"({"rt": {"attachments": ["a"], "width": 20000, "height": 4}})",
         std::string(k_prefix) + "66. width out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "width": 4, "height": 0}})",
         std::string(k_prefix) + "66. height out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "samples_count": 3}})",
         std::string(k_prefix) + "126. samples_count out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "samples_count": 16}})",
         std::string(k_prefix) + "66. samples_count out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "scale": 0}})", std::string(k_prefix) + "118. scale out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "scale": -0.5}})", std::string(k_prefix) + "118. scale out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "scale": 1e300}})", std::string(k_prefix) + "118. scale out of range in rt"},
        {R"({"rt": {"attachments": ["a"], "scale": 1e6}})", std::string(k_prefix) + "118. scale out of range in rt"},
    };
    for (const auto& [targets, expected] : cases) {
        SCOPED_TRACE(targets);
        test::config_case f;
        EXPECT_THAT(f.load_failure(config_render_targets::with_targets(targets)), EndsWith(expected));
        // The reader lists a target after its attachments and options were all accepted, so a
        // failure leaves its map empty.
        EXPECT_TRUE(f.reader.render_targets().empty());
    }
    // A failed look-up comes after the creation: the target keeps what was
    // attached before.
    test::config_case f;
    f.load_failure(config_render_targets::with_targets(R"({"rt": ["a", "x"]})"));
    // The manager already owns the target here, unlike the reader, whose map stays empty after the
    // same failure. Code that walks the manager after a failed load can meet such a partly filled
    // target.
    ASSERT_EQ(f.manager.render_targets().size(), 1u);
    EXPECT_EQ(f.manager.render_targets()[0]->get_attachments()[0], f.reader.images().at("a"));
}

using bytes = std::vector<std::uint8_t>;

// Callback for the PNG writer; context is the pointer handed to stbi_write_png_to_func and must
// point to a bytes vector. It copies the data, since the writer's buffer is not kept after the
// call, and adds to the end so that output in several pieces would still join up.
void append(void* context, void* data, int size)
{
    auto* out = static_cast<bytes*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Adds real image files to the shared fixture, because a texture's size comes from the decoded
// file and not from the configuration.
class config_images : public test::config_fixture {
protected:
    // Writes a PNG below the effect folder, where relative file names of the configuration are
    // looked up. Call it before load, which reads the pixels before it returns.
    void write_png(const std::string& name, int width, int height)
    {
        // Four bytes per pixel, so 3 x 2 needs 24 bytes and a row takes 12. All bytes share one
        // value because the tests compare sizes, not colours.
        bytes pixels(static_cast<std::size_t>(width * height * 4), 200);
        bytes out;
        stbi_write_png_to_func(append, &out, width, height, 4, pixels.data(), width * 4);
        // Built from an iterator range so that zero bytes inside the PNG do not end the string
        // early.
        write(effect_folder() / name, std::string(out.begin(), out.end()));
    }
};

TEST_F(config_images, textures_take_their_settings_and_their_pixels_at_the_end_of_the_load)
{
    write_png("a.png", 3, 2);
    write_png("images/b.png", 5, 4);
    // Images "a" and "c" use the same file and differ in the filter word alone, so comparing their
    // filtering modes isolates the effect of the unknown word "smooth".
    load(with_assets("images", R"({"a": {"type": "texture", "file_name": "a.png"},
                                   "b": {"type": "texture", "file_name": "images/b.png", "mips": true,
                                         "tiled": true, "filter": "trilinear"},
                                   "c": {"type": "texture", "file_name": "a.png", "filter": "smooth"}})"));
    auto a = reader.images().at("a")->as_texture();
    auto b = reader.images().at("b")->as_texture();
    auto c = reader.images().at("c")->as_texture();
    EXPECT_EQ(a->get_width(), 3);
    EXPECT_EQ(a->get_height(), 2);
    EXPECT_FALSE(a->has_mips());
    EXPECT_EQ(b->get_width(), 5);
    EXPECT_TRUE(b->has_mips());
    EXPECT_TRUE(b->get_tiling());
    EXPECT_EQ(b->get_filtering_mode(), texture_filtering_mode::trilinear);
    EXPECT_EQ(c->get_filtering_mode(), a->get_filtering_mode()) << "an unknown filter word changes nothing";
    // The texture keeps the name as written in the configuration, not the path it was resolved to.
    EXPECT_EQ(b->get_file_name(), "images/b.png");
}

TEST_F(config_images, camera_planes_and_masks_are_declared)
{
    // No files are written for this test: camera planes and masks are declared by kind and have no
    // "file_name". A mask gets its type from "recognizer_feature_name"; its key in the section is
    // free, as "shine" with the feature "lips_shining" shows.
    load(with_assets("images", R"({"y": {"type": "camera", "format": "y"}, "uv": {"type": "camera", "format": "uv"},
                                   "hair": {"type": "segmentation_mask", "recognizer_feature_name": "hair",
                                            "active": false},
                                   "skin": {"type": "segmentation_mask", "recognizer_feature_name": "skin"},
                                   "shine": {"type": "segmentation_mask",
                                             "recognizer_feature_name": "lips_shining"}})"));
    EXPECT_EQ(reader.images().at("shine")->as_segmentation_mask()->get_mask_type(),
              segmentation_mask_type::lips_shining);
    EXPECT_EQ(reader.images().at("y")->as_camera_texture()->get_format(), camera_texture_format::y);
    EXPECT_EQ(reader.images().at("uv")->as_camera_texture()->get_format(), camera_texture_format::uv);
    auto hair = reader.images().at("hair")->as_segmentation_mask();
    EXPECT_EQ(hair->get_mask_type(), segmentation_mask_type::hair);
    EXPECT_FALSE(hair->is_active());
    EXPECT_EQ(reader.images().at("skin")->as_segmentation_mask()->get_mask_type(), segmentation_mask_type::skin);
    // Covers all five images at once; the name is printed on failure because the loop gives no
    // other hint which one broke.
    for (const auto& [name, image] : reader.images())
        EXPECT_TRUE(std::dynamic_pointer_cast<assets::image>(image)->is_serializable()) << name;
}

TEST(config_images_failures, malformed_images_fail_naming_the_image)
{
    // Words are matched with their case, so "Y" and "Hair" are refused although "y" and "hair"
    // work. A plain number in place of an object ends in the same failure as an object without
    // "type". The text for the unknown algorithm comes from the standard library's map look-up,
    // not from the deserializer. The "mips" row fails on the value's type before "a.png", which is
    // not written here, is needed.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"t": {"file_name": "a.png"}})", std::string(k_prefix) + "420. type_it != image.value().end()"},
        {R"({"t": 5})", std::string(k_prefix) + "420. type_it != image.value().end()"},
        {R"({"t": {"type": "texture"}})", std::string(k_prefix) + "456. Unspecified file name in texture t"},
        {R"({"t": {"type": "camera"}})", std::string(k_prefix) + "468. cannot find format field in camera image t"},
        {R"({"t": {"type": "camera", "format": "Y"}})",
         std::string(k_prefix) + "487. invalid camera texture format in image t"},
        {R"({"t": {"type": "video"}})", std::string(k_prefix) + "597. not supported image type: video"},
        {R"({"t": {"type": "segmentation_mask"}})",
         std::string(k_prefix) + "552. Unspecified recognizer_feature_name in segmentation mask t"},
        {R"({"t": {"type": "segmentation_mask", "recognizer_feature_name": "Hair"}})",
         "Unknown segmentation mask name."},
        {R"({"t": {"type": "procedural_texture"}})",
         std::string(k_prefix) + "571. Unspecified algorithm in procedural texture t"},
        {R"({"t": {"type": "procedural_texture", "algorithm": "blur"}})", "unordered_map::at: key not found"},
        {R"({"t": {"type": "texture", "file_name": "a.png", "mips": "yes"}})", "type must be boolean, but is string"},
        {R"({"t": {"type": 3}})", "type must be string, but is number"},
    };
    for (const auto& [images, expected] : cases) {
        SCOPED_TRACE(images);
        test::config_case f;
        EXPECT_THAT(f.load_failure(with_assets("images", images)), EndsWith(expected));
        // Keys are checked before the image is registered under its name, unlike a failure while
        // reading pixels, which comes later and leaves the image in place.
        EXPECT_EQ(f.reader.images().count("t"), 0u);
    }
    test::config_case not_object;
    // The attachments step checks "assets" first.
    EXPECT_EQ(not_object.load_failure(R"({"scene": "s", "assets": 1})"),
              std::string(k_prefix) + "107. assets_iter->second.is_object()");
}

TEST(config_images_failures, file_names_stay_inside_the_effect_and_resource_folders)
{
    // Four ways to point outside: one step up, a step down followed by two up, an absolute path
    // and a file URL. The second shows that looking at the start of the name is not enough.
    for (const std::string escape : {"../x.png", "a/../../x.png", "<abs>", "file://<abs>"}) {
        SCOPED_TRACE(escape);
        test::config_case f;
        // A readable image just outside the effect folder.
        bytes pixels(16, 200);
        bytes out;
        stbi_write_png_to_func(append, &out, 2, 2, 4, pixels.data(), 8);
        // The file exists and is a valid 2 x 2 image, so the load cannot fail merely because
        // nothing is there or because it does not decode.
        const std::string outside = (f.folder.path() / "x.png").string();
        f.write(outside, std::string(out.begin(), out.end()));
        std::string name = escape;
        // The placeholder is five characters long, which is the length passed to replace. The
        // absolute path is known at run time only, since it depends on the case's folder.
        if (auto at = name.find("<abs>"); at != std::string::npos)
            name.replace(at, 5, outside);

        EXPECT_THAT(
            f.load_failure(with_assets("images", R"({"t": {"type": "texture", "file_name": ")" + name + "\"}}")),
            ::testing::HasSubstr("Effect resource name"));
        // The texture is already registered, because the file is opened at the end of the load. A
        // width of 0 instead of 2 proves that no pixels were taken from the outside file.
        EXPECT_EQ(f.reader.images().at("t")->as_texture()->get_width(), 0);
    }
}

TEST(config_images_failures, an_image_name_an_attachment_took_fails_the_kind_conversion)
{
    // Attachments and images share one set of names, and attachments are read first. The texture
    // "a" therefore meets the existing attachment, and the conversion to a texture fails before
    // the missing "a.png" matters.
    test::config_case f;
    EXPECT_THAT(f.load_failure(R"({"scene": "s", "assets": {"attachments": {"a": {"type": "color"}},
                                   "images": {"a": {"type": "texture", "file_name": "a.png"}}}})"),
                EndsWith("Bad asset cast"));
    // The earlier owner of the name survives the failure unchanged.
    EXPECT_EQ(f.reader.images().at("a")->get_type(), image_type::attachment);
}

} // namespace

namespace {

using namespace zvl;

TEST(config_procedural_textures, sources_resolve_after_the_section_and_sort_orders_them)
{
    test::config_case f;
    // Image "a" names "z", which comes after it both in the text and in key order, so sources can
    // be connected only once the whole section has been read. The sort value 2.9 is cut to 2, a
    // negative one is kept, and "c" leaves it out to show the default.
    f.load(R"({"scene": "s", "assets": {"images": {
        "a": {"type": "procedural_texture", "algorithm": "camera_composer", "src_image": "z", "sort": 2.9},
        "b": {"type": "procedural_texture", "algorithm": "camera_composer", "sort": -3},
        "c": {"type": "procedural_texture", "algorithm": "camera_composer"},
        "z": {"type": "camera", "format": "rgba"}}}})");
    auto a = std::dynamic_pointer_cast<assets::procedural_texture>(f.reader.images().at("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get_src_image(), f.reader.images().at("z"));
    EXPECT_EQ(a->order_key(), 2);
    EXPECT_EQ(std::dynamic_pointer_cast<assets::procedural_texture>(f.reader.images().at("b"))->order_key(), -3);
    EXPECT_EQ(std::dynamic_pointer_cast<assets::procedural_texture>(f.reader.images().at("c"))->order_key(),
              assets::procedural_texture::k_default_order);
    EXPECT_EQ(a->get_algorithm_type(), interfaces::procedural_algorithm_type::camera_composer);
}

TEST(config_procedural_textures, bad_sources_and_sort_values_fail)
{
    // Rows hold just the extra keys; the loop wraps them into an image called "p". The value 1e30
    // is a valid JSON number but too large for the integer order key, so it is refused rather than
    // converted.
    const std::pair<std::string, std::string> cases[] = {
        {R"("src_image": "nowhere")", std::string(k_prefix) + "78. cannot find value with key `nowhere`"},
        {R"("sort": true)", "type must be number, but is boolean"},
        {R"("sort": "1")", "type must be number, but is string"},
        {R"("sort": 1e30)", std::string(k_prefix) + "66. sort out of range in p"},
    };
    for (const auto& [keys, expected] : cases) {
        SCOPED_TRACE(keys);
        test::config_case f;
        // The two closing braces end the image "p" and the section's object. The line break inside
        // the raw string is plain white space to the JSON parser.
        EXPECT_THAT(f.load_failure(with_assets("images", R"({"p": {"type": "procedural_texture",
                                                "algorithm": "camera_composer", )" +
                                                             keys + "}}")),
                    EndsWith(expected));
    }
}

// A texture that holds itself through its sources would never be released.
TEST(config_procedural_textures, sources_that_lead_back_to_the_texture_fail)
{
    // In the ring p takes q, q takes r and r takes p. Any two of these links are fine together and
    // the third closes the ring, so a check that compares a texture with its direct source would
    // catch the first row but miss this one.
    const std::pair<const char*, const char*> cases[] = {
        {"itself", R"({"p": {"type": "procedural_texture", "algorithm": "camera_composer", "src_image": "p"}})"},
        {"a_ring_of_three", R"({"p": {"type": "procedural_texture", "algorithm": "camera_composer", "src_image": "q"},
            "q": {"type": "procedural_texture", "algorithm": "camera_composer", "src_image": "r"},
            "r": {"type": "procedural_texture", "algorithm": "camera_composer", "src_image": "p"}})"},
    };
    for (const auto& [what, images] : cases) {
        SCOPED_TRACE(what);
        test::config_case f;
        EXPECT_THAT(f.load_failure(with_assets("images", images)), HasSubstr("the sources would form a cycle"));
    }
}

TEST(config_procedural_textures, the_empty_effect_shows_the_camera_through_one_composer)
{
    test::config_case f;
    // Loads the built-in configuration text itself, so an edit to that constant that no longer
    // parses or adds an image shows up here.
    f.load(std::string(k_empty_effect_configuration));
    EXPECT_EQ(f.scene->get_name(), "camera");
    ASSERT_EQ(f.manager.images().size(), 1u);
    auto camera = f.manager.find_image("camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->get_type(), interfaces::image_type::procedural_texture);
    // The conversion throws when the object is of another kind, so not throwing is the proof that
    // the algorithm is the camera composer.
    EXPECT_NO_THROW(camera->as_procedural_texture()->as_camera_composer());
    EXPECT_EQ(f.reader.images().at("camera"), camera);
    EXPECT_EQ(f.scene->get_render_list()->get_name(), "cameraempty_list");
}

} // namespace
