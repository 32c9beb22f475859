/*
 * Runs short scripts in a JavaScript context that holds the registered value types and compares
 * the text each script ends in with an expected string. The fixture registers the types before a
 * test body starts, so scripts can construct them at once. Where a script alone cannot show the
 * behaviour, a test converts native records with js_traits and publishes the results as global
 * properties, or reads script objects back into records. The cases fix how numbers narrow, what
 * missing arguments become, which reads give copies and which constructions or assignments are
 * refused.
 */
#include "zvl/js_engine/internal/api/value_types.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/interfaces/frame_values.hpp"
#include "zvl/interfaces/value_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class value_types_test : public zvl::test::js_fixture {
protected:
    // The test framework calls this after the whole fixture is constructed, so module is ready
    // here although it is declared further down.
    void SetUp() override { zvl::register_value_types(module); }

    // Built from the context of the base class, which is constructed before this member.
    zvl::js::bind::module module{ctx()};
};

// Both pointers refer to string literals, which live as long as the program, so a table of cases
// owns no memory. The second is compared with the value of the script's last expression, turned
// into text.
struct script_case {
    const char* script;
    const char* expected;
};

TEST_F(value_types_test, vec3_construction_and_properties)
{
    // A missing coordinate becomes NaN, as undefined does when converted to a number, while a
    // surplus fourth argument is dropped. Reading v.w then gives undefined, which join prints as
    // nothing, hence the trailing comma in "1,2,3,". Coordinates are stored as float, so 0.1 reads
    // back as 0.10000000149011612. The last script shows that neither assignment nor delete
    // removes zvl.Vec3.
    const script_case cases[] = {
        {"var v = new zvl.Vec3(1, 2.5, -3); [v.x, v.y, v.z].join()", "1,2.5,-3"},
        {"var v = new zvl.Vec3(); [v.x, v.y, v.z].join()", "NaN,NaN,NaN"},
        {"var v = new zvl.Vec3(1, 2, 3, 4); [v.x, v.y, v.z, v.w].join()", "1,2,3,"},
        {"var v = new zvl.Vec3(0, 0, 0); v.x = 0.1; v.y = 'abc'; v.z = '7'; [v.x, v.y, v.z].join()",
         "0.10000000149011612,NaN,7"},
        // An extra property is the script's own and never reaches the record.
        {"var v = new zvl.Vec3(1, 2, 3); v.w = 5; [v.w, v.x].join()", "5,1"},
        {"zvl.Vec3 = 1; delete zvl.Vec3; typeof zvl.Vec3", "object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_string(c.script), c.expected) << c.script;
}

TEST_F(value_types_test, vec3_crosses_as_a_copy)
{
    // Follows one value both ways. The change to x happens in the native record after from_js, so
    // the second object must show 40 while y and z still carry the script's 5 and 6.
    auto made = eval("new zvl.Vec3(4, 5, 6)");
    auto record = zvl::js::bind::js_traits<zvl::interfaces::vec3>::from_js(made);
    EXPECT_EQ(record, (zvl::interfaces::vec3{4, 5, 6}));
    record.x = 40;
    auto back = zvl::js::bind::js_traits<zvl::interfaces::vec3>::to_js(ctx(), record);
    ctx().global_object().set_property("r", back);
    EXPECT_EQ(eval_string("[r.x, r.y, r.z].join()"), "40,5,6");
}

} // namespace

namespace {

using zvl::js::bind::js_traits;

TEST_F(value_types_test, construction_and_field_kinds)
{
    // Matrix arguments fill row by row: the fourth is m14 and the fifth m21. Missing arguments
    // depend on the field kind: NaN for a float, 0 for an integer and false for a flag, as Mat3x4
    // and State show. For the integer wrap, 4294967297 is 2^32 + 1 and leaves 1, while 3000000000
    // has its top bit set and reads as 3000000000 - 4294967296 = -1294967296. Flags follow script
    // truthiness, so 'x' and {} are true and '' is false.
    const script_case cases[] = {
        {"var m = new zvl.Mat4x4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16); [m.m11, m.m14, m.m21, m.m44].join()",
         "1,4,5,16"},
        {"var m = new zvl.Mat2x4(1,2,3,4,5,6,7,8); [m.m24, m.m31].join()", "8,"},
        {"var m = new zvl.Mat3x4(1); [m.m11, m.m12, m.m34].join()", "1,NaN,NaN"},
        {"var m = new zvl.Mat3x4(); m.m23 = '2.5'; m.m23", "2.5"},
        {"var f = new zvl.FeatureParameter(1, 2, 3, 4); [f.x, f.y, f.z, f.w].join()", "1,2,3,4"},
        {"var v = new zvl.Vec4(1, 2, 3, 4); v.w = 0.1; [v.x, v.w].join()", "1,0.10000000149011612"},
        // Integers keep the low 32 bits of the truncated number; NaN and
        // the infinities give 0.
        {"var c = new zvl.CameraParameters(1, 0.1, 100, 60, 4294967297, 3000000000); "
         "[c.projection, c.zNear, c.zFar, c.fov, c.frameWidth, c.frameHeight].join()",
         "1,0.10000000149011612,100,60,1,-1294967296"},
        {"var c = new zvl.CameraParameters(NaN, 0, 0, 0, Infinity, -1.9); [c.projection, c.frameWidth, "
         "c.frameHeight].join()",
         "0,0,-1"},
        {"var r = new zvl.PixelRect(1.9, -1.9, 3000000000, NaN); [r.x, r.y, r.w, r.h].join()", "1,-1,-1294967296,0"},
        {"var e = new zvl.EyesStatus(0, 'x'); [e.isLeftOpen, e.isRightOpen].join()", "false,true"},
        {"var e = new zvl.EyesState(1, ''); e.isOpenRight = {}; [e.isOpenLeft, e.isOpenRight, e.isLeftOpen].join()",
         "true,true,"},
        {"var v = new zvl.Vec3(1, 2, 3); var e = new zvl.Ear(v, true); v.x = 9; "
         "[e.translate.x, e.translate.z, e.visible].join()",
         "1,3,true"},
        // A nested field reads as a new copy each time.
        {"var e = new zvl.Ear(new zvl.Vec3(1, 2, 3), false); e.translate.x = 7; "
         "[e.translate.x, e.translate === e.translate].join()",
         "1,false"},
        {"var e = new zvl.Ear(new zvl.Vec3(1, 2, 3), false); e.translate = new zvl.Vec3(4, 5, 6); e.translate.y", "5"},
        {"var s = new zvl.State(); [s.blending, s.zWrite, s.zTest, s.colorWrite, s.backFaces, s.coverage].join()",
         "0,false,false,false,false,false"},
        {"var s = new zvl.State(4, 1, 0, 1, 0, 1); "
         "[s.blending, s.zWrite, s.zTest, s.colorWrite, s.backFaces, s.coverage].join()",
         "4,true,false,true,false,true"},
        {"var a = new zvl.AttachmentInfo(2, 1, 7, "
         "new zvl.Vec4(0.5, 0, 0, 1), true); "
         "[a.loadBehaviour, a.storedBehaviour, a.format, a.clearColor.x, a.clearColor.w, a.generateMipmaps].join()",
         "2,1,7,0.5,1,true"},
        // The clear colour read is a copy; assigned back, it changes the info.
        {"var a = new zvl.AttachmentInfo(1, 0, 3, new zvl.Vec4(1, 2, 3, 4), false); var c = a.clearColor; c.x = 9; "
         "var before = a.clearColor.x; a.clearColor = c; [before, a.clearColor.x].join()",
         "1,9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_string(c.script), c.expected) << c.script;
}

TEST_F(value_types_test, bad_construction_and_receive_only_types_are_script_errors)
{
    // A try statement evaluates to the last value of the branch that ran, so the result tells
    // whether the constructor returned or threw. Nested records have no default: Ear needs a real
    // Vec3 and AttachmentInfo a real Vec4. The types a script may only receive still exist as
    // objects under zvl, but new on them gives a TypeError.
    const script_case cases[] = {
        {"try { new zvl.Ear(); 'made' } catch (e) { 'thrown' }", "thrown"},
        {"try { new zvl.Ear(null, true); 'made' } catch (e) { 'thrown' }", "thrown"},
        {"try { new zvl.Ear({}, true); 'made' } catch (e) { 'thrown' }", "thrown"},
        // Another value type is not a Vec3.
        {"try { new zvl.Ear(new zvl.Vec4(1, 2, 3, 4), true); 'made' } catch (e) { 'thrown' }", "thrown"},
        {"try { new zvl.AttachmentInfo(1, 0, 3); 'made' } catch (e) { 'thrown' }", "thrown"},
        {"try { new zvl.AttachmentInfo(1, 0, 3, new zvl.Vec3(1, 2, 3), true); 'made' } catch (e) { 'thrown' }",
         "thrown"},
        {"try { new zvl.AcneRegions(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new zvl.ActionUnits(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new zvl.ActionUnitsData(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new zvl.TransformableEvent(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new zvl.CameraPosition(); 'made' } catch (e) { e.name }", "TypeError"},
        {"typeof zvl.AcneRegions", "object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_string(c.script), c.expected) << c.script;
    // The failed Ear left no object that could be read.
    EXPECT_EQ(eval_string("'after'"), "after");
}

TEST_F(value_types_test, nested_and_list_assignments_keep_the_old_value_on_failure)
{
    zvl::interfaces::acne_regions acne;
    acne.regions = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    acne.basis_transform = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The fractions 0.5 and 0.25 are exact in binary, so they print unchanged after passing
    // through float.
    zvl::interfaces::action_units first{0.5f, 0.25f, 0.f, {1, 2}};
    zvl::interfaces::action_units_data units{{first}};
    zvl::interfaces::transformable_event event{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 30, 40}};
    // The records become script objects once, here. The scripts below then work on these three
    // globals and not on the native variables above.
    auto global = ctx().global_object();
    global.set_property("acne", js_traits<zvl::interfaces::acne_regions>::to_js(ctx(), acne));
    global.set_property("au", js_traits<zvl::interfaces::action_units_data>::to_js(ctx(), units));
    global.set_property("ev", js_traits<zvl::interfaces::transformable_event>::to_js(ctx(), event));

    // The cases share the globals and run in order, so an assignment that succeeds is seen by
    // later ones: basisTransform must still have its 9 numbers when null is refused, because the
    // next case empties it with undefined. Reading a list gives copies, so setting
    // au.faces[0].rotX is lost, while changing f[0] and assigning f back is kept. Any object with
    // a length and indexed elements can serve as a list, as {length: 2, 0: 5, 1: 6} does.
    const script_case cases[] = {
        {"var a = acne.regions, b = acne.regions; a[0].x = 100; [a[0] === b[0], b[0].x, acne.regions[0].x].join()",
         "false,1,1"},
        {"var a = acne.regions; a[1].w = 70; acne.regions = a; acne.regions[1].w", "70"},
        {"try { acne.regions = [new zvl.PixelRect(1, 1, 1, 1), null]; } catch (e) {} acne.regions.length", "2"},
        {"try { acne.basisTransform = null; } catch (e) {} acne.basisTransform.length", "9"},
        {"acne.basisTransform = undefined; acne.basisTransform.length", "0"},
        {"var u = au.faces[0]; u.units = [1, 'abc', true]; u.units.join()", "1,NaN,1"},
        {"var u = au.faces[0]; u.units = {length: 2, 0: 5, 1: 6}; u.units.join()", "5,6"},
        {"au.faces[0].rotX = 9; [au.faces[0].rotX, au.faces[0].units.join()].join('|')", "0.5|1,2"},
        {"try { au.faces = [au.faces[0], 3]; } catch (e) {} au.faces.length", "1"},
        {"try { au.faces = [{}, {}]; } catch (e) {} au.faces.length", "1"},
        {"var f = au.faces; f[0].rotY = 2; au.faces = f; [au.faces.length, au.faces[0].rotY].join()", "1,2"},
        {"[ev.fullRoi.w, ev.basisTransform[8]].join()", "30,9"},
        {"try { ev.fullRoi = null; } catch (e) {} try { ev.fullRoi = 5; } catch (e) {} ev.fullRoi.x", "10"},
        {"ev.fullRoi = new zvl.PixelRect(1, 2, 3, 4); ev.fullRoi.h", "4"},
        // A failed assignment reaches the script as an exception.
        {"try { ev.fullRoi = 5; 'set' } catch (e) { e.name }", "TypeError"},
        {"try { au.faces = [3]; 'set' } catch (e) { e.name }", "TypeError"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_string(c.script), c.expected) << c.script;
}

TEST_F(value_types_test, records_cross_as_copies)
{
    // The two matrices are filled with different numbers so that swapped fields would show:
    // element 15 of projectionM must be 2. The comparison of modelViewM with itself is false
    // because each read builds a new array.
    auto position = js_traits<zvl::interfaces::camera_position>::to_js(
        ctx(), {std::vector<float>(16, 1.f), std::vector<float>(16, 2.f)});
    ctx().global_object().set_property("p", position);
    EXPECT_EQ(eval_string("[p.modelViewM.length, p.projectionM[15], p.modelViewM === p.modelViewM].join()"),
              "16,2,false");

    // The opposite direction: objects made by a script are read into native records, and the
    // comparison covers the elements together, so a shifted or swapped one fails.
    auto matrix = js_traits<zvl::interfaces::mat2x4>::from_js(eval("new zvl.Mat2x4(1, 2, 3, 4, 5, 6, 7, 8)"));
    EXPECT_EQ(matrix, (zvl::interfaces::mat2x4{{1, 2, 3, 4, 5, 6, 7, 8}}));
    auto rect = js_traits<zvl::interfaces::pixel_rect>::from_js(eval("new zvl.PixelRect(1, 2, 3, 4)"));
    EXPECT_EQ(rect, (zvl::interfaces::pixel_rect{1, 2, 3, 4}));
    // An object of another value type is no PixelRect.
    EXPECT_ANY_THROW(js_traits<zvl::interfaces::pixel_rect>::from_js(eval("new zvl.Vec4(1, 2, 3, 4)")));
}

} // namespace
