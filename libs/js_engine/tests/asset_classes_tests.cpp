// The asset classes' rows against doubles of the interfaces: each script
// name reaches its native operation with the converted arguments, results
// come back as objects of the right class, and descriptor rows admit only
// files of the effect's folders.

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/test_support/open_descriptors.hpp"
#include "zvl/test_support/temp_folder.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/camera.hpp>
#include <zvl/interfaces/camera_composer.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/resource.hpp>
#include <zvl/interfaces/texture.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zvl::interfaces;

// Every operation writes one line into the shared call list.
using call_list = std::vector<std::string>;

// The noreturn attribute lets the casts below consist of this call alone, although they are
// declared to return a pointer. The refused-call test looks for this exact text in the log, so
// changing it here means changing it there.
[[noreturn]] void bad_cast() { throw std::logic_error("Bad asset cast"); }

// One object plays both the image and the texture, so a cast between the two needs no second
// double. The casts use shared_from_this, which requires that a shared_ptr already owns the
// object; asset_manager_double creates it with make_shared for that reason.
class texture_double final : public image, public texture, public std::enable_shared_from_this<texture_double> {
public:
    // Keeps a reference and not a copy, so the list must outlive the double.
    explicit texture_double(call_list& calls) : m_calls(calls) {}

    // The fixed name is independent of what the script asked for: createImage('t', 1).getName()
    // gives "tex". The requested name shows up in the call list instead.
    std::string get_name() const override { return "tex"; }
    image_type get_type() const override { return image_type::texture; }
    std::shared_ptr<attachment> as_attachment() override { bad_cast(); }
    std::shared_ptr<cubemap> as_cubemap() override { bad_cast(); }
    std::shared_ptr<segmentation_mask> as_segmentation_mask() override { bad_cast(); }
    // Hands out the same object under its other interface, sharing ownership with the pointer the
    // caller already holds. Scripts can therefore go from findImage to asTexture and call the
    // texture methods.
    std::shared_ptr<texture> as_texture() override { return shared_from_this(); }
    std::shared_ptr<camera_texture> as_camera_texture() override { bad_cast(); }
    std::shared_ptr<video> as_video() override { bad_cast(); }
    std::shared_ptr<weighted_lut> as_weighted_lut() override { bad_cast(); }
    std::shared_ptr<text_texture> as_text_texture() override { bad_cast(); }
    std::shared_ptr<procedural_texture> as_procedural_texture() override { bad_cast(); }

    void load_resource(const std::shared_ptr<resource>& r) override
    {
        // A null resource gets its own text and is not dereferenced, so a test would see a null
        // that came through.
        m_calls.push_back("load_resource " + (r ? r->path() : std::string("null")));
    }
    // Just the number is noted and nothing is read from the descriptor, so a test can compare it
    // with the one the script passed.
    void load_by_fd(int fd) override { m_calls.push_back("load_by_fd " + std::to_string(fd)); }
    void load(const std::string& path) override { m_calls.push_back("load " + path); }
    std::int32_t get_width() const override { return 3; }
    std::int32_t get_height() const override { return 2; }
    std::int32_t get_layers() const override { return 1; }
    // A bool is promoted to int here, so true is written as 1 and false as 0.
    void set_mips(bool m) override { m_calls.push_back("set_mips " + std::to_string(m)); }
    bool has_mips() const override { return true; }
    void set_tiling(bool t) override { m_calls.push_back("set_tiling " + std::to_string(t)); }
    bool get_tiling() const override { return false; }
    void set_filtering(texture_filtering_mode m) override
    {
        m_calls.push_back("set_filtering " + std::to_string(static_cast<int>(m)));
    }
    texture_filtering_mode get_filtering_mode() const override { return texture_filtering_mode::trilinear; }
    std::shared_ptr<image> as_image() override { return shared_from_this(); }
    std::string get_file_name() const override { return "file.png"; }

private:
    call_list& m_calls;
};

// Returns the path exactly as it was given, so a test can see that 'A.PNG' keeps its capitals on
// the way through the binding.
class resource_double final : public resource {
public:
    explicit resource_double(std::string path) : m_path(std::move(path)) {}
    bool loaded() const override { return true; }
    std::string path() const override { return m_path; }

private:
    std::string m_path;
};

// Operations note their name and converted arguments in one line and then return the shared
// texture, a new resource or null. Null is enough for classes that have no double here, because
// the tests of those rows look at the arguments and not at the result.
class asset_manager_double final : public asset_manager {
    // First: the texture below records into it.
    call_list& m_calls;

public:
    explicit asset_manager_double(call_list& calls) : m_calls(calls) {}

    std::shared_ptr<image> create_image(const std::string& name, image_type type) override
    {
        record("create_image " + name + " " + std::to_string(static_cast<int>(type)));
        // The requested type affects the recorded line alone. A script that asks for a cubemap
        // still gets the texture, whose get_type reports texture.
        return the_texture;
    }
    std::shared_ptr<resource> create_resource(const std::string& path) override
    {
        record("create_resource " + path);
        return std::make_shared<resource_double>(path);
    }
    std::shared_ptr<image> create_segmentation_mask(const std::string& name, segmentation_mask_type type) override
    {
        record("create_segmentation_mask " + name + " " + std::to_string(static_cast<int>(type)));
        return nullptr;
    }
    std::shared_ptr<image> create_procedural_texture(const std::string& name, procedural_algorithm_type type) override
    {
        record("create_procedural_texture " + name + " " + std::to_string(static_cast<int>(type)));
        return nullptr;
    }
    std::shared_ptr<render_target> create_render_target(const std::string& name) override
    {
        // The comma operator runs record first and then yields nullptr, which converts to the
        // empty shared_ptr that is returned. The methods below use the same form.
        return record("create_render_target " + name), nullptr;
    }
    std::shared_ptr<audio_track> create_audio_track(const std::string& name) override
    {
        return record("create_audio_track " + name), nullptr;
    }
    std::shared_ptr<face> create_face(const std::string& name) override
    {
        return record("create_face " + name), nullptr;
    }
    std::shared_ptr<morphing> create_morph(const std::string& name, morphing_type type) override
    {
        return record("create_morph " + name + " " + std::to_string(static_cast<int>(type))), nullptr;
    }
    std::shared_ptr<mesh> create_static_mesh(const std::string& name) override
    {
        return record("create_static_mesh " + name), nullptr;
    }
    std::shared_ptr<mesh> create_dynamic_mesh(const std::string& name, const std::string& path) override
    {
        return record("create_dynamic_mesh " + name + " " + path), nullptr;
    }
    std::shared_ptr<hand> create_hand(const std::string& name) override
    {
        return record("create_hand " + name), nullptr;
    }
    void upload_mesh_data(const std::shared_ptr<mesh>& m, const std::string& path) override
    {
        // A mesh has no double, so the line says only whether the pointer was set.
        record(std::string("upload_mesh_data ") + (m ? "mesh" : "null") + " " + path);
    }
    std::shared_ptr<material> create_material(const std::string& name, const std::string& path) override
    {
        return record("create_material " + name + " " + path), nullptr;
    }
    std::shared_ptr<material> create_material_ext(const std::string& name, const std::string& vertex,
                                                  const std::string& fragment, std::int32_t count,
                                                  const std::vector<std::string>& defines) override
    {
        // Defines follow the count, each after a space. With the count 1 and the list ['A', 1] the
        // line ends in "1 A 1", which shows that the second define was turned into a string.
        std::string line = "create_material_ext " + name + " " + vertex + " " + fragment + " " + std::to_string(count);
        for (const auto& d : defines)
            line += " " + d;
        return record(line), nullptr;
    }
    std::shared_ptr<image> find_image(const std::string& name) const override
    {
        // The comma binds more loosely than the conditional, so the call is recorded whether or
        // not the name is found. Only "tex" finds something; another name gives null, which the
        // script sees as null.
        return record("find_image " + name), name == "tex" ? the_texture : nullptr;
    }
    std::shared_ptr<render_target> find_render_target(const std::string& name) const override
    {
        return record("find_render_target " + name), nullptr;
    }
    std::shared_ptr<audio_track> find_audio_track(const std::string& name) const override
    {
        return record("find_audio_track " + name), nullptr;
    }
    std::shared_ptr<face> find_face(const std::string& name) const override
    {
        return record("find_face " + name), nullptr;
    }
    std::shared_ptr<hand> find_hand(const std::string& name) const override
    {
        return record("find_hand " + name), nullptr;
    }
    std::shared_ptr<morphing> find_morph(const std::string& name) const override
    {
        return record("find_morph " + name), nullptr;
    }
    std::shared_ptr<mesh> find_mesh(const std::string& name) const override
    {
        return record("find_mesh " + name), nullptr;
    }
    std::shared_ptr<material> find_material(const std::string& name) const override
    {
        return record("find_material " + name), nullptr;
    }

    // A single texture serves both create_image and find_image, and its ownership is shared with
    // whatever the script still holds.
    std::shared_ptr<texture_double> the_texture = std::make_shared<texture_double>(m_calls);

private:
    // Can be const, as the const find methods need, because m_calls is a reference and appending
    // changes the list it refers to, not this object.
    void record(const std::string& line) const { m_calls.push_back(line); }
};

// Keeps the last parameters by value. The empty braces on stored zero its numbers, so a test can
// tell from z_far still being 0 that no call arrived.
class camera_double final : public camera {
public:
    void set_parameters(const camera_parameters& p) override { stored = p; }
    camera_parameters get_parameters() const override { return stored; }
    camera_parameters stored{};
};

// Operations with an empty body leave no trace in the call list, so a test that wants to check one
// of them has to make it record first.
class composer_double final : public camera_composer {
public:
    explicit composer_double(call_list& calls) : m_calls(calls) {}
    bool set_background_image(const std::string& path, bool play, bool loop) override
    {
        // The two flags are written without a space between them: play true and loop false give
        // "10".
        m_calls.push_back("set_background_image " + path + " " + std::to_string(play) + std::to_string(loop));
        return true;
    }
    void set_background_image_by_fd(std::int32_t fd) override
    {
        m_calls.push_back("set_background_image_by_fd " + std::to_string(fd));
    }
    void set_background_video_by_fd(std::int32_t fd, bool play, bool loop) override
    {
        m_calls.push_back("set_background_video_by_fd " + std::to_string(fd) + " " + std::to_string(play) +
                          std::to_string(loop));
    }
    std::shared_ptr<image> get_background_image() override { return nullptr; }
    std::shared_ptr<video> get_background_video() override { return nullptr; }
    void enable_blur(bool e) override { m_calls.push_back("enable_blur " + std::to_string(e)); }
    void set_blur_radius(std::int32_t r) override { m_calls.push_back("set_blur_radius " + std::to_string(r)); }
    void set_bg_transparency_factor(float f) override
    {
        // std::to_string writes six decimals, so a factor of 0.5 appears as 0.500000.
        m_calls.push_back("set_bg_transparency_factor " + std::to_string(f));
    }
    void set_rotation(float) override {}
    void set_scale(float, float) override {}
    void set_content_mode(std::int32_t) override {}
    void set_background_color(float r, float g, float b, float a) override
    {
        m_calls.push_back("set_background_color " + std::to_string(r) + " " + std::to_string(g) + " " +
                          std::to_string(b) + " " + std::to_string(a));
    }
    void enable_filter(bool) override {}
    void set_clear_color(float, float, float, float) override {}

private:
    call_list& m_calls;
};

// The order of the members matters. The folder comes before effect, which is computed from its
// path, and calls comes before the doubles that keep a reference to it. Destruction runs the other
// way, so the list outlives the doubles.
class asset_classes_test : public zvl::test::js_fixture {
protected:
    void SetUp() override
    {
        // Names the effect folder as the single allowed prefix. The descriptor tests depend on it:
        // a file below this folder is admitted, while one beside it in the temporary folder is
        // refused.
        resources.prefixes = {"file://" + effect.string()};
        // Creates the folder before a test writes files into it; the call does not fail if the
        // folder is already there.
        std::filesystem::create_directories(effect);
        zvl::register_api(module, {});
        // Scripts reach these three instances with a small first letter, as zvl.assetManager,
        // zvl.camera and zvl.cameraComposer, while the capitalised names hold the classes. The
        // pointers refer to members of the fixture, which keeps owning them.
        zvl::expose_instance_to_js<asset_manager>(module, "AssetManager", &assets);
        zvl::expose_instance_to_js<camera>(module, "Camera", &cam);
        zvl::expose_instance_to_js<camera_composer>(module, "CameraComposer", &composer);
    }

    zvl::test::temp_folder folder;
    std::filesystem::path effect = folder.path() / "effect";
    call_list calls;
    asset_manager_double assets{calls};
    camera_double cam;
    composer_double composer{calls};
    zvl::js::bind::module module{ctx()};
    // Declared last and therefore destroyed first, before the temporary folder in which the opened
    // files lie.
    zvl::test::open_descriptors descriptors;
};

TEST_F(asset_classes_test, classes_carry_their_methods_in_registration_order)
{
    // Object.keys lists string keys in the order they were added, so a row that is added, dropped,
    // renamed or moved changes the joined text. Update the matching string here together with the
    // registration.
    const std::pair<const char*, const char*> classes[] = {
        {"AssetManager",
         "createImage,createSegmentationMask,createProceduralTexture,createRenderTarget,createAudioTrack,createFace,"
         "createMorph,createStaticMesh,createDynamicMesh,uploadMeshData,createMaterial,createMaterialExt,findImage,"
         "findRenderTarget,findAudioTrack,findFace,findMorph,findMesh,findMaterial,findHand,createResource"},
        {"Resource", "path,loaded"},
        {"Camera", "setParameters,getParameters"},
        {"Attachment",
         "asImage,setType,getAttachmentType,setClearColor,getClearColor,setWidth,getWidth,setHeight,getHeight,"
         "getInfo,setInfo,setFilteringMode,getFilteringMode,setFormat"},
        {"Cubemap", "asImage,loadResource,load"},
        {"Image", "getName,getImageType,asAttachment,asCubemap,asSegmentationMask,asTexture,asVideo,asWeightedLut,"
                  "asCameraTexture,asTextTexture,asProceduralTexture"},
        {"ProceduralTexture", "getAlgorithmType,asCameraComposer,getSrcImage,setSrcImage,asImage"},
        {"CameraComposer",
         "getBackgroundImage,getBackgroundVideo,setBackgroundImage,setBackgroundImageByFd,setBackgroundVideoByFd,"
         "enableBlur,setBlurRadius,setTransparencyFactor,setRotation,setScale,setBackgroundColor,setClearColor,"
         "setContentMode,enableFilter"},
        {"TextTexture", "asImage,getWidth,getHeight,setWidth,setHeight,setText,getText,setFont,loadResource,getFont"},
        {"CameraTexture", "asImage,getFormat,setFormat"},
        {"Texture",
         "load,loadResource,loadByFd,asImage,getWidth,getHeight,getLayers,setMips,hasMips,setTiling,getTiling,"
         "setFiltering,getFilteringMode,getFileName"},
    };
    for (auto [name, methods] : classes)
        EXPECT_EQ(eval_string(std::string("Object.keys(zvl.") + name + ").join()"), methods) << name;
    // The native interface does have create_hand, but scripts are offered only findHand, so the
    // missing name must read as undefined.
    EXPECT_EQ(eval_string("typeof zvl.AssetManager.createHand"), "undefined");
}

TEST_F(asset_classes_test, asset_manager_rows_pass_their_converted_arguments)
{
    // The second column is the line the double must record. A missing string arrives as
    // "undefined" and a missing enum or count as 0. Fractions are cut, so 4.9 gives 4, and a
    // negative enum value such as -1 passes unchanged. The count 4294967297 is 2^32 + 1 and keeps
    // its low 32 bits, which gives 1. Leaving out the list of defines is accepted and gives none.
    const std::pair<const char*, const char*> cases[] = {
        {"am.createImage('t', zvl.ImageType.CUBEMAP).getName()", "create_image t 1"},
        {"am.createImage().getImageType()", "create_image undefined 0"},
        {"String(am.createSegmentationMask('m', 4.9))", "create_segmentation_mask m 4"},
        {"String(am.createProceduralTexture('c', -1))", "create_procedural_texture c -1"},
        {"typeof am.createRenderTarget('r')", "create_render_target r"},
        {"typeof am.createAudioTrack('a')", "create_audio_track a"},
        {"typeof am.createFace('f')", "create_face f"},
        {"typeof am.createMorph('m', zvl.MorphingType.LIPS)", "create_morph m 2"},
        {"typeof am.createStaticMesh('s')", "create_static_mesh s"},
        {"typeof am.createDynamicMesh('d')", "create_dynamic_mesh d undefined"},
        {"typeof am.uploadMeshData(null, '$builtin$meshes/quad')", "upload_mesh_data null $builtin$meshes/quad"},
        {"typeof am.createMaterial('m', 'shader')", "create_material m shader"},
        {"typeof am.createMaterialExt('m', 'v', 'f', 4294967297, ['A', 1])", "create_material_ext m v f 1 A 1"},
        {"typeof am.createMaterialExt('m', 'v', 'f')", "create_material_ext m v f 0"},
        {"am.findImage('tex').asTexture().getFileName()", "find_image tex"},
        {"String(am.findImage('x'))", "find_image x"},
        {"typeof am.findRenderTarget('r')", "find_render_target r"},
        {"typeof am.findAudioTrack('a')", "find_audio_track a"},
        {"typeof am.findFace('f')", "find_face f"},
        {"typeof am.findMorph('m')", "find_morph m"},
        {"typeof am.findMesh('m')", "find_mesh m"},
        {"typeof am.findMaterial('m')", "find_material m"},
        {"String(am.findHand('h'))", "find_hand h"},
        {"var r = am.createResource('A.PNG'); [r.path(), r.loaded()].join()", "create_resource A.PNG"},
    };
    // The variable stays in the context, so the separate eval calls below can use it.
    eval("var am = zvl.assetManager;");
    for (auto [script, expected_call] : cases) {
        calls.clear();
        eval(script);
        // The check stops the test when it fails, because the next line reads calls[0]. Chained
        // getters and casts such as asTexture().getFileName() record nothing, so one script still
        // gives one line.
        ASSERT_EQ(calls.size(), 1u) << script;
        EXPECT_EQ(calls[0], expected_call) << script;
    }
    // The loop above ignores what the scripts return, so a few of them run again here for their
    // results.
    EXPECT_EQ(eval_string("am.createImage('t', 1).getName()"), "tex");
    EXPECT_EQ(eval_string("am.findImage('tex').asTexture().getFileName()"), "file.png");
    EXPECT_EQ(eval_string("var r = am.createResource('A.PNG'); [r.path(), r.loaded()].join()"), "A.PNG,true");
    EXPECT_EQ(eval_string("String(am.findHand('h'))"), "null");
    // The streamed message is evaluated only when the check fails, so indexing the first error is
    // valid there.
    EXPECT_TRUE(errors("js_binder").empty()) << errors("js_binder")[0];
}

TEST_F(asset_classes_test, refused_calls_reach_no_operation)
{
    // Pairs a call with a piece of the error it must log. The rows cover arguments that are no
    // object, objects without a native part, objects of another class, a native exception, and
    // methods called on the wrong receiver. An explicit null for the defines is refused, although
    // leaving them out is accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"am.createMaterialExt('m', 'a', 'a', 0, null)", "js value is not an object"},
        {"am.createMaterialExt('m', 'a', 'a', 0, 5)", "js value is not an object"},
        {"am.uploadMeshData({}, 'x')", "private data is null"},
        {"am.uploadMeshData()", "js value is not an object"},
        {"tex.loadResource()", "js value is not an object"},
        {"tex.loadResource(tex)", "js value is an object of another class"},
        {"am.findImage('tex').asAttachment()", "Bad asset cast"},
        {"zvl.camera.setParameters(5)", "js value is not an object"},
        {"zvl.camera.setParameters({})", "private data is null"},
        {"zvl.camera.setParameters()", "js value is not an object"},
        {"zvl.Texture.load('a')", "private data is null"},
        {"am.createImage.call({}, 'x', 3)", "no implementation found for globa function `createImage`"},
        {"tex.load.call(zvl.camera, 'a.png')", "no implementation found for function `load`"},
    };
    // Looking up the texture records a find_image line, so it happens before the loop, which
    // clears the list for each case.
    eval("var am = zvl.assetManager; var tex = am.findImage('tex').asTexture();");
    for (auto [script, text] : cases) {
        calls.clear();
        logs.clear();
        // A refused call does not throw into the script; it evaluates to undefined. An exception
        // here would leave typeof without a result.
        EXPECT_EQ(eval_string("typeof " + std::string(script)), "undefined") << script;
        // The asAttachment row has to find the image before its cast can fail, so that one line is
        // allowed. When the check fails the list cannot be empty, which makes calls.back() valid
        // in the message.
        EXPECT_TRUE(calls.empty() || calls == call_list{"find_image tex"}) << script << ": " << calls.back();
        std::vector<std::string> logged;
        // Collects errors from the whole log, whatever their source, so an additional error from
        // elsewhere would also break the count of one below.
        for (const auto& r : logs.records())
            if (r.level == zvl::severity_level::error)
                logged.push_back(r.message);
        ASSERT_EQ(logged.size(), 1u) << script;
        // A substring search, because the logged message may carry more text around the expected
        // piece.
        EXPECT_NE(logged[0].find(text), std::string::npos) << logged[0];
    }
    // The three setParameters rows were refused before reaching the camera, so the stored value is
    // still the initial zero.
    EXPECT_EQ(cam.stored.z_far, 0.f);
}

TEST_F(asset_classes_test, camera_parameters_cross_as_new_value_objects)
{
    // The parameters are read twice so that the two results can be compared for identity further
    // down.
    eval("var c = zvl.camera; c.setParameters(new zvl.CameraParameters(1, 0.1, 100, 60, 1280, 720));"
         "var a = c.getParameters(), b = c.getParameters();");
    // The script's 0.1 is a double and is narrowed to float on the way in, which gives the same
    // value as the literal 0.1f.
    EXPECT_EQ(cam.stored.z_near, 0.1f);
    EXPECT_EQ(cam.stored.frame_height, 720);
    // toFixed(3) hides the digits that appear when the float is widened again, since zNear reads
    // as 0.10000000149011612.
    EXPECT_EQ(eval_string("[a.projection, a.zNear.toFixed(3), a.zFar, a.fov, a.frameWidth, a.frameHeight].join()"),
              "1,0.100,100,60,1280,720");
    EXPECT_EQ(eval_string("String(a === b)"), "false");
    // Writes to an object the script received. The native 100 must survive, which shows that a is
    // a copy and no view of the camera.
    eval("a.zFar = 5;");
    EXPECT_EQ(cam.stored.z_far, 100.f);
}

TEST_F(asset_classes_test, descriptor_rows_admit_only_files_of_the_effect)
{
    // Both files lie in the same temporary folder, but only the first is below effect, so the two
    // descriptors differ in location and not in kind.
    const int inside = descriptors.write_and_open(effect / "bg.png");
    const int outside = descriptors.write_and_open(folder.path() / "secret.png");
    const std::string in = std::to_string(inside);
    const std::string out = std::to_string(outside);
    // Fetching the texture is recorded too, so the list is cleared after this line and before the
    // calls that are compared.
    eval("var tex = zvl.assetManager.findImage('tex').asTexture(); var cc = zvl.cameraComposer;");
    calls.clear();
    eval("tex.loadByFd(" + in + "); cc.setBackgroundImageByFd(" + in + "); cc.setBackgroundVideoByFd(" + in +
         ", true, 0)");
    // The descriptors must arrive unchanged and in call order. The final "10" stands for play true
    // and loop 0, converted to false.
    EXPECT_EQ(calls, (call_list{"load_by_fd " + in, "set_background_image_by_fd " + in,
                                "set_background_video_by_fd " + in + " 10"}));
    EXPECT_TRUE(errors("js_binder").empty());

    calls.clear();
    // One eval makes all five calls, which works because a refusal is logged and does not end the
    // script. The descriptors are, in order, three times the outside file, then -1, then a missing
    // argument.
    eval("tex.loadByFd(" + out + "); cc.setBackgroundImageByFd(" + out + "); cc.setBackgroundVideoByFd(" + out +
         "); tex.loadByFd(-1); tex.loadByFd()");
    EXPECT_TRUE(calls.empty()) << calls[0];
    auto logged = errors("js_binder");
    // Must stop the test on failure, since the lines below index up to the fifth message.
    ASSERT_EQ(logged.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(logged[i], "Exception: file descriptor " + out + " is outside the effect's folders");
    EXPECT_EQ(logged[3], "Exception: file descriptor -1 is not open");
    // A missing argument is descriptor 0, the process's standard input.
    EXPECT_TRUE(logged[4].starts_with("Exception: file descriptor 0 is ")) << logged[4];
}

TEST_F(asset_classes_test, a_descriptor_is_converted_once)
{
    const int inside = descriptors.write_and_open(effect / "bg.png");
    const int outside = descriptors.write_and_open(folder.path() / "secret.png");
    // A number that changes between conversions must not pass the check
    // with one value and reach the load with another.
    eval("var asked = 0; var fd = {valueOf() { return ++asked == 1 ? " + std::to_string(inside) + " : " +
         std::to_string(outside) +
         "; }};"
         "zvl.assetManager.findImage('tex').asTexture().loadByFd(fd);");
    // A second conversion would raise this to 2 and hand over the descriptor of the outside file.
    EXPECT_EQ(eval_number("asked"), 1);
    // Looks at the last entry because findImage recorded its own line first. The load must receive
    // the number from the first conversion, the one that was checked.
    EXPECT_EQ(calls.back(), "load_by_fd " + std::to_string(inside));
}

} // namespace
