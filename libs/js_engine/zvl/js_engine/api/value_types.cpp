/*
 * Binds the basic records of the script API, such as vectors, matrices, render state and camera
 * parameters, so that scripts can make them with new and use their fields as properties. The
 * matrices go through register_matrix, which declares one accessor pair per element because their
 * numbers sit in a single array. The other blocks list the constructor's argument types and then
 * point each property at a field. register_value_types runs these blocks and after them the ones
 * for recognition results.
 */
#include "zvl/js_engine/internal/api/value_types.hpp"

#include "zvl/interfaces/feature_id.hpp"
#include "zvl/interfaces/value_records.hpp"

#include <zvl/interfaces/attachment_info.hpp>
#include <zvl/interfaces/camera_parameters.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/material.hpp>

#include <array>
#include <memory>
#include <type_traits>

namespace zvl {

namespace {

using js::bind::class_registrar;
using js::bind::js_traits;

// Matrix element names, row by row, each row four columns wide.
constexpr std::array<const char*, 16> matrix_element_names = {
    "m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24", "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44",
};

// A matrix of four-float rows: one real property per element and a
// constructor taking the elements in order (missing ones are NaN).
template <class M>
void register_matrix(js::bind::module& target, const char* script_name)
{
    // The element count comes from the type of M::m, which has to be a built-in array: for any
    // other type std::extent_v gives 0 and the class would get no elements. It must not exceed the
    // 16 entries of matrix_element_names. A matrix of eight floats uses the first eight names, m11
    // to m24, and m23 is index 1 * 4 + 2 = 6.
    constexpr std::size_t count = std::extent_v<decltype(M::m)>;
    class_registrar<M> registrar(target, script_name);
    registrar.constructor([](js::context& ctx, js::object& instance, const std::vector<js::value>& args) {
        auto record = std::make_shared<M>();
        // The loop runs over the elements, not the arguments, so surplus arguments are ignored.
        // With eight elements, the arguments 1 and 2 set m11 and m12 and leave the other six NaN;
        // no arguments at all give neither a zero nor an identity matrix.
        for (std::size_t i = 0; i < count; ++i)
            record->m[i] = js_traits<float>::from_js(js::bind::arg_at(ctx, args, i));
        // The record is handed over only when it is complete. If a conversion throws earlier, the
        // instance has adopted nothing.
        js::bind::adopt_native(instance, std::move(record));
    });
    // The accessors run long after this loop has ended, so they capture the index by value; a
    // reference to i would dangle.
    for (std::size_t i = 0; i < count; ++i) {
        registrar.property(
            matrix_element_names[i],
            [i](js::context& ctx, const js::object& self, const std::string&) {
                return js_traits<float>::to_js(ctx, js::bind::read_receiver<M>(self)->m[i]);
            },
            [i](js::context&, const js::object& self, const std::string&, js::value v) {
                // The write goes straight into the record the script object owns. A conversion
                // that throws leaves the element as it was.
                js::bind::read_receiver<M>(self)->m[i] = js_traits<float>::from_js(v);
                return true;
            });
    }
}

} // namespace

void register_state(js::bind::module& target)
{
    using interfaces::state;

    // Constructed without arguments: blending OFF and every flag false.
    class_registrar<state>(target, "State")
        .constructor<interfaces::blending_mode, bool, bool, bool, bool, bool>()
        .property("blending", &state::blending)
        .property("zWrite", &state::z_write)
        .property("zTest", &state::z_test)
        .property("colorWrite", &state::color_write)
        .property("backFaces", &state::back_faces)
        .property("coverage", &state::coverage);
}

void register_feature_parameter(js::bind::module& target)
{
    using interfaces::feature_parameter;

    class_registrar<feature_parameter>(target, "FeatureParameter")
        .constructor<float, float, float, float>()
        .property("x", &feature_parameter::x)
        .property("y", &feature_parameter::y)
        .property("z", &feature_parameter::z)
        .property("w", &feature_parameter::w);
}

// Also declared in the outer value_types.hpp, so Vec3 can be registered by itself as well as
// through the table below.
void register_vec3(js::bind::module& target)
{
    using interfaces::vec3;

    class_registrar<vec3>(target, "Vec3")
        .constructor<float, float, float>()
        .property("x", &vec3::x)
        .property("y", &vec3::y)
        .property("z", &vec3::z);
}

void register_vec4(js::bind::module& target)
{
    using interfaces::vec4;

    class_registrar<vec4>(target, "Vec4")
        .constructor<float, float, float, float>()
        .property("x", &vec4::x)
        .property("y", &vec4::y)
        .property("z", &vec4::z)
        .property("w", &vec4::w);
}

// The template argument decides how many elements the class gets, while the string only names it
// for scripts. Nothing ties the two together, so they have to be kept in step by hand.
void register_mat2x4(js::bind::module& target) { register_matrix<interfaces::mat2x4>(target, "Mat2x4"); }

void register_mat3x4(js::bind::module& target) { register_matrix<interfaces::mat3x4>(target, "Mat3x4"); }

void register_mat4x4(js::bind::module& target) { register_matrix<interfaces::mat4x4>(target, "Mat4x4"); }

void register_camera_parameters(js::bind::module& target)
{
    using interfaces::camera_parameters;

    // The native field type appears to scripts as projection and takes a ProjectionType number.
    // The three floats share one type and so do the two integers, so a mix-up within either group
    // would still compile.
    class_registrar<camera_parameters>(target, "CameraParameters")
        .constructor<interfaces::projection_type, float, float, float, std::int32_t, std::int32_t>()
        .property("projection", &camera_parameters::type)
        .property("zNear", &camera_parameters::z_near)
        .property("zFar", &camera_parameters::z_far)
        .property("fov", &camera_parameters::fov)
        .property("frameWidth", &camera_parameters::frame_width)
        .property("frameHeight", &camera_parameters::frame_height);
}

void register_eyes_status(js::bind::module& target)
{
    using interfaces::eyes_status;

    class_registrar<eyes_status>(target, "EyesStatus")
        .constructor<bool, bool>()
        .property("isLeftOpen", &eyes_status::is_left_open)
        .property("isRightOpen", &eyes_status::is_right_open);
}

void register_attachment_info(js::bind::module& target)
{
    using interfaces::attachment_info;

    // The clear colour must be a Vec4; without one construction fails.
    class_registrar<attachment_info>(target, "AttachmentInfo")
        .constructor<interfaces::attachment_load_op, interfaces::attachment_store_op, interfaces::pixel_format_type,
                     interfaces::vec4, bool>()
        .property("loadBehaviour", &attachment_info::load_behaviour)
        .property("storedBehaviour", &attachment_info::stored_behaviour)
        .property("format", &attachment_info::format)
        .property("clearColor", &attachment_info::clear_color)
        .property("generateMipmaps", &attachment_info::generate_mipmaps);
}

void register_value_types(js::bind::module& target)
{
    // A block that is missing from this table is not run by this function, even if it is declared
    // in the header. The order puts Vec3 before Ear and Vec4 before AttachmentInfo, so a class
    // comes after the one its constructor takes as an argument.
    static constexpr void (*blocks[])(js::bind::module&) = {
        &register_state,
        &register_feature_parameter,
        &register_vec3,
        &register_vec4,
        &register_mat2x4,
        &register_mat3x4,
        &register_mat4x4,
        &register_camera_parameters,
        &register_eyes_status,
        &register_attachment_info,
        &register_ear,
        &register_eyes_state,
        &register_pixel_rect,
        &register_acne_regions,
        &register_action_units,
        &register_action_units_data,
        &register_transformable_event,
        &register_camera_position,
    };
    for (auto* block : blocks)
        block(target);
}

} // namespace zvl
