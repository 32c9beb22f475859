// Scripts against a real asset manager over the recording back end: what
// the asset classes' rows do to assets, textures and the camera composer,
// and that every name or descriptor a script hands over stays inside the
// effect's folders.

#include "assets_test_support.hpp"
#include "image_kinds_support.hpp"

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/test_support/open_descriptors.hpp"

#include <zvl/interfaces/camera_parameters.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zvl;
using test::byte_vector;
namespace fs = std::filesystem;

// Sixteen bytes that the tests store under .ktx names. Loading them into a texture is refused,
// while createResource accepts them because it does not decode such files.
const byte_vector k_ktx11 = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};

// Fixture that drives a real asset manager from JavaScript and checks the outcome from both sides.
// Scripts go through run and text into one context, so a variable made by one call is there for
// the next. What a script cannot see is read natively: errors gives the log lines of refused
// calls, native_image and record lead from a name to the texture in the pool, and uploads counts
// what the back end was sent.
class asset_scripts : public test::assets_fixture {
public:
    asset_scripts()
    {
        // The composer's passes read the library's own shaders.
        resources.add_resource_path(std::string("file://") + ZVL_SOURCE_RESOURCES_DIR);
        // Gives the script context the same folder prefixes as the fixture's own context.
        script_folders.prefixes = context.prefixes;
        // The classes are registered before the two instances below are exposed under the names of
        // their interfaces.
        zvl::register_api(module, {});
        expose_instance_to_js<interfaces::asset_manager>(module, "AssetManager", &manager);
        expose_instance_to_js<interfaces::camera>(module, "Camera", &cam);
        // An instance exposed as "AssetManager" is reached from scripts as zvl.assetManager, and
        // "Camera" as zvl.camera. The short name am is a global that the scripts below rely on.
        run("var am = zvl.assetManager;");
    }

    // Background loads nobody collected finish before the folders go.
    ~asset_scripts() override { gcd_scheduler::instance().wait_idle(); }

    js::value run(const std::string& script) { return ctx.evaluate_script(script); }
    std::string text(const std::string& script)
    {
        // A result that has no text form gives a marker that none of the tests expects, so the
        // comparison fails with a readable message.
        return ctx.evaluate_script(script).try_to_string().value_or("<no text>");
    }

    // Errors logged by the bound calls, messages only.
    std::vector<std::string> errors(const std::string& tag = "js_binder") const
    {
        // The default tag is where a refused bound call leaves its message while the script
        // receives undefined. That is why many tests check typeof together with this list. The
        // messages keep the order in which they were logged.
        std::vector<std::string> out;
        for (const auto& r : logs.with_tag(tag))
            if (r.level == severity_level::error)
                out.push_back(r.message);
        return out;
    }

    void write_bytes(const fs::path& path, const byte_vector& bytes)
    {
        // The string is built from a pair of iterators, so zero bytes inside the data are kept.
        write(path, std::string(bytes.begin(), bytes.end()));
    }

    std::shared_ptr<assets::image> native_image(const std::string& name)
    {
        // Gives null both when no image has that name and when the one found is not an
        // assets::image.
        return std::dynamic_pointer_cast<assets::image>(manager.find_image(name));
    }

    const fxr::texture_info& record(const std::string& name)
    {
        // The image's texture handle is the key into the pool. The result of native_image is used
        // unchecked, so the name must belong to an image that exists.
        return textures().pool().get(static_cast<std::uint32_t>(native_image(name)->get_texture_handle()));
    }

    // Uploads the recording back end received, raw or as containers.
    std::size_t uploads() const { return r.gpu->textures.size() + r.gpu->ktx_loads.size(); }

    // Declared ahead of the script context and therefore destroyed after it, so the recorder still
    // exists while the context is torn down.
    test::log_recorder logs;
    camera cam;
    // The context is built from these folders and the module from the context, so the three must
    // stay declared in this order.
    resource_context script_folders;
    js::context ctx{script_folders};
    js::bind::module module{ctx};
    test::open_descriptors descriptors;
};

byte_vector solid_png(int width, int height, std::array<std::uint8_t, 4> colour)
{
    // The colour function ignores its coordinates, so each pixel is the same and the size is what
    // tells two pictures of one colour apart.
    return test::png_bytes(width, height, 4, test::rgba_image(width, height, [&](int, int) { return colour; }));
}

// ---- asset manager -------------------------------------------------------

TEST_F(asset_scripts, asset_manager_rows_create_find_and_refuse)
{
    // One script, the text it must give and a part of the one error it must log.
    struct row {
        const char* script;
        const char* result;
        const char* logged; // "" when nothing is logged
    };
    // The rows share one context and one manager and build on each other, so their order matters.
    // Asking again for 't' as a cubemap returns the texture that is there, type 3, with the tiling
    // set through the first reference. Two render targets named 'r' are separate objects, and a
    // lookup by name finds the first, 16 x 8, although the second was set to 32 x 4.
    const row rows[] = {
        {"var t = am.createImage('t', zvl.ImageType.TEXTURE); var c = am.createImage('t', zvl.ImageType.CUBEMAP);"
         "t.asTexture().setTiling(true); [c.getImageType(), c.asTexture().getTiling()].join()",
         "3,true", ""},
        {"var u = am.createImage(); [u.getName(), u.getImageType()].join()", "undefined,0", ""},
        {"typeof am.createImage('s', zvl.ImageType.SEGM_MASK)", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:341. invalid image type."},
        {"typeof am.createImage('p', zvl.ImageType.PROCEDURAL_TEXTURE)", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:341. invalid image type."},
        {"typeof am.createImage('n9', 9)", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:341. invalid image type."},
        {"typeof am.createSegmentationMask('t', 1)", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:493. "
         "img_it->second->get_type() == interfaces::image_type::segmentation_mask"},
        {"String(am.createSegmentationMask('n', 30))", "null", ""},
        {"String(am.findImage('n'))", "null", ""},
        {"typeof am.createProceduralTexture('t', 0)", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:511. "
         "img_it->second->get_type() == interfaces::image_type::procedural_texture"},
        {"typeof am.createProceduralTexture('c', 1)", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor:17. "
         "Bad procedural texture algorithm type."},
        {"typeof am.createMaterial('$builtin$materials/none', 'a')", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:414. cannot find builtin material.: "
         "m_builtin_materials_builders.find(*builtin_name) != m_builtin_materials_builders.end()"},
        {"var um = am.createStaticMesh('um'); typeof am.uploadMeshData(um, '$builtin$meshes/teapot')", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:167. Unknown built-in mesh `meshes/teapot`"},
        {"typeof am.uploadMeshData(um, 'um.obj')", "undefined",
         "Exception: At libs/scene/zvl/scene/internal/asset_manager:397. Not implemented"},
        {"var r1 = am.createRenderTarget('r'), r2 = am.createRenderTarget('r'); r1.setExtent(16, 8);"
         "r2.setExtent(32, 4); var found = am.findRenderTarget('r');"
         "[r1 !== r2, r1.getName(), r2.getName(), found.getWidth(), found.getHeight()].join()",
         "true,r,r,16,8", ""},
        {"var rt = am.createRenderTarget('rt'); var ti = am.createImage('ti', zvl.ImageType.TEXTURE);"
         "[typeof rt.addAttachment(ti.asTexture()), rt.getAttachments().map(String).join()].join('|')",
         "undefined|null,null,null,null", "js value is an object of another class"},
        {"rt.addAttachment(am.createImage('ta', zvl.ImageType.ATTACHMENT)); rt.getAttachments()[0].getName()", "ta",
         ""},
        {"typeof am.createMaterialExt('m', 'a', 'a', 0, null)", "undefined", "js value is not an object"},
        {"String(am.createDynamicMesh('d', 'meshes/lashes'))", "null", ""},
        {"var r1 = am.createResource('A.PNG'), r2 = am.createResource('A.PNG');"
         "[r1 !== r2, r1.path(), r2.path()].join()",
         "true,A.PNG,A.PNG", ""},
    };
    // The last row names this file, so it has to exist before the loop starts.
    write_bytes(effect_folder() / "A.PNG", solid_png(1, 1, {1, 2, 3, 4}));
    for (const row& r : rows) {
        // Drops the lines of the rows before, so that the count below belongs to this script
        // alone.
        logs.clear();
        EXPECT_EQ(text(r.script), r.result) << r.script;
        auto logged = errors();
        if (*r.logged == '\0') {
            // The message after << is evaluated on failure alone, when there is at least one
            // entry, so logged[0] does not touch an empty list.
            EXPECT_TRUE(logged.empty()) << r.script << ": " << logged[0];
        } else {
            // Has to be an ASSERT, because the next line reads the first entry.
            ASSERT_EQ(logged.size(), 1u) << r.script;
            EXPECT_NE(logged[0].find(r.logged), std::string::npos) << logged[0];
        }
    }
    // A refused call must leave nothing behind under the name it was given. The render target is
    // read natively to confirm that the name 'r' belongs to the first of the two.
    EXPECT_EQ(manager.find_material("m"), nullptr);
    EXPECT_EQ(manager.find_mesh("d"), nullptr);
    EXPECT_EQ(manager.find_render_target("r")->get_width(), 16);
    EXPECT_EQ(manager.find_image("s"), nullptr);
}

TEST_F(asset_scripts, a_resource_reports_loaded_also_when_its_file_is_missing)
{
    run("var missing = am.createResource('missing.png');");
    // The load runs in the background, so the script is polled up to 2000 times with a pause of at
    // least a millisecond, about two seconds in all. Running out of turns is not an error here;
    // the check below decides.
    for (int i = 0; i < 2000 && text("String(missing.loaded())") != "true"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // loaded() says that the attempt is over, not that it succeeded: the file does not exist and
    // the answer is still true.
    EXPECT_EQ(text("[missing.loaded(), missing.path()].join()"), "true,missing.png");
}

// ---- images --------------------------------------------------------------

TEST_F(asset_scripts, each_kind_answers_its_own_cast_and_refuses_the_eight_others)
{
    // By image type.
    const char* casts[] = {"asAttachment",  "asCubemap",       "asSegmentationMask",
                           "asTexture",     "asCameraTexture", "asVideo",
                           "asWeightedLut", "asTextTexture",   "asProceduralTexture"};
    // The line each refused cast reports from, by the same index.
    const int cast_lines[] = {58, 64, 70, 76, 94, 82, 88, 100, 106};
    // How to make an image of one type, the type it must report, and the script class its own cast
    // returns.
    struct kind {
        const char* make;
        int type;
        const char* own_class; // "" where the class is bound elsewhere
    };
    const kind kinds[] = {
        {"am.createImage('k0', 0)", 0, "Attachment"},
        {"am.createImage('k1', 1)", 1, "Cubemap"},
        {"am.createSegmentationMask('k2', 0)", 2, ""},
        {"am.createImage('k3', 3)", 3, "Texture"},
        {"am.createImage('k4', 4)", 4, "CameraTexture"},
        {"am.createImage('k5', 5)", 5, ""},
        {"am.createImage('k6', 6)", 6, ""},
        {"am.createImage('k7', 7)", 7, "TextTexture"},
        {"am.createProceduralTexture('k8', 0)", 8, "ProceduralTexture"},
    };
    for (const kind& k : kinds) {
        run(std::string("var img = ") + k.make + ";");
        // An ASSERT, because the type is used below as the index of the one cast that must work.
        ASSERT_EQ(text("String(img.getImageType())"), std::to_string(k.type)) << k.make;
        // Nine casts on nine kinds make 81 calls, of which 72 must be refused.
        for (int c = 0; c < 9; ++c) {
            logs.clear();
            const std::string call = std::string("img.") + casts[c] + "()";
            if (c != k.type) {
                EXPECT_EQ(text("typeof " + call), "undefined") << call << " on " << k.make;
                auto logged = errors();
                ASSERT_EQ(logged.size(), 1u) << call;
                // The table entry is part of the message: asTexture, index 3, on the attachment
                // 'k0' must report "image:76. Bad asset cast". Moving code in that source file
                // therefore means updating cast_lines.
                EXPECT_EQ(logged[0], "Exception: At libs/scene/zvl/scene/internal/assets/images/image:" +
                                         std::to_string(cast_lines[c]) + ". Bad asset cast");
            } else if (*k.own_class != '\0') {
                // The names follow the types, so casting 'k3' to a texture and back to an image
                // must give the name "k3" again.
                EXPECT_EQ(text(call + ".asImage().getName()"), std::string("k") + std::to_string(k.type)) << call;
                // Instances carry their class's methods, in its order.
                EXPECT_EQ(text("Object.keys(" + call + ").join() === Object.keys(zvl." + k.own_class + ").join()"),
                          "true")
                    << call;
                EXPECT_TRUE(errors().empty()) << call;
            }
        }
    }
}

TEST_F(asset_scripts, a_procedural_texture_keeps_its_source_image_for_scripts)
{
    run("var img = am.createProceduralTexture('camera', zvl.ProceduralAlgorithmType.CAMERA_COMPOSER);"
        "var pt = img.asProceduralTexture(); var back = pt.asImage();");
    EXPECT_EQ(text("String(pt.getAlgorithmType())"), "0");
    EXPECT_EQ(text("String(pt.getSrcImage())"), "null");
    // The source is set and read back within one script, and the next line shows that null is
    // accepted as a way to clear it.
    EXPECT_EQ(text("pt.setSrcImage(am.createImage('src', 3)); pt.getSrcImage().getName()"), "src");
    EXPECT_EQ(text("pt.setSrcImage(null); String(pt.getSrcImage())"), "null");
    // asImage returns a new script object for the same image, so identity fails while the names
    // agree.
    EXPECT_EQ(text("[back === img, back.getName() === img.getName()].join()"), "false,true");
    // Leaving the argument out is refused, unlike passing null. This is the one error the test
    // expects at its end.
    EXPECT_EQ(text("typeof pt.setSrcImage()"), "undefined");
    EXPECT_EQ(text("pt.asCameraComposer().getBackgroundImage().getName()"), "camera_vbg_texture");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("js value is not an object"), std::string::npos);
}

// ---- attachment ----------------------------------------------------------

TEST_F(asset_scripts, attachment_state_reaches_through_every_view)
{
    // The helpers flatten an attachment's description and a colour into one line each. In info the
    // order is load behaviour, store behaviour, format, the four colour parts, then the mipmap
    // flag.
    run("var a = am.createImage('att', zvl.ImageType.ATTACHMENT).asAttachment();"
        "function info(i) { var c = i.clearColor; return [i.loadBehaviour, i.storedBehaviour, i.format,"
        " c.x, c.y, c.z, c.w, i.generateMipmaps].join(); }"
        "function colour(c) { return [c.x, c.y, c.z, c.w].join(); }");
    // The steps run in order on the same attachment and their effects add up. The last line,
    // "1,1,2,0,1,0,1,true", has its behaviours, colour and mipmap flag from setInfo and its format
    // 2 from the later setFormat. Assigning 9 to the object from getInfo changed a copy, and the
    // refused setInfo(null) changed nothing.
    const std::pair<const char*, const char*> steps[] = {
        {"[a.getAttachmentType(), a.getWidth(), a.getHeight(), colour(a.getClearColor()), a.getFilteringMode()]"
         ".join(';')",
         "0;0;0;0,0,0,1;1"},
        {"info(a.getInfo())", "1,0,3,0,0,0,1,false"},
        {"a.setClearColor(new zvl.Vec4(1, 0, 0, 1)); info(a.getInfo())", "1,0,3,1,0,0,1,false"},
        {"a.setInfo(new zvl.AttachmentInfo(1, 1, zvl.PixelFormatType.R8, new zvl.Vec4(0, 1, 0, 1), true));"
         "colour(a.getClearColor())",
         "0,1,0,1"},
        {"a.setFormat(2); a.getInfo().format", "2"},
        {"var i = a.getInfo(); i.format = 9; a.getInfo().format", "2"},
        {"var b = a.asImage().asAttachment(); b.setWidth(64); b.setType(1); [a.getWidth(), a.getAttachmentType()]"
         ".join()",
         "64,1"},
        {"a.setFilteringMode(zvl.TextureFilteringMode.POINT); b.getFilteringMode()", "0"},
        {"typeof a.setInfo(null)", "undefined"},
        {"info(a.getInfo())", "1,1,2,0,1,0,1,true"},
    };
    for (auto [script, expected] : steps)
        EXPECT_EQ(text(script), expected) << script;
    // Of all the steps, setInfo(null) alone may log an error.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("js value is not an object"), std::string::npos);
}

// ---- textures ------------------------------------------------------------

TEST_F(asset_scripts, texture_loads_by_path)
{
    write_bytes(effect_folder() / "grid.png", solid_png(3, 2, {9, 8, 7, 255}));
    // The extension is in capitals to show that the choice of decoder does not depend on its case.
    write_bytes(effect_folder() / "x.PNG", solid_png(2, 2, {1, 1, 1, 255}));
    write_bytes(effect_folder() / "x.bmp", {'B', 'M', 0, 0});
    // One RGBA8 texel: a container the back end reads.
    const std::uint8_t texel[] = {1, 2, 3, 4};
    const byte_vector tile = convert_to_ktx(ktx_meta{3, 1, 1, 1, 1, 1, 1}, texel, sizeof texel);
    write_bytes(effect_folder() / "tile.ktx", tile);
    write_bytes(effect_folder() / "cut.ktx", k_ktx11);
    run("var tex = am.createImage('tex', zvl.ImageType.TEXTURE).asTexture();"
        "function size() { return [tex.getWidth(), tex.getHeight(), tex.getLayers(), tex.getFileName()].join(); }"
        "var fresh = am.createImage('fresh', zvl.ImageType.TEXTURE).asTexture();");
    // Steps on tex build on each other: the refused x.bmp replaces the file name but leaves the
    // size at 2 x 2 from the picture before it. The container goes into a texture of its own,
    // whose width, height and layers still read 0 after the load.
    const std::pair<const char*, const char*> steps[] = {
        {"tex.load(''); size()", "1,1,1,"},
        {"tex.load('grid.png'); size()", "3,2,1,grid.png"},
        {"tex.load('x.PNG'); size()", "2,2,1,x.PNG"},
        {"typeof tex.load('x.bmp')", "undefined"},
        {"size()", "2,2,1,x.bmp"},
        {"fresh.load('tile.ktx'); [fresh.getWidth(), fresh.getHeight(), fresh.getLayers()].join()", "0,0,0"},
        // A container the back end cannot read is reported like a file of
        // unknown format, and the texture keeps what it had.
        {"typeof fresh.load('cut.ktx')", "undefined"},
    };
    for (auto [script, expected] : steps)
        EXPECT_EQ(text(script), expected) << script;
    // Exactly the two refused files may have logged, in the order of the steps: the bitmap first,
    // then the cut container.
    const std::vector<std::string> logged = errors();
    ASSERT_EQ(logged.size(), 2u);
    // The tail alone is compared, which includes the full path of the file and not just the name
    // the script gave.
    EXPECT_TRUE(logged[0].ends_with("unknown file format: " + (effect_folder() / "x.bmp").string())) << logged[0];
    EXPECT_NE(logged[1].find("KTX"), std::string::npos) << logged[1];
    // A container reaches the pool byte for byte as it was in the file, and the failed load after
    // it has not replaced it.
    EXPECT_EQ(record("fresh").data, tile);
}

TEST_F(asset_scripts, texture_loads_a_resource_once_and_refuses_none)
{
    write_bytes(effect_folder() / "grid.png", solid_png(3, 2, {9, 8, 7, 255}));
    run("var tex = am.createImage('tex', zvl.ImageType.TEXTURE).asTexture();");
    r.build();
    // The same resource is loaded twice in a row; the count below shows that the second load sends
    // nothing to the back end.
    run("var res = am.createResource('grid.png'); tex.loadResource(res); tex.loadResource(res);");
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(text("[tex.getWidth(), tex.getHeight(), tex.getFileName()].join()"), "3,2,grid.png");
    EXPECT_TRUE(errors().empty());

    EXPECT_EQ(text("typeof tex.loadResource(null)"), "undefined");
    ASSERT_EQ(errors().size(), 1u);
    // Null gets a message of its own here, not the general "js value is not an object" that other
    // calls give.
    EXPECT_NE(errors()[0].find("no resource to load the texture from"), std::string::npos) << errors()[0];

    // A failed load keeps the name it was given.
    EXPECT_EQ(text("typeof tex.loadResource(am.createResource('missing.png'))"), "undefined");
    EXPECT_EQ(text("tex.getFileName()"), "missing.png");
    // Neither the null nor the missing file led to an upload, so the count is still that of the
    // first load.
    EXPECT_EQ(uploads(), 1u);
}

TEST_F(asset_scripts, cubemap_rows_load_a_path_once_and_refuse_no_resource)
{
    write_bytes(effect_folder() / "sky.ktx", test::cube_ktx(2, test::k_six_colours));
    run("var cube = am.createImage('sky', zvl.ImageType.CUBEMAP).asCubemap();");
    r.build();
    run("cube.load('sky.ktx'); cube.load('sky.ktx');");
    // The path was loaded twice and the container arrived once: a cubemap skips a path it already
    // holds.
    EXPECT_EQ(r.gpu->ktx_loads.size(), 1u);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(text("typeof cube.loadResource(null)"), "undefined");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("no resource to load the cubemap from"), std::string::npos) << errors()[0];
    // The refused null must not make the cubemap load its earlier file again.
    EXPECT_EQ(r.gpu->ktx_loads.size(), 1u);
}

TEST_F(asset_scripts, text_texture_rows_draw_once_a_font_is_set)
{
    write_bytes(effect_folder() / "DejaVuSans.ttf", test::file_bytes(test::k_dejavu_sans));
    // Sixty-four equal bytes are no font at all, while the file below is a real font with one
    // wrong number in it.
    write_bytes(effect_folder() / "bogus.ttf", byte_vector(64, 0x5A));
    // The glyph table's length reaches four bytes past the file's end.
    byte_vector past = test::file_bytes(test::k_dejavu_sans);
    const auto glyf = test::table_record(past, "glyf");
    ASSERT_TRUE(glyf);
    // A table record in a TrueType file has the table's offset at byte 8 and its length at byte
    // 12, both big-endian. The length is set to size - offset + 4: with a size of 1000 and an
    // offset of 600 it becomes 404, so the table ends at 1004.
    test::put_big_endian_32(past, *glyf + 12,
                            static_cast<std::uint32_t>(past.size()) - test::big_endian_32(past, *glyf + 8) + 4);
    write_bytes(effect_folder() / "past.ttf", past);
    run("var tt = am.createImage('text', zvl.ImageType.TEXT_TEXTURE).asTextTexture();");
    // The width reads back as 8 after 5, and still as 8 after 0 and -4, while a height of 0 is
    // kept as 0.
    const std::pair<const char*, const char*> steps[] = {
        {"tt.setWidth(5); tt.getWidth()", "8"},
        {"tt.setWidth(0); tt.setWidth(-4); tt.setHeight(0); [tt.getWidth(), tt.getHeight()].join()", "8,0"},
        {"tt.setHeight(16); tt.setText('A'); [tt.getText(), tt.getFont()].join()", "A,"},
    };
    for (auto [script, expected] : steps)
        EXPECT_EQ(text(script), expected) << script;
    // Size and text are both set by now, so the missing font is the one thing that keeps the
    // texture empty.
    EXPECT_TRUE(record("text").data.empty()) << "no font, nothing drawn";

    run("tt.setFont('DejaVuSans.ttf');");
    // One zero byte for each of the 8 x 16 pixels, 128 in all, is what the texture would hold if
    // nothing were drawn. The real upload must match this blank one in size and differ from it in
    // content.
    const byte_vector coverage(8 * 16, 0);
    const zvl::ktx_meta r8{static_cast<std::uint32_t>(interfaces::pixel_format_type::r8), 8, 16, 1, 1, 1, 1};
    EXPECT_EQ(record("text").data.size(), zvl::convert_to_ktx(r8, coverage.data(), coverage.size()).size());
    EXPECT_NE(record("text").data, zvl::convert_to_ktx(r8, coverage.data(), coverage.size())) << "the A is drawn";
    EXPECT_EQ(record("text").min_filter, 0u);
    EXPECT_EQ(record("text").mag_filter, 0u);
    EXPECT_EQ(text("tt.getFont()"), "DejaVuSans.ttf");
    EXPECT_TRUE(errors().empty());

    // A copy, not a reference, since the record could change when the fonts below are set.
    const byte_vector drawn = record("text").data;
    for (const std::string bad : {"bogus.ttf", "past.ttf"}) {
        SCOPED_TRACE(bad);
        // Clearing in each turn means that after the loop the log still holds the error of the
        // last font, which the count further down includes.
        logs.clear();
        EXPECT_EQ(text("typeof tt.setFont('" + bad + "')"), "undefined");
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0], "Exception: stbtt_InitFont failed");
        // A font that cannot be used leaves the last good picture in place, although getFont
        // already gives the new name.
        EXPECT_EQ(record("text").data, drawn);
        EXPECT_EQ(text("tt.getFont()"), bad);
    }

    // The clamped width is a change: the unusable font is tried again.
    EXPECT_EQ(text("tt.setWidth(2147483647); tt.getWidth() > 8 && tt.getWidth() < 2147483647"), "true");
    EXPECT_EQ(text("typeof tt.loadResource(null)"), "undefined");
    // The three errors since the last clear are, in order, past.ttf being set, the same font being
    // tried again when the width changed, and the null resource.
    auto logged = errors();
    ASSERT_EQ(logged.size(), 3u) << testing::PrintToString(logged);
    EXPECT_EQ(logged[1], "Exception: stbtt_InitFont failed");
    EXPECT_NE(logged[2].find("no resource to load the font from"), std::string::npos) << logged[2];
}

TEST_F(asset_scripts, camera_texture_and_camera_keep_what_scripts_set)
{
    EXPECT_EQ(text("var ct = am.createImage('cam', 4).asCameraTexture(); ct.setFormat(7); String(ct.getFormat())"),
              "7");
    // Two reads follow one write, so that the check below can compare the two objects as well as
    // their values.
    run("zvl.camera.setParameters(new zvl.CameraParameters(1, 0.1, 100, 60, 1280, 720));"
        "var p = zvl.camera.getParameters(), q = zvl.camera.getParameters();");
    // zNear is rounded to four places because 0.1 has no exact binary value. The last entry shows
    // that each getParameters call returns an object of its own.
    EXPECT_EQ(text("[p.projection, p.zNear.toFixed(4), p.zFar, p.fov, p.frameWidth, p.frameHeight, p !== q].join()"),
              "1,0.1000,100,60,1280,720,true");
    EXPECT_EQ(text("typeof zvl.camera.setParameters(5)"), "undefined");
    // Read from the native camera, which the refused number must have left with the frame width
    // set before.
    EXPECT_EQ(cam.get_parameters().frame_width, 1280);
    ASSERT_EQ(errors().size(), 1u);
}

// ---- descriptors ---------------------------------------------------------

struct descriptor_case {
    // Becomes the last part of the test's name, and the prefix "ktx1" is also tested in the body
    // to choose the expected number of errors.
    const char* label;
    // A function and not a number, because the table is built before any fixture exists. The test
    // calls it once its folders and files are there.
    std::function<int(asset_scripts&, const fs::path& effect, const fs::path& library)> open;
    const char* logged; // "" when the load succeeds
};

// The first two cases must load. The others fail for their content, place, kind, size or number,
// and the text in each is what the log line must contain.
const descriptor_case descriptor_cases[] = {
    {"png_in_the_effect_folder", [](auto& t, auto& e, auto&) { return t.descriptors.open(e / "bg.png"); }, ""},
    {"png_in_a_resource_folder", [](auto& t, auto&, auto& l) { return t.descriptors.open(l / "bg.png"); }, ""},
    {"ktx1_in_the_effect_folder", [](auto& t, auto& e, auto&) { return t.descriptors.open(e / "old.ktx"); },
     "unknown file format was read using a file descriptor"},
    {"png_beside_the_effect_folder", [](auto& t, auto& e, auto&) { return t.descriptors.open(e / ".." / "bg.png"); },
     "is outside the effect's folders"},
    {"directory", [](auto& t, auto& e, auto&) { return t.descriptors.open(e); }, "is not a regular file"},
    {"pipe", [](auto& t, auto&, auto&) { return t.descriptors.pipe_end(); }, "is not a regular file"},
    {"sparse_257_mib_file",
     [](auto& t, auto& e, auto&) {
         // 257 MiB are 269,484,032 bytes, one MiB past the limit. The file is sparse, so its
         // length need not be backed by as much disk space.
         return t.descriptors.open_sparse(e / "huge.png", std::uintmax_t{257} * 1024 * 1024);
     },
     "is larger than 256 MiB"},
    {"closed_number", [](auto&, auto& e, auto&) { return test::open_descriptors::closed_number(e); }, "is not open"},
    {"minus_one", [](auto&, auto&, auto&) { return -1; }, "is not open"},
};

class descriptor_loads : public asset_scripts, public ::testing::WithParamInterface<descriptor_case> {};

TEST_P(descriptor_loads, texture_and_composer_admit_only_files_of_the_effect)
{
    // The same 2 x 3 picture is written to each place, so where a file lies decides the outcome
    // and not what is in it.
    const byte_vector bg = solid_png(2, 3, {0, 255, 0, 255});
    write_bytes(effect_folder() / "bg.png", bg);
    write_bytes(resource_folder() / "bg.png", bg);
    write_bytes(folder.path() / "bg.png", bg);
    write_bytes(effect_folder() / "old.ktx", k_ktx11);
    write_bytes(effect_folder() / "huge.png", bg);

    const int fd = GetParam().open(*this, effect_folder(), resource_folder());
    // The read position before any script runs. It stays -1 for a pipe or a closed number, which
    // have no position to ask for, and the comparison at the end is then skipped.
    const off_t before = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    const std::string n = std::to_string(fd);
    run("var tex = am.createImage('tex', zvl.ImageType.TEXTURE).asTexture();"
        "var cc = am.createProceduralTexture('camera', 0).asProceduralTexture().asCameraComposer();"
        "cc.enableBlur(true);");
    auto composer = std::dynamic_pointer_cast<assets::camera_composer>(manager.find_image("camera"));
    ASSERT_NE(composer, nullptr);
    // Taken after the blur was switched on, so that a refused background which reset the mode
    // would show.
    const std::int32_t mode = composer->background_mode();

    run("tex.loadByFd(" + n + ");");
    const std::string logged = GetParam().logged;
    if (logged.empty()) {
        EXPECT_TRUE(errors().empty()) << errors()[0];
        EXPECT_EQ(text("[tex.getWidth(), tex.getHeight()].join()"), "2,3");
        // The first load may have moved the read position, and the composer is about to read the
        // same descriptor from the start. That the seek succeeds also shows that the load left the
        // descriptor open.
        EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        run("cc.setBackgroundImageByFd(" + n + ");");
        EXPECT_EQ(composer->background_mode(), 3);
        EXPECT_TRUE(errors().empty()) << errors()[0];
        return;
    }
    // The same descriptor is offered twice more, once as a picture and once as a video, so both
    // entry points of the composer are covered.
    run("cc.setBackgroundImageByFd(" + n + "); cc.setBackgroundVideoByFd(" + n + ", true, true);");
    auto errs = errors();
    // Three calls give three refusals when the descriptor itself is turned down. The ktx1 file is
    // a regular file in the right folder and fails on its content, so just two errors are required
    // there.
    const std::size_t expected_count = std::string_view(GetParam().label).starts_with("ktx1") ? 2u : 3u;
    // A lower bound, since a call may log more than one line, but the first entry must exist for
    // the next check.
    ASSERT_GE(errs.size(), expected_count);
    EXPECT_NE(errs[0].find(logged), std::string::npos) << errs[0];
    EXPECT_EQ(text("tex.getWidth()"), "0");
    // Left out for the ktx1 case, whose file is admitted and read before its content is refused.
    if (expected_count == 3u) {
        for (const auto& e : errs)
            EXPECT_NE(e.find(logged), std::string::npos) << e;
        EXPECT_EQ(composer->background_mode(), mode) << "a refused call leaves the mode";
        if (before >= 0) {
            // An unmoved position shows that the checks on the descriptor came before any read
            // from it.
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), before) << "nothing was read";
        }
    }
}

// The labels become parts of test names, so they must be unique and hold letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(cases, descriptor_loads, ::testing::ValuesIn(descriptor_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- confinement ---------------------------------------------------------

TEST_F(asset_scripts, names_from_scripts_stay_in_the_effect_folders)
{
    write_bytes(folder.path() / "x.png", solid_png(1, 1, {1, 2, 3, 4}));
    run("var tex = am.createImage('tex', zvl.ImageType.TEXTURE).asTexture();"
        "var cc = am.createProceduralTexture('camera', 0).asProceduralTexture().asCameraComposer();");
    // Goes with names by index: climbing out of the folder, an absolute path and a URL each have a
    // refusal of their own.
    const char* refused[] = {"Effect resource name leaves its folder", "Effect resource name is an absolute path",
                             "Effect resource name has a URL scheme"};
    const char* names[] = {"../../x.png", "/etc/passwd", "file:///etc/passwd"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string("'") + names[i] + "'";
        // Named as pictures, so that only the lookup can refuse them.
        const std::string as_picture = std::string("'") + names[i] + ".png'";
        // Each turn starts with an empty log, because both the count of three and the last
        // composer line are read from it.
        logs.clear();
        EXPECT_EQ(text("typeof tex.load(" + name + ")"), "undefined");
        // A texture of its own: the failed load above recorded the name,
        // and a resource of the recorded name is not loaded again.
        EXPECT_EQ(text("typeof am.createImage('r" + std::to_string(i) + "', 3).asTexture().loadResource(" +
                       "am.createResource(" + as_picture + "))"),
                  "undefined");
        EXPECT_EQ(text("typeof am.createMaterial('m" + std::to_string(i) + "', " + name + ")"), "undefined");
        auto logged = errors();
        // One error each from load, loadResource and createMaterial, and all three must give the
        // same reason.
        ASSERT_EQ(logged.size(), 3u) << names[i] << ": " << testing::PrintToString(logged);
        for (const auto& e : logged)
            EXPECT_NE(e.find(refused[i]), std::string::npos) << e;
        // The composer answers false instead of undefined and logs under its own tag, so its
        // refusal is not among the three above.
        EXPECT_EQ(text("String(cc.setBackgroundImage(" + as_picture + "))"), "false");
        auto composer_logged = errors("camera_composer");
        // Needed before back(), which must not be called on an empty list.
        ASSERT_FALSE(composer_logged.empty());
        EXPECT_TRUE(composer_logged.back().starts_with(std::string("Failed to load ") + names[i] + ".png: "))
            << composer_logged.back();
        EXPECT_NE(composer_logged.back().find(refused[i]), std::string::npos) << composer_logged.back();
    }
    // Three refused loads later the texture still has no size.
    EXPECT_EQ(text("tex.getWidth()"), "0");
}

// The effect's images past their budget: two images of 32 x 32 pixels at
// 4 bytes (8,192 bytes), eight 16 x 16 RGBA files.
class asset_scripts_image_budget : test::scoped_pixel_budget, public asset_scripts {
protected:
    // The budget is the first base class, so it is in force before the fixture builds its manager
    // and is lifted after the fixture is gone.
    asset_scripts_image_budget() : test::scoped_pixel_budget(32 * 32) {}
};

TEST_F(asset_scripts_image_budget, loads_into_new_images_throw_the_refusal_while_one_image_reloads)
{
    // Both files decode to 16 x 16 x 4 = 1024 bytes, so swapping one for the other leaves the
    // charge the same.
    write_bytes(effect_folder() / "a.png", solid_png(16, 16, {10, 20, 30, 255}));
    write_bytes(effect_folder() / "b.png", solid_png(16, 16, {30, 20, 10, 255}));
    const fxr::device_account& budget = textures().account();
    ASSERT_EQ(budget.limit(), 8192u);
    // What is charged before the test makes anything. The numbers below are worked out from it, so
    // they hold whatever the fixture itself uses.
    const std::uint64_t base = budget.charged();
    // How many 1024-byte images still fit: 8 for a base of 0, 6 for a base of 2048.
    const std::uint64_t room = (budget.limit() - base) / 1024;
    // Fifty loads into the one image count as a single image, which is why made starts at 1. The
    // second loop keeps making new images until one is refused; that refusal is thrown into the
    // script, so the script itself catches it.
    run("var one = am.createImage('one', zvl.ImageType.TEXTURE).asTexture();"
        "for (var i = 0; i < 50; ++i) one.load(i % 2 ? 'a.png' : 'b.png');"
        "var made = 1, refusal = '';"
        "try {"
        "  for (var i = 0; i < 50; ++i) {"
        "    am.createImage('t' + i, zvl.ImageType.TEXTURE).asTexture().load('a.png');"
        "    ++made;"
        "  }"
        "} catch (e) { refusal = e.message; }");
    EXPECT_EQ(text("String(made)"), std::to_string(room));
    const std::string refusal = text("refusal");
    // With room for 8, 'one' and t0 to t6 fit, and t7 is refused, hence room - 1. The refused
    // image is not part of the charge named in the message.
    EXPECT_TRUE(refusal.ends_with("The effect's images would hold 1024 bytes for t" + std::to_string(room - 1) +
                                  " beside the " + std::to_string(budget.charged()) +
                                  " bytes of the others, past their limit of 8192 bytes"))
        << refusal;
    // At the bound, loads into the one image go on and throw nothing.
    EXPECT_EQ(text("var thrown = 'none'; try { for (var i = 0; i < 50; ++i) one.load(i % 2 ? 'a.png' : 'b.png'); }"
                   " catch (e) { thrown = e.message; } thrown"),
              "none");
    // Neither the refused image nor the fifty later reloads have changed the charge.
    EXPECT_EQ(budget.charged(), base + room * 1024);
}

// Resources a script keeps hold their decoded pixels in the same budget,
// which they may pass by one image (4,096 bytes): past that, createResource
// throws the refusal to the script.
TEST_F(asset_scripts_image_budget, kept_image_resources_are_refused_past_the_bound_while_one_kept_often_holds_once)
{
    write_bytes(effect_folder() / "a.png", solid_png(16, 16, {10, 20, 30, 255}));
    const fxr::device_account& budget = textures().account();
    ASSERT_EQ(budget.limit(), 8192u);
    const std::uint64_t base = budget.charged();
    // The limit for kept resources is 8192 + 4096 = 12288 bytes, so with a base of 0 there is room
    // for 12 of 1024 bytes.
    const std::uint64_t room = (budget.limit() + 4096 - base) / 1024;

    // A hundred references to one resource hold its pixels once, which the 1024 bytes below
    // confirm.
    run("var one = am.createResource('a.png'), same = [];"
        "for (var i = 0; i < 100; ++i) same.push(one);");
    EXPECT_EQ(budget.held_apart(), 1024u);

    // Here each turn makes a new resource from the same file, and each holds pixels of its own.
    // The list keeps them reachable, so none can be collected and give its bytes back during the
    // loop.
    run("var kept = [one], refusal = '';"
        "try {"
        "  for (var i = 0; i < 100; ++i) kept.push(am.createResource('a.png'));"
        "} catch (e) { refusal = e.message; }");
    // The list began with the first resource, so its length is the full number that fits, 12 for a
    // base of 0.
    EXPECT_EQ(text("String(kept.length)"), std::to_string(room));
    EXPECT_EQ(budget.held_apart(), room * 1024);
    const std::string refusal = text("refusal");
    // The amount named is all that was charged before the refused resource, and the limit is the
    // raised one, 12288, not the 8192 that applies to textures.
    EXPECT_TRUE(refusal.ends_with("The effect's images would hold 1024 bytes for a.png beside the " +
                                  std::to_string(base + room * 1024) +
                                  " bytes of the others, past their limit of 12288 bytes"))
        << refusal;
    // Files that are not decoded are bytes, outside the budget.
    write_bytes(effect_folder() / "b.ktx", k_ktx11);
    // The budget is already full at this point, so the call can succeed only because such a file
    // is not charged to it.
    EXPECT_EQ(text("var made = 'none'; try { made = am.createResource('b.ktx').path(); } catch (e) { made = e.message; }"
                   " made"),
              "b.ktx");
    // The charge is the same as before the container was made, and it covers the kept resources on
    // top of the base.
    EXPECT_EQ(budget.charged(), base + room * 1024);
}

} // namespace
