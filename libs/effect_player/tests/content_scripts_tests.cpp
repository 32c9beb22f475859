// Scripts against real assets over the recording back end and a loopback
// sound device: what the rows of the media, mesh, material, lookup-table,
// mask, face, hand and morphing classes do to the scene's own objects.

#include "assets_test_support.hpp"

#include "zvl/effect_player/scene_api_factories.hpp"
#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/test_support/open_descriptors.hpp"

#include <zvl/audio_player/impl/open_al/device_source.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/video.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/assets/images/image.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/morphing.hpp>
#include <zvl/scene/internal/components/face_tracker.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/test_support/openal_loopback.hpp>
#include <zvl/test_support/sound_files.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zvl;
namespace fs = std::filesystem;

// The test sound is written at the loopback device's own rate, so the file and the device agree.
constexpr int k_rate = test::openal_loopback::frequency;

// The assets of the fixture's manager, except that sounds go to a loopback
// device, so a loaded sound really plays.
class content_scripts : public test::assets_fixture {
public:
    // The order matters: files and folders first, then the context, the module on it, the
    // registered classes, and last the exposed manager, which the closing script stores as am for
    // the scripts of the tests.
    content_scripts()
    {
        // Morphs read the library's own shaders.
        resources.add_resource_path(std::string("file://") + ZVL_SOURCE_RESOURCES_DIR);
        audible.set_render_engine(&r.engine);
        // Frames advance the video tracks here (frame_of_video), which only
        // the notifier thread may do while it runs.
        videos.pause();
        // A quarter of a second of one constant level: at a rate of 48000, for instance, this
        // makes 12000 mono samples.
        const std::vector<std::int16_t> samples(static_cast<std::size_t>(k_rate) / 4, 8192);
        const auto wav = test::pcm16_wav(samples, 1, k_rate);
        write(effect_folder() / "sounds" / "beep.wav", std::string(wav.begin(), wav.end()));
        // Both files exist, so a load finds them by name, but their text cannot be opened as
        // video. That is why the callbacks in the video tests receive false rather than the load
        // call failing at once.
        write(effect_folder() / "v.mp4", "not really a video");
        write(effect_folder() / "w.mp4", "nor this");
        write(effect_folder() / "m.vert", "void main() { gl_Position = vec4(0.0); }\n");
        write(effect_folder() / "m.frag", "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
        // Scripts get the same folder prefixes as the asset manager, set before the context is
        // built from them.
        script_folders.prefixes = context.prefixes;
        ctx.emplace(script_folders);
        module.emplace(*ctx);
        register_api(*module, scene_api_factories());
        // The module is handed a plain pointer to a member, so it must be gone before audible is;
        // the destructor sees to that.
        expose_instance_to_js<interfaces::asset_manager>(*module, "AssetManager", &audible);
        run("var am = zvl.assetManager;");
    }

    ~content_scripts() override
    {
        // Queued work may still use the objects of this fixture, so it is let finish before
        // anything is torn down.
        gcd_scheduler::instance().wait_idle();
        // The module was built on the context and goes first. Resetting an empty optional does
        // nothing, so a test may already have dropped both.
        module.reset();
        ctx.reset();
    }

    js::value run(const std::string& script) { return ctx->evaluate_script(script); }
    // A result that has no text form becomes a visible marker, so a comparison fails with
    // something readable instead of on an empty optional.
    std::string text(const std::string& script) { return run(script).try_to_string().value_or("<no text>"); }

    // Errors of the bound calls and of the scripts; the resource manager
    // logs its own not-found records besides.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const auto& r : logs.records())
            if (r.level == severity_level::error && (r.tag == "js_binder" || r.tag == "java script"))
                out.push_back(r.message);
        return out;
    }

    // One frame of the scene as far as the video `name` sees it.
    void frame_of_video(const std::string& name)
    {
        // The tracks advance first and the image picks up the outcome after, which is when a
        // waiting load callback runs. The name must belong to an image already created, since the
        // cast result is used directly.
        videos.update_tracks(false);
        frame_data frame;
        std::dynamic_pointer_cast<assets::image>(audible.find_image(name))->update(frame);
    }

    // Members are built in the order declared and destroyed in reverse, so moving one of those
    // below changes what exists when the next is made.
    test::log_recorder logs;
    test::openal_loopback loopback;
    // A member only so that its initializer runs at this point: the comma expression installs the
    // loopback as the sound source and then yields true. It has to stay after loopback, which the
    // lambda uses, and before speakers, so that the audio manager is built with the source already
    // in place.
    bool device_set =
        (open_al::set_device_source({[this] { return loopback.open(); }, loopback.context_attributes()}), true);
    audio_manager speakers{true};
    asset_manager audible{surface, videos, speakers, context};
    resource_context script_folders;
    // Optional so that it can be built after the folders are set, and destroyed early by a test
    // that needs the engine gone.
    std::optional<js::context> ctx;
    std::optional<js::bind::module> module;
    test::open_descriptors descriptors;
};

// One script, the text it must evaluate to, and a part of the one error it must log. The pointers
// own nothing, so their strings must outlive the call to run_rows; a temporary built inside the
// argument list does, as it lasts until the call returns.
struct script_row {
    const char* script;
    const char* result;
    const char* logged; // "" when nothing is logged
};

// Runs the rows in order in one script context, so variables and object states left by one row are
// what later rows start from. Rows cannot be reordered or removed without checking those that
// follow.
void run_rows(content_scripts& t, const std::vector<script_row>& rows)
{
    for (const script_row& r : rows) {
        // Without this, an error expected by one row would be counted against the next.
        t.logs.clear();
        EXPECT_EQ(t.text(r.script), r.result) << r.script;
        const auto logged = t.errors();
        // An empty expectation demands silence; any other demands exactly one error containing
        // that text. The front() in the message is evaluated only when the check fails, and then
        // the list is not empty.
        if (*r.logged == '\0') {
            EXPECT_TRUE(logged.empty()) << r.script << ": " << logged.front();
        } else {
            // Guards the index below. A failure here leaves run_rows and skips the remaining rows,
            // but the calling test goes on after it.
            ASSERT_EQ(logged.size(), 1u) << r.script;
            EXPECT_NE(logged[0].find(r.logged), std::string::npos) << r.script << ": " << logged[0];
        }
    }
}

// Asking twice for the same name gives two script objects over one track: they compare unequal,
// yet the volume of 0.5 set through the first survives the second call. The same holds for the
// media views, where stopping m2 also stops m1.
TEST_F(content_scripts, audio_tracks_load_play_and_stop_through_every_view)
{
    // Kept in a local because the rows hold only its characters.
    const std::string beep = (effect_folder() / "sounds" / "beep.wav").string();
    // Volumes are clamped to 0 through 1, so 2 reads back as 1 and -1 as 0. Each failed load is
    // followed by a check that the earlier track is still current, apart from the escaping path,
    // which is covered by the check after load(). There the absent argument arrives as the text
    // "undefined".
    run_rows(
        *this,
        {
            {"var a = am.createAudioTrack('s'); a.setVolume(0.5); var b = am.createAudioTrack('s');"
             "[a === b, am.findAudioTrack('s').getVolume()].join()",
             "false,0.5", ""},
            {"var t = am.createAudioTrack('t'); t.getVolume() === Math.fround(0.7)", "true", ""},
            {"t.setVolume(2); var hi = t.getVolume(); t.setVolume(-1); [hi, t.getVolume()].join()", "1,0", ""},
            {"t.asMedia().isLooped()", "false", ""},
            {"t.load('sounds/beep.wav'); t.getCurrentTrack()", beep.c_str(), ""},
            {"var m1 = t.asMedia(), m2 = t.asMedia(); m1.play(); [m1 === m2, m1.isPlaying(), m2.isPlaying()].join()",
             "false,true,true", ""},
            {"m2.stop(); [m1.isPlaying(), m2.isPlaying()].join()", "false,false", ""},
            {"typeof t.load('missing.wav')", "undefined", "Resource not found with specified URL: "},
            {"t.getCurrentTrack()", beep.c_str(), ""},
            {"typeof t.load('../../x.wav')", "undefined",
             "Exception: At libs/utils/zvl/utils/internal/resources/confined_lookup:74. Effect resource name leaves "
             "its folder: \"../../x.wav\""},
            {"typeof t.load()", "undefined", "Resource not found with specified URL: \"undefined\""},
            {"t.getCurrentTrack()", beep.c_str(), ""},
        });
}

TEST_F(content_scripts, video_results_arrive_once_at_the_next_update)
{
    // Both loads are accepted here, and their functions wait in the context until the image
    // concerned is updated.
    run("var got = []; var v = am.createImage('v', zvl.ImageType.VIDEO).asVideo();"
        "var w = am.createImage('w', zvl.ImageType.VIDEO).asVideo();"
        "v.load('v.mp4', function(ok) { got.push('v' + ok); }); w.load('w.mp4', function(ok) { got.push('w' + ok); "
        "});");
    EXPECT_EQ(text("got.join()"), "") << "nothing is called during the call";
    // The updates run in the opposite order to the loads, so "wfalse,vfalse" shows that results
    // follow the update of their own image. The second update of v must add nothing.
    frame_of_video("w");
    frame_of_video("v");
    frame_of_video("v");
    EXPECT_EQ(text("got.join()"), "wfalse,vfalse");
    EXPECT_EQ(text("[v.getCurrentVideo(), v.asImage().getImageType()].join()"), "v.mp4,5");
    // A function that has been called is no longer held by the context.
    EXPECT_EQ(ctx->pending_callback_count(), 0u);

    // Loading without a function is allowed: the result is dropped, so the count stays at 2 and no
    // error is logged.
    run("v.load('v.mp4');");
    frame_of_video("v");
    EXPECT_EQ(text("got.length"), "2");
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// A missing file fails inside the load call itself, unlike a file that is found but cannot be
// opened as video. The function must then be released at once and not called by a later frame.
TEST_F(content_scripts, a_failed_video_load_leaves_no_function_waiting)
{
    run("var got = []; var v = am.createImage('v', zvl.ImageType.VIDEO).asVideo();");
    EXPECT_EQ(text("typeof v.load('missing.mp4', function() { got.push(1); })"), "undefined");
    ASSERT_EQ(errors().size(), 1u);
    // Only the start and the inner message are checked; whatever stands between them may vary.
    EXPECT_TRUE(errors()[0].starts_with("Exception: ")) << errors()[0];
    EXPECT_NE(errors()[0].find("Resource not found with specified URL: "), std::string::npos) << errors()[0];
    EXPECT_EQ(ctx->pending_callback_count(), 0u);
    frame_of_video("v");
    EXPECT_EQ(text("got.length"), "0");
}

// The load is still pending when the engine goes away, so the native side is left with a result
// for a function that can no longer run.
TEST_F(content_scripts, a_video_result_after_the_script_engine_is_gone_calls_nothing)
{
    run("var v = am.createImage('v', zvl.ImageType.VIDEO).asVideo(); v.load('v.mp4', function() { v.x = 1; });");
    // Same order as in the destructor, which later finds both already empty.
    module.reset();
    ctx.reset();
    // The first update brings the result that has nobody to receive it, the second shows that
    // nothing is left over. The video itself still knows its file.
    frame_of_video("v");
    frame_of_video("v");
    EXPECT_EQ(audible.find_image("v")->as_video()->get_current_video(), "v.mp4");
}

// A descriptor carries no name for the usual lookup to confine, so the load has to check where the
// open file lies. Two real files are opened, one in the effect folder and one outside it.
TEST_F(content_scripts, video_descriptor_loads_stay_inside_the_effect)
{
    write(folder.path() / "secret.mp4", "private");
    const int inside = descriptors.open(effect_folder() / "v.mp4");
    const int outside = descriptors.open(folder.path() / "secret.mp4");
    run("var v = am.createImage('v', zvl.ImageType.VIDEO).asVideo(); var got = [];");
    run("v.loadByFd(" + std::to_string(inside) + ", function(ok) { got.push(ok); })");
    // For a descriptor load the current video is the descriptor's number as text.
    EXPECT_EQ(text("v.getCurrentVideo()"), std::to_string(inside));
    run("v.loadByFd(" + std::to_string(outside) + ", function(ok) { got.push('outside'); })");
    // The refused load leaves the accepted one in place.
    EXPECT_EQ(text("v.getCurrentVideo()"), std::to_string(inside));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0],
              "Exception: file descriptor " + std::to_string(outside) + " is outside the effect's folders");
    // One result arrives, from the accepted load, and it is false because the file holds no video.
    // The refused load's function never runs.
    frame_of_video("v");
    EXPECT_EQ(text("got.join()"), "false");
}

// A state read from a material keeps its own values: s still holds ADD after the material is
// switched to MIN, and setting it back restores all six fields. Adding an image under a sampler
// name already present fills that slot instead of adding a second one.
TEST_F(content_scripts, meshes_and_materials)
{
    // Parameters are told apart by object, not by name. Adding p again through another script
    // object leaves one entry, while p2, also named u, makes two. A search finds the first, so it
    // reads 0 rather than p2's 2 until p is removed, and it is case sensitive. Null is an error
    // when adding but ignored when removing.
    run_rows(
        *this,
        {
            {"var q = am.createStaticMesh('q'); am.uploadMeshData(q, '$builtin$meshes/quad');"
             "JSON.stringify([q.getName(), q.getSubGeometries(), q.getAnimations()])",
             "[\"q\",[\"built_in_quad\"],[]]", ""},
            {"typeof am.uploadMeshData(q, 'x.zsm2')", "undefined", "Not implemented"},
            {"var m = am.createMaterial('m', ''); var p = zvl.Parameter.create('u');"
             "m.addParameter(p); m.addParameter(m.getParameters()[0]); m.getParameters().length",
             "1", ""},
            {"var p2 = zvl.Parameter.create('u'); m.addParameter(p2); p2.setReal(2);"
             "[m.getParameters().length, m.findParameter('u').getReal(), String(m.findParameter('U'))].join()",
             "2,0,null", ""},
            {"typeof m.addParameter(null)", "undefined", "Exception: parameter is null"},
            {"m.getParameters().length", "2", ""},
            {"m.setState(new zvl.State(zvl.BlendingMode.ADD, true, true, false, false, true)); var s = m.getState();"
             "[s.blending, s.zWrite, s.zTest, s.colorWrite, s.backFaces, s.coverage].join()",
             "5,true,true,false,false,true", ""},
            {"m.setState(new zvl.State(zvl.BlendingMode.MIN, false, false, true, true, false)); m.setState(s);"
             "var s2 = m.getState(); [s2.blending, s2.zWrite, s2.zTest, s2.colorWrite, s2.backFaces, "
             "s2.coverage].join()",
             "5,true,true,false,false,true", ""},
            {"typeof m.setState(null)", "undefined", "js value is not an object"},
            {"m.getState().blending", "5", ""},
            {"m.addImage('s', null); JSON.stringify([m.getSamplers(), m.getImages()])", "[[\"s\"],[null]]", ""},
            {"var img = am.createImage('i', zvl.ImageType.TEXTURE); m.addImage('s', img);"
             "[m.getSamplers().join(), m.getImages()[0].getName()].join()",
             "s,i", ""},
            {"m.removeParameter(p); String(m.findParameter('u') === null)", "false", ""},
            {"m.removeParameter(p2); String(m.findParameter('u'))", "null", ""},
            {"typeof m.removeParameter(null)", "undefined", ""},
            {"typeof m.addImage('s', q)", "undefined", "js value is an object of another class"},
            {"typeof m.setState(new zvl.Vec4())", "undefined", "js value is an object of another class"},
            {"typeof m.addParameter({})", "undefined", "private data is null"},
            {"m.getName.call(q)", "q", ""},
        });
}

// Absent arguments follow the script language's conversions: a missing weight becomes NaN and a
// missing flag becomes false, while the text '0.5' becomes 0.5 and the number 1 becomes true.
// Neither logs an error.
TEST_F(content_scripts, lookup_tables_and_masks)
{
    // Repeated asImage calls give distinct script objects for the same image, so scripts cannot
    // compare them by identity.
    run_rows(*this,
             {
                 {"var l = am.createImage('l', zvl.ImageType.LUT).asWeightedLut(); l.setWeight('0.5'); l.getWeight()",
                  "0.5", ""},
                 {"l.setWeight(); String(l.getWeight())", "NaN", ""},
                 {"typeof l.load('../../lut.png')", "undefined",
                  "Exception: At libs/utils/zvl/utils/internal/resources/confined_lookup:74. Effect resource name "
                  "leaves its folder: \"../../lut.png\""},
                 {"typeof l.loadResource(null)", "undefined", "no resource to load the lookup table from"},
                 {"[l.asImage() === l.asImage(), l.asImage().getImageType()].join()", "false,6", ""},
                 {"var k = am.createSegmentationMask('h', zvl.SegmentationMaskType.HAIR).asSegmentationMask();"
                  "k.getMaskType()",
                  "1", ""},
                 {"k.setActive(1); var on = k.isActive(); k.setActive(); [on, k.isActive()].join()", "true,false", ""},
                 {"[k.asImage() === k.asImage(), k.asImage().getName()].join()", "false,h", ""},
             });
}

TEST_F(content_scripts, faces_and_hands)
{
    // The hand is made from C++ because the script below only looks it up by name.
    audible.create_hand("h");
    auto tracker = interfaces::face_tracker::create();
    // This kind of face refuses any mesh, null included, which the rows contrast with the ordinary
    // face f that accepts both.
    tracker->set_face(std::make_shared<assets::empty_face>("e"));
    expose_instance_to_js<interfaces::face_tracker>(*module, "FaceTracker", tracker.get());
    // Indices are converted as 32-bit integers: 2.9 and -1.5 lose their fraction, undefined gives
    // 0, 2147483648 wraps to -2147483648 and 4294967297 to 1. A failed setMesh on the hand leaves
    // q in place, as the next row reads it.
    run_rows(
        *this,
        {
            {"var f = am.createFace('f'); [f.getName(), f.getIndex(), String(f.getFaceMesh())].join()", "f,0,null", ""},
            {"var r = []; [2.9, -1.5, undefined, 2147483648, 4294967297].forEach(function(i) {"
             "  f.setIndex(i); r.push(f.getIndex()); }); r.join()",
             "2,-1,0,-2147483648,1", ""},
            {"var q = am.createStaticMesh('q'); f.setFaceMesh(q); f.getFaceMesh().getName()", "q", ""},
            {"f.setFaceMesh(null); String(f.getFaceMesh())", "null", ""},
            {"var e = zvl.faceTracker.getFace(); typeof e.setFaceMesh(q)", "undefined",
             "Exception: At libs/scene/zvl/scene/internal/assets/face:28. empty_face can't contain mesh"},
            {"typeof e.setFaceMesh(null)", "undefined",
             "Exception: At libs/scene/zvl/scene/internal/assets/face:28. empty_face can't contain mesh"},
            {"[e.getName(), String(e.getFaceMesh())].join()", "e,null", ""},
            {"var h = am.findHand('h'); h.setMesh(q); typeof h.setMesh()", "undefined", "js value is not an object"},
            {"[h.getMesh().getName(), h.getMesh() === h.getMesh(), h.getGesture()].join()", "q,false,0", ""},
            {"JSON.stringify(h.getName())", "\"\"", ""},
        });
}

// A type is cut to an integer before its range is checked: 1.9 becomes 1, the mesh type, so the
// beauty cast fails, while no argument counts as 0, the beauty type. 3 and -1 are refused.
TEST_F(content_scripts, morphs_and_face_morphings)
{
    // Weights are held as floats, so 0.5 times 0.4 is not exactly 0.2. The expected text comes
    // from the script engine, which prints it just as the rows will, and the check below ties that
    // text to the C++ product.
    const float product = 0.5f * 0.4f;
    const std::string product_text = text("String(Math.fround(0.5 * Math.fround(0.4)))");
    ASSERT_EQ(std::stof(product_text), product);
    // The two beauty weights answer differently to the overall weight. Set to 0.4 under a weight
    // of 0.5, both read as about 0.2; once the weight is 1, the face weight still reads 0.2 while
    // the nose weight reads 0.4.
    run_rows(*this,
             {
                 {"typeof am.createMorph('x', 3)", "undefined", "invalid morph type: 3"},
                 {"var fm = zvl.FaceMorphing.create(zvl.MorphingType.BEAUTY); var b = fm.asBeautyMorphing();"
                  "[fm.getWeight(), fm.isVisible(), String(fm.getMorphing()), b.getFaceWeight(), b.getNoseWeight(),"
                  " b.getEyesWeight()].join()",
                  "1,true,null,0,0,0", ""},
                 {"typeof zvl.FaceMorphing.create(zvl.MorphingType.MESH).asBeautyMorphing()", "undefined",
                  "Bad component cast"},
                 {"typeof zvl.FaceMorphing.create(3)", "undefined", "invalid morph time."},
                 {"typeof zvl.FaceMorphing.create(-1)", "undefined", "invalid morph time."},
                 {"typeof zvl.FaceMorphing.create().asBeautyMorphing()", "object", ""},
                 {"typeof zvl.FaceMorphing.create(1.9).asBeautyMorphing()", "undefined", "Bad component cast"},
                 {"var bm = am.createMorph('bm', zvl.MorphingType.BEAUTY); fm.setMorphing(bm); fm.setWeight(0.5);"
                  "b.setFaceWeight(0.4); b.setNoseWeight(0.4);"
                  "[b.getFaceWeight(), b.getNoseWeight()].join()",
                  (product_text + "," + product_text).c_str(), ""},
                 {"fm.setWeight(1); [b.getFaceWeight(), b.getNoseWeight() === Math.fround(0.4)].join()",
                  (product_text + ",true").c_str(), ""},
                 {"var lone = zvl.FaceMorphing.create(zvl.MorphingType.MESH); lone.setWeight(0.25); lone.getWeight()",
                  "0.25", ""},
                 {"fm.asComponent().getComponentType()", "3", ""},
                 {"fm.setMorphing(null); String(fm.getMorphing())", "null", ""},
                 {"var mm = am.createMorph('mm', zvl.MorphingType.MESH); [mm.getMorphingType(), mm.getName(),"
                  " String(mm.getWarpMesh())].join()",
                  "1,mm,null", ""},
                 {"var q = am.createStaticMesh('q'); mm.setWarpMesh(q); mm.getWarpMesh().getName()", "q", ""},
                 {"lone.setMorphing(mm); lone.setWeight(0.75); [lone.getMorphing().getName(), lone.getWeight()].join()",
                  "mm,0.75", ""},
             });
}

// A MESH morph below a face tracker that has no face binds nothing, and a
// morphing without a morph goes onto an entity like any component.
TEST_F(content_scripts, face_morphings_go_below_a_faceless_tracker_and_without_a_morph)
{
    // The tracker sits on the parent and is given no face, and the morphing is added to the child.
    // They are linked before the script runs, so the component meets the tracker above it as soon
    // as it is added.
    auto tracked = std::make_shared<zvl::entity>("tracked");
    auto below = std::make_shared<zvl::entity>("below");
    tracked->add_component(interfaces::face_tracker::create()->as_component());
    tracked->add_child(below);
    expose_instance_to_js<interfaces::entity>(*module, "Entity", below.get());
    // The first morphing is removed before lone is added, so the lookup by type can only return
    // lone, whose morph was never set.
    run_rows(*this,
             {
                 {"var mm = am.createMorph('mm', zvl.MorphingType.MESH); var fm = "
                  "zvl.FaceMorphing.create(zvl.MorphingType.MESH);"
                  "fm.setMorphing(mm); zvl.entity.addComponent(fm.asComponent()); fm.setWeight(0.5); fm.getWeight()",
                  "0.5", ""},
                 {"zvl.entity.getComponent(zvl.ComponentType.FACE_MORPHING).asFaceMorphing().getMorphing().getName()",
                  "mm", ""},
                 {"var lone = zvl.FaceMorphing.create(zvl.MorphingType.BEAUTY); "
                  "zvl.entity.removeComponent(fm.asComponent());"
                  "zvl.entity.addComponent(lone.asComponent()); "
                  "String(zvl.entity.getComponent(zvl.ComponentType.FACE_MORPHING)"
                  ".asFaceMorphing().getMorphing())",
                  "null", ""},
             });
    // The lookup gives the interface; the concrete class is needed to reach the material. The
    // script created the morph under this name, and the check stops the test before a null is
    // used.
    auto morph = std::dynamic_pointer_cast<assets::morphing>(audible.find_morph("mm"));
    ASSERT_NE(morph, nullptr);
    // The morph's material keeps its warp sampler without an image.
    const auto samplers = morph->get_material()->get_samplers();
    // Samplers and images are parallel lists, so the position of the name in one is the index into
    // the other. A missing name must stop the test first, as its position would lie past the end.
    const auto at = std::find(samplers.begin(), samplers.end(), "zvl_UVMORPH");
    ASSERT_NE(at, samplers.end());
    EXPECT_EQ(morph->get_material()->get_images().at(static_cast<std::size_t>(at - samplers.begin())), nullptr);
}

} // namespace
