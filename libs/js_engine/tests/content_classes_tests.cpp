// The rows of the media, mesh, material, lookup-table, mask, face, hand and
// morphing classes against doubles of their interfaces: each script name
// reaches its native operation with the converted arguments, and a video's
// result reaches the script function handed to its load once, later, and
// only while the script context lives.

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/test_support/open_descriptors.hpp"
#include "zvl/test_support/temp_folder.hpp"

#include "parameter_double.hpp"

#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/hand.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/interfaces/resource.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/video.hpp>
#include <zvl/interfaces/weighted_lut.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zvl::interfaces;

// Every operation writes one line into the shared call list.
using call_list = std::vector<std::string>;

// Default stream formatting drops trailing zeros, so 2.0f is written as "2" and 1.5f as "1.5", and
// a NaN comes out as "nan". The expected lines in the tables rely on that short form;
// std::to_string would give "2.000000".
std::string num(float f)
{
    std::ostringstream out;
    out << f;
    return out.str();
}

// Start and end positions are fixed values that a float holds exactly, so they reach the script as
// 1.5 and 2.5 without rounding noise. The playing flag is real state: play sets it and stop clears
// it, while pause and resume just record the call.
class media_double final : public media {
public:
    explicit media_double(call_list& calls) : m_calls(calls) {}
    void set_start_position(float s) override { m_calls.push_back("set_start_position " + num(s)); }
    void set_end_position(float s) override { m_calls.push_back("set_end_position " + num(s)); }
    // std::to_string promotes the bool to an int, so the recorded line ends in 1 or 0, not in true
    // or false.
    void set_looped(bool l) override { m_calls.push_back("set_looped " + std::to_string(l)); }
    bool is_looped() const override { return true; }
    float get_start_position() const override { return 1.5f; }
    float get_end_position() const override { return 2.5f; }
    bool is_playing() const override { return m_playing; }
    void play() override { m_calls.push_back("play"), m_playing = true; }
    void pause() override { m_calls.push_back("pause"); }
    void stop() override { m_calls.push_back("stop"), m_playing = false; }
    void resume() override { m_calls.push_back("resume"); }

private:
    call_list& m_calls;
    bool m_playing = false;
};

// Hands out the same media double on every as_media call. Two script objects obtained from one
// track therefore share the playing flag, which the conversion test uses to show that they stand
// for one native object.
class audio_track_double final : public audio_track {
public:
    explicit audio_track_double(call_list& calls) : m_calls(calls), m_media(std::make_shared<media_double>(calls)) {}
    void set_volume(float v) override { m_calls.push_back("set_volume " + num(v)); }
    float get_volume() const override { return 0.25f; }
    void load(const std::string& path) override { m_calls.push_back("load " + path); }
    std::string get_current_track() const override { return "track.wav"; }
    std::shared_ptr<media> as_media() override { return m_media; }

private:
    call_list& m_calls;
    std::shared_ptr<media_double> m_media;
};

// Keeps the listener of the last load, as the scene's video does until the
// result is in; a load of "missing" throws before it keeps anything.
class video_double final : public video {
public:
    explicit video_double(call_list& calls) : m_calls(calls), m_media(std::make_shared<media_double>(calls)) {}
    std::string get_current_video() const override { return "v.mp4"; }
    std::int32_t get_width() const override { return 640; }
    std::int32_t get_height() const override { return 480; }
    void load(const std::string& path, std::shared_ptr<video_loading_result_listener> l) override
    {
        // The call is recorded before the throw, so even a failing load leaves its line in the
        // list.
        m_calls.push_back("load " + path);
        if (path == "missing")
            throw std::runtime_error("Resource not found with specified URL: \"missing\"");
        // Assigning here releases the listener of the previous load. If that was its last
        // reference it is destroyed uncalled, and the function waiting behind it must go with it.
        listener = std::move(l);
    }
    void load_by_fd(int fd, std::shared_ptr<video_loading_result_listener> l) override
    {
        m_calls.push_back("load_by_fd " + std::to_string(fd));
        listener = std::move(l);
    }
    std::shared_ptr<media> as_media() override { return m_media; }
    std::shared_ptr<image> as_image() override { return nullptr; }
    video_track_info get_track_info() const override { return {}; }
    void set_filtering(std::int32_t) override {}
    std::int32_t get_filtering() const override { return 0; }

    // Public so that a test can play the part of the loader: it calls on_loading_result whenever
    // it chooses, or resets the pointer to drop the listener without a result.
    std::shared_ptr<video_loading_result_listener> listener;

private:
    call_list& m_calls;
    std::shared_ptr<media_double> m_media;
};

class mesh_double final : public mesh {
public:
    explicit mesh_double(std::string name) : m_name(std::move(name)) {}
    std::string get_name() const override { return m_name; }
    std::vector<std::string> get_sub_geometries() const override { return {"a", "b"}; }
    // The empty list checks that an empty vector becomes a script array of length 0 and not null
    // or undefined.
    std::vector<std::string> get_animations() const override { return {}; }

private:
    std::string m_name;
};

class face_double final : public face {
public:
    std::string get_name() const override { return "f"; }
    std::int32_t get_index() const override { return m_index; }
    // The index is stored without a range check or rounding, so the truncation and wrapping seen
    // in the conversion test happen before the value gets here.
    void set_index(std::int32_t i) override { m_index = i; }
    // A null mesh is stored like any other value, which lets a script clear the mesh and read null
    // back.
    void set_face_mesh(const std::shared_ptr<mesh>& m) override { m_mesh = m; }
    std::shared_ptr<mesh> get_face_mesh() const override { return m_mesh; }

private:
    std::int32_t m_index = 0;
    std::shared_ptr<mesh> m_mesh;
};

class hand_double final : public hand {
public:
    std::string get_name() const override { return "h"; }
    void set_mesh(const std::shared_ptr<mesh>& m) override { m_mesh = m; }
    std::shared_ptr<mesh> get_mesh() const override { return m_mesh; }
    std::int32_t get_gesture() const override { return 4; }

private:
    std::shared_ptr<mesh> m_mesh;
};

class morphing_double final : public morphing {
public:
    morphing_type get_type() const override { return morphing_type::lips; }
    std::string get_name() const override { return "m"; }
    void set_warp_mesh(const std::shared_ptr<mesh>& m) override { m_mesh = m; }
    std::shared_ptr<mesh> get_warp_mesh() const override { return m_mesh; }

private:
    std::shared_ptr<mesh> m_mesh;
};

// The three weights differ, so a row bound to the wrong getter would show up as a wrong number in
// the joined result.
class beauty_double final : public beauty_morphing {
public:
    explicit beauty_double(call_list& calls) : m_calls(calls) {}
    void set_face_weight(float w) override { m_calls.push_back("set_face_weight " + num(w)); }
    float get_face_weight() const override { return 0.5f; }
    void set_nose_weight(float w) override { m_calls.push_back("set_nose_weight " + num(w)); }
    float get_nose_weight() const override { return 0.25f; }
    void set_eyes_weight(float w) override { m_calls.push_back("set_eyes_weight " + num(w)); }
    float get_eyes_weight() const override { return 0.125f; }

private:
    call_list& m_calls;
};

class face_morphing_double final : public face_morphing {
public:
    // The beauty part exists just for the beauty type. For other types the pointer stays null, and
    // as_beauty_morphing uses that null as its sign to refuse the cast.
    face_morphing_double(call_list& calls, morphing_type type)
        : m_calls(calls), m_beauty(type == morphing_type::beauty ? std::make_shared<beauty_double>(calls) : nullptr)
    {}
    void set_morphing(const std::shared_ptr<morphing>& m) override { m_morph = m; }
    std::shared_ptr<morphing> get_morphing() const override { return m_morph; }
    std::shared_ptr<beauty_morphing> as_beauty_morphing() override
    {
        // The exception is meant to cross the binding: the script gets undefined and the message
        // ends up in the error log, as the refusal table checks.
        if (m_beauty == nullptr)
            throw std::logic_error("Bad component cast");
        return m_beauty;
    }
    bool is_visible() const override { return m_visible; }
    void set_visible(bool v) override { m_visible = v; }
    void set_weight(float w) override { m_calls.push_back("set_weight " + num(w)); }
    float get_weight() const override { return 1.f; }
    std::shared_ptr<component> as_component() override { return nullptr; }

private:
    call_list& m_calls;
    std::shared_ptr<beauty_double> m_beauty;
    std::shared_ptr<morphing> m_morph;
    // Starts as true so that setVisible() without an argument, which converts to false, makes a
    // change that isVisible can show.
    bool m_visible = true;
};

class material_double final : public material {
public:
    explicit material_double(call_list& calls) : m_calls(calls) {}
    std::string get_name() const override { return "mat"; }
    void add_parameter(const std::shared_ptr<parameter>& p) override
    {
        // Dereferences the parameter without a check, so null must be stopped before this call.
        // The refusal table expects "parameter is null" for it and an empty call list.
        m_calls.push_back("add_parameter " + p->get_name());
        params.push_back(p);
    }
    std::vector<std::shared_ptr<parameter>> get_parameters() const override { return params; }
    void remove_parameter(const std::shared_ptr<parameter>& p) override
    {
        // Unlike add_parameter, this accepts null and records the word "null", because
        // removeParameter(null) is expected to pass through to the operation.
        m_calls.push_back("remove_parameter " + (p ? p->get_name() : std::string("null")));
    }
    std::shared_ptr<parameter> find_parameter(const std::string& name) const override
    {
        // A const method can still append here because m_calls is a reference member: const
        // protects the binding of the reference, not the list behind it.
        m_calls.push_back("find_parameter " + name);
        return nullptr;
    }
    void set_geometry_topology(std::int32_t) override {}
    std::int32_t get_geometry_topology() const override { return 0; }
    void set_state(const state& s) override
    {
        m_calls.push_back("set_state");
        // Keeps its own copy of the state, so later changes to the caller's object cannot alter
        // what the tests compare.
        stored = s;
    }
    state get_state() const override { return stored; }
    void add_image(const std::string& sampler, const std::shared_ptr<image>& i) override
    {
        m_calls.push_back("add_image " + sampler + (i ? " image" : " null"));
    }
    // One null image in a list of one: the script must see an array whose first element is null,
    // not an empty array.
    std::vector<std::shared_ptr<image>> get_images() const override { return {nullptr}; }
    void remove_image(const std::string&) override {}
    std::vector<std::string> get_samplers() const override { return {"s"}; }
    std::pair<std::string, std::string> get_shader_sources() const override { return {}; }

    // Public, like stored, so that tests can inspect what arrived natively without going back
    // through the script getters.
    std::vector<std::shared_ptr<parameter>> params;
    state stored{};

private:
    call_list& m_calls;
};

class lut_double final : public weighted_lut {
public:
    explicit lut_double(call_list& calls) : m_calls(calls) {}
    void load_resource(const std::shared_ptr<resource>& r) override
    {
        // Records whether a resource came in and not which one, which is enough to tell a
        // converted null from a refused argument that never arrives.
        m_calls.push_back(std::string("load_resource ") + (r ? "resource" : "null"));
    }
    void set_weight(float w) override { m_calls.push_back("set_weight " + num(w)); }
    float get_weight() const override { return 0.75f; }
    void load(const std::string& path) override { m_calls.push_back("load " + path); }
    std::shared_ptr<image> as_image() override { return nullptr; }

private:
    call_list& m_calls;
};

class mask_double final : public segmentation_mask {
public:
    explicit mask_double(call_list& calls) : m_calls(calls) {}
    segmentation_mask_type get_mask_type() const override { return segmentation_mask_type::hair; }
    void set_active(bool a) override { m_calls.push_back("set_active " + std::to_string(a)); }
    bool is_active() const override { return true; }
    std::shared_ptr<image> as_image() override { return nullptr; }

private:
    call_list& m_calls;
};

// Owns the doubles and exposes them to the script as instances, so that tests drive them through
// zvl and then read the shared call list. Declaration order matters: the doubles hold references
// to calls, which is declared before them and so is destroyed after them.
class content_classes : public zvl::test::js_fixture {
protected:
    void SetUp() override
    {
        // The effect folder is the sole resource prefix and lies one level below the temporary
        // folder. A file written next to it is therefore outside the effect, which the descriptor
        // test depends on.
        resources.prefixes = {"file://" + effect.string()};
        std::filesystem::create_directories(effect);
        zvl::api_factories factories;
        // Parameter and face morphing objects are created by scripts, so they come from factories
        // instead of being exposed as ready instances.
        factories.make_parameter = [](const std::string& name) {
            return std::make_shared<zvl::test::parameter_double>(name);
        };
        factories.make_face_morphing = [this](morphing_type type) -> std::shared_ptr<face_morphing> {
            // Admits 0, 1 and 2. The cast to int allows a number that names no enumerator to be
            // compared: create(3) arrives as 3 and throws, while create(1.9) arrives truncated to
            // 1 and passes.
            if (static_cast<int>(type) < 0 || static_cast<int>(type) > 2)
                throw std::runtime_error("invalid morph time.");
            return std::make_shared<face_morphing_double>(calls, type);
        };
        zvl::register_api(module, factories);
        // The explicit template argument names the interface, so the double is bound as an
        // audio_track and not under its own concrete type. Scripts then reach the instance in
        // lower camel case, as zvl.audioTrack.
        zvl::expose_instance_to_js<audio_track>(module, "AudioTrack", &track);
        zvl::expose_instance_to_js<video>(module, "Video", video_a.get());
        zvl::expose_instance_to_js<face>(module, "Face", &the_face);
        zvl::expose_instance_to_js<hand>(module, "Hand", &the_hand);
        zvl::expose_instance_to_js<morphing>(module, "Morphing", &morph);
        zvl::expose_instance_to_js<mesh>(module, "Mesh", &the_mesh);
        zvl::expose_instance_to_js<material>(module, "Material", &mat);
        zvl::expose_instance_to_js<weighted_lut>(module, "WeightedLut", &lut);
        zvl::expose_instance_to_js<segmentation_mask>(module, "SegmentationMask", &mask);
    }

    // Gathers errors whatever their source, unlike errors("js_binder"), which asks for one source.
    // An empty result therefore says that no part of the engine logged an error.
    std::vector<std::string> all_errors() const
    {
        std::vector<std::string> out;
        for (const auto& r : logs.records())
            if (r.level == zvl::severity_level::error)
                out.push_back(r.message);
        return out;
    }

    zvl::test::temp_folder folder;
    // Built from folder, so it has to stay declared after it; members are initialised in
    // declaration order.
    std::filesystem::path effect = folder.path() / "effect";
    call_list calls;
    audio_track_double track{calls};
    // Held by shared_ptr, since video_results hands video_b to the script as a shared pointer,
    // while video_a is exposed through its raw address and stays owned by the fixture.
    std::shared_ptr<video_double> video_a = std::make_shared<video_double>(calls);
    std::shared_ptr<video_double> video_b = std::make_shared<video_double>(calls);
    face_double the_face;
    hand_double the_hand;
    morphing_double morph;
    mesh_double the_mesh{"quad"};
    material_double mat{calls};
    lut_double lut{calls};
    mask_double mask{calls};
    zvl::js::bind::module module{ctx()};
    zvl::test::open_descriptors descriptors;
};

// Object.keys lists string keys in the order they were added, so comparing the joined text checks
// the set of names and their order at once. A method that is added, dropped or moved fails its
// class's row.
TEST_F(content_classes, classes_carry_their_methods_in_registration_order)
{
    const std::pair<const char*, const char*> classes[] = {
        {"Media", "setStartPosition,setEndPosition,setLooped,isLooped,getStartPosition,getEndPosition,isPlaying,play,"
                  "pause,stop,resume"},
        {"AudioTrack", "setVolume,getVolume,load,getCurrentTrack,asMedia"},
        {"Video", "asImage,getCurrentVideo,getWidth,getHeight,load,loadByFd,asMedia"},
        {"Face", "getName,setIndex,getIndex,setFaceMesh,getFaceMesh"},
        {"Hand", "getName,setMesh,getMesh,getGesture"},
        {"Morphing", "getMorphingType,getName,setWarpMesh,getWarpMesh"},
        {"BeautyMorphing", "setFaceWeight,getFaceWeight,setNoseWeight,getNoseWeight,setEyesWeight,getEyesWeight"},
        {"FaceMorphing",
         "create,setMorphing,getMorphing,isVisible,setVisible,setWeight,getWeight,asComponent,asBeautyMorphing"},
        {"Mesh", "getName,getSubGeometries,getAnimations"},
        {"Material", "getName,addParameter,getParameters,findParameter,removeParameter,getState,setState,addImage,"
                     "getSamplers,getImages"},
        {"SegmentationMask", "getMaskType,asImage,setActive,isActive"},
        {"WeightedLut", "setWeight,getWeight,asImage,loadResource,load"},
    };
    for (auto [name, methods] : classes)
        EXPECT_EQ(eval_string(std::string("Object.keys(zvl.") + name + ").join()"), methods) << name;
}

TEST_F(content_classes, rows_pass_their_converted_arguments)
{
    // The rows follow script conversion rules: '1.5' becomes 1.5, a missing number becomes NaN, a
    // missing string becomes "undefined" and a missing bool becomes false. The non-empty string
    // 'false' is truthy, hence set_looped 1. Order matters too, because the first row declares the
    // global m that the next ones use.
    const std::pair<const char*, const char*> cases[] = {
        {"var m = zvl.audioTrack.asMedia(); m.setStartPosition('1.5')", "set_start_position 1.5"},
        {"m.setEndPosition()", "set_end_position nan"},
        {"m.setLooped('false')", "set_looped 1"},
        {"m.pause(7)", "pause"},
        {"m.resume()", "resume"},
        {"zvl.audioTrack.setVolume(2)", "set_volume 2"},
        {"zvl.audioTrack.load()", "load undefined"},
        {"zvl.video.load('v.mp4')", "load v.mp4"},
        {"zvl.video.asMedia().stop()", "stop"},
        {"zvl.morphing.setWarpMesh(null)", "<none>"},
        {"zvl.material.removeParameter(null)", "remove_parameter null"},
        {"zvl.material.addImage(5, null)", "add_image 5 null"},
        {"zvl.material.findParameter('U_color')", "find_parameter U_color"},
        {"zvl.weightedLut.setWeight('0.5')", "set_weight 0.5"},
        {"zvl.weightedLut.setWeight()", "set_weight nan"},
        {"zvl.weightedLut.loadResource(null)", "load_resource null"},
        {"zvl.weightedLut.load('../../lut.png')", "load ../../lut.png"},
        {"zvl.segmentationMask.setActive(1)", "set_active 1"},
        {"zvl.segmentationMask.setActive()", "set_active 0"},
        {"zvl.FaceMorphing.create(0).asBeautyMorphing().setNoseWeight(0.5)", "set_nose_weight 0.5"},
        {"zvl.FaceMorphing.create(1.9).setWeight(-2)", "set_weight -2"},
    };
    for (auto [script, expected] : cases) {
        // Without this a row that reaches no operation could pass on a line left by the row before
        // it.
        calls.clear();
        eval(script);
        EXPECT_EQ(calls.empty() ? std::string("<none>") : calls.back(), expected) << script;
    }
    // The streamed part is evaluated only when the expectation fails, so all_errors()[0] is not
    // read while the list is empty.
    EXPECT_TRUE(all_errors().empty()) << all_errors()[0];
}

TEST_F(content_classes, results_come_back_converted)
{
    // The setIndex row walks through 32-bit integer conversion: 2.9 becomes 2, -1.5 becomes -1,
    // undefined becomes 0, 2147483648 wraps to -2147483648 and 4294967297 wraps to 1. In the other
    // rows a null result shows as an empty field, since join prints null as nothing. Comparisons
    // with === give false because the getter returns a new script object for the same native one.
    const std::pair<const char*, const char*> cases[] = {
        {"var m = zvl.audioTrack.asMedia(); [m.isLooped(), m.getStartPosition(), m.getEndPosition()].join()",
         "true,1.5,2.5"},
        {"[zvl.audioTrack.getVolume(), zvl.audioTrack.getCurrentTrack()].join()", "0.25,track.wav"},
        {"var a = zvl.audioTrack.asMedia(), b = zvl.audioTrack.asMedia(); a.play();"
         "[a === b, a.isPlaying(), b.isPlaying(), a instanceof Object].join()",
         "false,true,true,true"},
        {"var v = zvl.video; [v.getCurrentVideo(), v.getWidth(), v.getHeight(), v.asImage()].join()", "v.mp4,640,480,"},
        {"var f = zvl.face; f.setIndex(2.9); var i1 = f.getIndex(); f.setIndex(-1.5); var i2 = f.getIndex();"
         "f.setIndex(); var i3 = f.getIndex(); f.setIndex(2147483648); var i4 = f.getIndex();"
         "f.setIndex(4294967297); [i1, i2, i3, i4, f.getIndex()].join()",
         "2,-1,0,-2147483648,1"},
        {"zvl.face.setFaceMesh(zvl.mesh); var fm = zvl.face.getFaceMesh(); var n = fm.getName();"
         "zvl.face.setFaceMesh(null); [n, zvl.face.getFaceMesh(), fm === zvl.mesh].join()",
         "quad,,false"},
        {"zvl.hand.setMesh(zvl.mesh); [zvl.hand.getMesh().getName(), zvl.hand.getGesture(), zvl.hand.getName()].join()",
         "quad,4,h"},
        {"[zvl.morphing.getMorphingType(), zvl.morphing.getName(), zvl.morphing.getWarpMesh()].join()", "2,m,"},
        {"zvl.morphing.setWarpMesh(zvl.mesh); zvl.morphing.getWarpMesh().getName()", "quad"},
        {"var b = zvl.FaceMorphing.create(zvl.MorphingType.BEAUTY).asBeautyMorphing();"
         "[b.getFaceWeight(), b.getNoseWeight(), b.getEyesWeight()].join()",
         "0.5,0.25,0.125"},
        {"var fm = zvl.FaceMorphing.create(); fm.setMorphing(zvl.morphing); fm.setVisible();"
         "[fm.getMorphing().getName(), fm.isVisible(), fm.getWeight(), fm.asComponent()].join()",
         "m,false,1,"},
        {"[zvl.mesh.getName(), zvl.mesh.getSubGeometries().join('+'), zvl.mesh.getAnimations().length].join()",
         "quad,a+b,0"},
        {"[zvl.material.getName(), zvl.material.getSamplers().join(), zvl.material.getImages()[0]].join()", "mat,s,"},
        {"[zvl.weightedLut.getWeight(), zvl.weightedLut.asImage()].join()", "0.75,"},
        {"[zvl.segmentationMask.getMaskType(), zvl.segmentationMask.isActive()].join()", "1,true"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    EXPECT_TRUE(all_errors().empty()) << all_errors()[0];
}

// Shows that a state crosses by value. Two getState calls give distinct script objects, and
// writing to one of them leaves the stored native state as it was.
TEST_F(content_classes, material_state_and_parameters_cross_as_objects)
{
    eval("var p = zvl.Parameter.create('u'); zvl.material.addParameter(p);"
         "zvl.material.setState(new zvl.State(zvl.BlendingMode.ADD, false, true, true, true, true));"
         "var s = zvl.material.getState(), t = zvl.material.getState();");
    ASSERT_EQ(mat.params.size(), 1u);
    EXPECT_EQ(mat.params[0]->get_name(), "u");
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_EQ(mat.stored, (state{blending_mode::add, false, true, true, true, true}));
    // The single false sits in the second place of the constructor call and must come back as
    // zWrite, so swapping that field with a neighbour would be noticed.
    EXPECT_EQ(eval_string("[s.blending, s.zWrite, s.zTest, s.colorWrite, s.backFaces, s.coverage, s === t].join()"),
              "5,false,true,true,true,true,false");
    // Changes the script's copy. The material still holds add afterwards, so a script has to call
    // setState to make an edit take effect.
    eval("s.blending = 1;");
    EXPECT_EQ(mat.stored.blending, blending_mode::add);
    EXPECT_EQ(eval_string("zvl.material.getParameters()[0].getName()"), "u");
}

// Refused calls reach no operation and log one error each.
TEST_F(content_classes, hostile_calls_are_refused)
{
    // The texts separate the reasons for refusal. A plain {} is an object without native data,
    // undefined and 5 are not objects, and a mesh is native but of another class. Null depends on
    // the row: addParameter(null) gets past conversion and is then refused by name, while
    // setState(null) already fails as not an object.
    const std::pair<const char*, const char*> cases[] = {
        {"zvl.material.addParameter(null)", "Exception: parameter is null"},
        {"zvl.material.addParameter({})", "private data is null"},
        {"zvl.material.addParameter()", "js value is not an object"},
        {"zvl.material.addParameter(zvl.mesh)", "js value is an object of another class"},
        {"zvl.material.addImage('s', zvl.mesh)", "js value is an object of another class"},
        {"zvl.material.setState(new zvl.Vec4())", "js value is an object of another class"},
        {"zvl.material.setState(null)", "js value is not an object"},
        {"zvl.material.setState({})", "private data is null"},
        {"zvl.material.removeParameter()", "js value is not an object"},
        {"zvl.Media.play()", "private data is null"},
        {"zvl.audioTrack.asMedia().play.call(zvl.audioTrack)", "no implementation found for function `play`"},
        {"zvl.hand.setMesh()", "js value is not an object"},
        {"zvl.face.setFaceMesh(5)", "js value is not an object"},
        {"zvl.weightedLut.loadResource()", "js value is not an object"},
        {"zvl.FaceMorphing.create(3)", "invalid morph time."},
        {"zvl.FaceMorphing.create(zvl.MorphingType.MESH).asBeautyMorphing()", "Bad component cast"},
        {"zvl.FaceMorphing.create(0).setMorphing(zvl.mesh)", "js value is an object of another class"},
    };
    for (auto [script, text] : cases) {
        calls.clear();
        logs.clear();
        // typeof binds more loosely than calls and member access, so it applies to the result of
        // the whole script. "undefined" shows that the refused call returned normally instead of
        // throwing into the script.
        EXPECT_EQ(eval_string("typeof " + std::string(script)), "undefined") << script;
        EXPECT_TRUE(calls.empty()) << script << ": " << calls.front();
        auto logged = all_errors();
        // An ASSERT, not an EXPECT, because the next line reads logged[0] and must not run on an
        // empty list.
        ASSERT_EQ(logged.size(), 1u) << script;
        EXPECT_NE(logged[0].find(text), std::string::npos) << logged[0];
    }
    // Checked once after the loop: the material is shared by the rows, so a parameter or state
    // that slipped through in any of them would still be there.
    EXPECT_TRUE(mat.params.empty());
    EXPECT_EQ(mat.stored, state{});
    // Another class's member of the same name runs on its own object.
    EXPECT_EQ(eval_string("zvl.material.getName.call(zvl.mesh)"), "quad");
}

// ---- video results ---------------------------------------------------------

class video_results : public content_classes {
protected:
    void SetUp() override
    {
        // Must run first, because it registers the video class that the conversion below needs to
        // wrap video_b.
        content_classes::SetUp();
        // Gives the script a second video under the global w, passed as a shared pointer, so that
        // a test can have two loads waiting on different objects.
        ctx().global_object().set_property(
            "w", zvl::js::bind::js_traits<std::shared_ptr<video>>::to_js(ctx(), std::shared_ptr<video>(video_b)));
        eval("var got = []; var v = zvl.video;");
    }
};

TEST_F(video_results, a_result_reaches_its_function_once_and_later)
{
    eval("v.load('v.mp4', function(ok) { got.push('v' + ok); });"
         "w.load('w.mp4', function(ok) { got.push('w' + ok); });");
    // Both loads have returned but no result has been delivered, so neither function may have run
    // yet.
    EXPECT_EQ(eval_string("got.join()"), "");
    ASSERT_NE(video_a->listener, nullptr);
    ASSERT_NE(video_b->listener, nullptr);
    EXPECT_EQ(ctx().pending_callback_count(), 2u);
    // Results arrive in the opposite order to the loads. The outcome "wtrue,vfalse" shows that
    // each function is tied to its own video and not to a queue position.
    video_b->listener->on_loading_result(true);
    video_a->listener->on_loading_result(false);
    // A second result on the same listener must be ignored, as its function was used up by the
    // first; otherwise "vtrue" would follow.
    video_a->listener->on_loading_result(true);
    EXPECT_EQ(eval_string("got.join()"), "wtrue,vfalse");
    EXPECT_EQ(ctx().pending_callback_count(), 0u);
}

TEST_F(video_results, a_load_without_a_function_calls_nothing)
{
    eval("v.load('v.mp4')");
    // A listener is passed even when the script gives no function, so the video can report its
    // result without checking for one.
    ASSERT_NE(video_a->listener, nullptr);
    video_a->listener->on_loading_result(true);
    EXPECT_EQ(eval_string("got.join()"), "");
    EXPECT_EQ(ctx().pending_callback_count(), 0u);
    EXPECT_TRUE(all_errors().empty()) << all_errors()[0];
}

// A value that is no function does not stop the load; its result calls
// nothing and leaves nothing waiting.
TEST_F(video_results, a_value_that_is_no_function_is_dropped_with_its_result)
{
    // The 5 is dropped without an error while the load itself goes ahead, which the recorded call
    // on the next line confirms.
    EXPECT_EQ(eval_string("typeof v.load('v.mp4', 5)"), "undefined");
    EXPECT_EQ(calls.back(), "load v.mp4");
    ASSERT_NE(video_a->listener, nullptr);
    video_a->listener->on_loading_result(true);
    EXPECT_EQ(ctx().pending_callback_count(), 0u);
    EXPECT_TRUE(errors("js_binder").empty());
}

TEST_F(video_results, a_listener_that_dies_uncalled_leaves_no_function_behind)
{
    // The load throws, so the video never keeps the listener.
    EXPECT_EQ(eval_string("typeof v.load('missing', function() { got.push('x'); })"), "undefined");
    EXPECT_EQ(errors("js_binder"),
              std::vector<std::string>{"Exception: Resource not found with specified URL: \"missing\""});
    EXPECT_EQ(ctx().pending_callback_count(), 0u);

    // A later load replaces the kept listener.
    eval("v.load('a.mp4', function() { got.push('a'); }); v.load('b.mp4', function(ok) { got.push('b' + ok); });");
    // Two loads ran but one function is waiting: storing the second listener destroyed the first,
    // and its function left the count with it.
    EXPECT_EQ(ctx().pending_callback_count(), 1u);
    video_a->listener->on_loading_result(true);
    EXPECT_EQ(eval_string("got.join()"), "btrue");

    // The video drops its listener.
    eval("v.load('c.mp4', function() { got.push('c'); });");
    EXPECT_EQ(ctx().pending_callback_count(), 1u);
    // Drops the last reference without delivering a result. The count falling to 0 shows that the
    // listener's destruction releases the function, so abandoned loads do not pile up.
    video_a->listener.reset();
    EXPECT_EQ(ctx().pending_callback_count(), 0u);
}

TEST_F(video_results, a_result_after_the_context_is_gone_calls_nothing)
{
    eval("v.load('v.mp4', function() { got.push('late'); });");
    // A second reference keeps the listener alive through the release, so that a result can still
    // be delivered to it afterwards.
    std::shared_ptr<video_loading_result_listener> kept = video_a->listener;
    release_context();
    // The script function can no longer be called, so the listener has to notice that the context
    // is gone and do nothing.
    kept->on_loading_result(true);
    kept.reset();
    // This releases the last reference, so the listener's cleanup also runs without a context to
    // return the function to.
    video_a->listener.reset();
    // There is no script left to ask for got, so the test passes by getting here without a crash.
    SUCCEED();
}

TEST_F(video_results, descriptor_loads_admit_only_files_of_the_effect)
{
    const int inside = descriptors.write_and_open(effect / "clip.mp4");
    // This file lies in the parent of the effect folder. It is open and readable like the first
    // one, so the location is what decides between them.
    const int outside = descriptors.write_and_open(folder.path() / "secret.mp4");
    calls.clear();
    eval("v.loadByFd(" + std::to_string(inside) + ", function(ok) { got.push(ok); });");
    EXPECT_EQ(calls, call_list{"load_by_fd " + std::to_string(inside)});
    calls.clear();
    eval("v.loadByFd(" + std::to_string(outside) + ", function(ok) { got.push('outside'); });");
    // The refusal comes before the native call: the double has recorded nothing, and the listener
    // kept from the admitted load is still in place.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(errors("js_binder"), std::vector<std::string>{"Exception: file descriptor " + std::to_string(outside) +
                                                            " is outside the effect's folders"});
    // Only the admitted load's function waits.
    EXPECT_EQ(ctx().pending_callback_count(), 1u);
    video_a->listener->on_loading_result(false);
    EXPECT_EQ(eval_string("got.join()"), "false");
}

} // namespace
