// The "rigoMsg" protocol of legacy effects and the per-frame start of the
// animations its messages request.

#include "zvl/js_engine/scripting/rigo_api.hpp"

#include "zvl/utils/log.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/interfaces/scene.hpp>
#include <zvl/interfaces/weighted_lut.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

namespace zvl::scripting {

namespace {

using interfaces::animation_mode;
using interfaces::component_type;

constexpr const char* k_tag = "RigoAPI";
// Matched as a substring, so the marker may stand anywhere in a mesh name. It decides whether
// spawn and del also handle the shared face entities.
constexpr std::string_view k_face_marker = "!vexa_FACE";
constexpr const char* k_material_prefix = "shaders/";
// The sub-geometry of a face mesh that receives a separate material on each face entity.
constexpr const char* k_retouch = "retouch";
constexpr const char* k_wlut_sampler = "vexa_WLUT";
// Weights travel in hundredths.
constexpr float k_hundredths = 100.f;

bool is_face_mesh(const std::string& name) { return name.find(k_face_marker) != std::string::npos; }

// Accepts a null entity and returns null for it, so callers can pass the result of slot() straight
// in and test once.
std::shared_ptr<interfaces::mesh_instance> mesh_instance_of(const std::shared_ptr<interfaces::entity>& entity)
{
    if (!entity || !entity->has_component(component_type::mesh_instance))
        return nullptr;
    auto component = entity->get_component(component_type::mesh_instance);
    return component ? component->as_mesh_instance() : nullptr;
}

void remove_mesh_instance(const std::shared_ptr<interfaces::entity>& entity)
{
    if (auto instance = mesh_instance_of(entity))
        entity->remove_component(instance->as_component());
}

// An entity without a parent is left as it is, so detaching twice does no harm.
void detach(const std::shared_ptr<interfaces::entity>& entity)
{
    if (auto parent = entity->get_parent())
        parent->remove_child(entity);
}

// Every descendant of `root` (not root itself), depth first, children in
// order.
template <class Visit>
void for_each_descendant(const std::shared_ptr<interfaces::entity>& root, Visit&& visit)
{
    if (!root)
        return;
    // An explicit stack replaces recursion. Children are pushed in reverse so that the first one
    // is popped first: with children A and B, and A1 below A, the visits go A, A1, B.
    std::vector<std::shared_ptr<interfaces::entity>> pending = root->get_children();
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        auto entity = std::move(pending.back());
        pending.pop_back();
        if (!entity)
            continue;
        // The visit comes before the children are read, so children that the visit adds or removes
        // are taken into account.
        visit(entity);
        auto children = entity->get_children();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// Unlike mesh_instance_of, this needs a non-null entity; for_each_descendant has already skipped
// the null ones.
std::shared_ptr<interfaces::face_morphing> face_morphing_of(const std::shared_ptr<interfaces::entity>& entity)
{
    if (!entity->has_component(component_type::face_morphing))
        return nullptr;
    auto component = entity->get_component(component_type::face_morphing);
    return component ? component->as_face_morphing() : nullptr;
}

// Every face morphing below `root` whose morph is of `type`, with its morph.
template <class Apply>
void for_each_morphing(const std::shared_ptr<interfaces::entity>& root, interfaces::morphing_type type, Apply&& apply)
{
    for_each_descendant(root, [&](const std::shared_ptr<interfaces::entity>& entity) {
        // Entities with no face morphing, or with one that has no morph set, are passed over, so
        // `apply` can use both arguments unchecked.
        auto morphing = face_morphing_of(entity);
        auto morph = morphing ? morphing->get_morphing() : nullptr;
        if (morph && morph->get_type() == type)
            apply(*morphing, morph);
    });
}

// The material of each sub-geometry of the instance's mesh that has one.
template <class Apply>
void for_each_material(const std::shared_ptr<interfaces::mesh_instance>& instance, Apply&& apply)
{
    // A null instance or one without a mesh yields no calls. A material shared by two
    // sub-geometries is visited twice, so `apply` should be repeatable.
    auto mesh = instance ? instance->get_mesh() : nullptr;
    if (!mesh)
        return;
    for (const auto& sub_geometry : mesh->get_sub_geometries())
        if (auto material = instance->get_sub_geometry_material(sub_geometry))
            apply(*material);
}

} // namespace

// The message table: names compared exactly, the first match runs.
struct rigo_messages {
    // The handlers capture nothing, which lets them be stored as plain function pointers in a
    // static table.
    struct row {
        std::string_view name;
        void (*run)(rigo_api&, long long index, long long value, const std::string& text);
    };
    static const row rows[];
};

// What the two numbers and the text mean depends on the row, and a handler leaves out those it
// does not use. The three animation rows differ only in the mode they pass on. The "dyn" rows all
// lead to physics, which gets the message name again to choose the setting; a new one needs a row
// here and a branch there.
const rigo_messages::row rigo_messages::rows[] = {
    {"del", [](rigo_api& api, long long index, long long, const std::string&) { api.del(index); }},
    {"tex",
     [](rigo_api& api, long long index, long long value, const std::string& text) { api.tex(index, value, text); }},
    {"spawn", [](rigo_api& api, long long index, long long, const std::string& text) { api.spawn(index, text); }},
    {"animOnce",
     [](rigo_api& api, long long index, long long value, const std::string& text) {
         api.request_animation(index, value, text, static_cast<std::int32_t>(animation_mode::once));
     }},
    {"animLoop",
     [](rigo_api& api, long long index, long long value, const std::string& text) {
         api.request_animation(index, value, text, static_cast<std::int32_t>(animation_mode::loop));
     }},
    {"animOnceRev",
     [](rigo_api& api, long long index, long long value, const std::string& text) {
         api.request_animation(index, value, text, static_cast<std::int32_t>(animation_mode::once_reversed));
     }},
    {"dynImass", [](rigo_api& api, long long index, long long value,
                    const std::string& text) { api.physics(index, value, text, "dynImass"); }},
    {"dynDamping", [](rigo_api& api, long long index, long long value,
                      const std::string& text) { api.physics(index, value, text, "dynDamping"); }},
    {"dynGravity", [](rigo_api& api, long long index, long long value,
                      const std::string& text) { api.physics(index, value, text, "dynGravity"); }},
    {"dynSphere", [](rigo_api& api, long long index, long long value,
                     const std::string& text) { api.physics(index, value, text, "dynSphere"); }},
    {"dynConstraint", [](rigo_api& api, long long index, long long value,
                         const std::string& text) { api.physics(index, value, text, "dynConstraint"); }},
    {"shaderVec4",
     [](rigo_api& api, long long, long long value, const std::string& text) { api.shader_vec4(value, text); }},
    {"warp", [](rigo_api& api, long long index, long long value, const std::string&) { api.warp(index, value); }},
    {"beautyMorph", [](rigo_api& api, long long index, long long value,
                       const std::string& text) { api.beauty_morph(index, value, text); }},
    {"wlut",
     [](rigo_api& api, long long index, long long value, const std::string& text) { api.wlut(index, value, text); }},
};

// The script gets no result back: an unknown name is logged as an error and changes nothing, while
// most handlers ignore bad arguments silently.
void rigo_api::rigo_msg(const std::string& message, long long index, long long value, const std::string& text)
{
    for (const rigo_messages::row& row : rigo_messages::rows)
        if (row.name == message) {
            row.run(*this, index, value, text);
            return;
        }
    log_message(severity_level::error, k_tag, "unknow rigoMsg: %s", message.c_str());
}

// Goes over the full slot range without checking for use, since del returns at once for an empty
// slot.
void rigo_api::rigo_reset()
{
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        del(static_cast<long long>(i));
}

// Turns a script's number into an entity, with null both for a number out of range and for an
// empty slot. The negative test comes before the unsigned cast, so the comparison with the size
// sees only real positions. Handlers that address a slot rely on this check instead of repeating
// it.
std::shared_ptr<interfaces::entity> rigo_api::slot(long long index) const
{
    if (index < 0 || static_cast<unsigned long long>(index) >= m_slots.size())
        return nullptr;
    return m_slots[static_cast<std::size_t>(index)];
}

// The entity itself stays in its slot, inactive and without children or mesh instance, so that a
// later spawn can fill it again.
void rigo_api::del(long long index)
{
    auto entity = slot(index);
    if (!entity)
        return;
    entity->set_active(false);
    entity->clear_children();
    auto instance = mesh_instance_of(entity);
    if (!instance)
        return;
    entity->remove_component(instance->as_component());
    // The local pointer keeps the instance alive after its removal, so its mesh name can still
    // tell whether face entities were in use.
    auto mesh = instance->get_mesh();
    if (!mesh || !is_face_mesh(mesh->get_name()))
        return;
    // The face entities belong to no single slot, so deleting a face mesh from one slot switches
    // all of them off and strips their mesh instances.
    for (const auto& face : face_entities) {
        if (!face)
            continue;
        face->set_active(false);
        remove_mesh_instance(face);
    }
}

// Fills a slot with a new instance of the named mesh and replaces the one it had. An unknown mesh
// name returns before anything is touched, so the slot keeps its former content.
void rigo_api::spawn(long long index, const std::string& mesh_name)
{
    auto entity = slot(index);
    if (!entity)
        return;
    auto assets = m_scene->get_asset_manager();
    auto mesh = assets->find_mesh(mesh_name);
    if (!mesh)
        return;
    auto instance = m_factories.make_mesh_instance();
    instance->set_mesh(mesh);
    // Materials are found by naming convention: a sub-geometry "body" takes the material
    // "shaders/body". When there is none, the sub-geometry gets no material here.
    for (const auto& sub_geometry : mesh->get_sub_geometries())
        if (auto material = assets->find_material(k_material_prefix + sub_geometry))
            instance->set_sub_geometry_material(sub_geometry, material);

    if (is_face_mesh(mesh_name)) {
        auto root = m_scene->get_root();
        // Done once, at the first face mesh: face entities found under the root by name are taken
        // out of their place in the scene, to be hung below slots from then on. Without a root the
        // flag stays unset and a later spawn tries again.
        if (!m_face_entities_detached && root) {
            m_face_entities_detached = true;
            for (const auto& face : face_entities)
                if (face && root->find_child_by_name(face->get_name()))
                    detach(face);
        }
        // Takes away the children of an earlier spawn before the faces are added.
        entity->clear_children();
        // Faces and materials are paired by position, so the shorter list sets the count: two
        // materials and four face entities give two faces.
        const std::size_t faces = std::min(face_materials.size(), face_entities.size());
        for (std::size_t i = 0; i < faces; ++i) {
            const auto& face = face_entities[i];
            if (!face)
                continue;
            // Each face needs its own instance because the retouch material differs per face,
            // while the mesh is shared by all of them.
            auto copy = m_factories.make_mesh_instance();
            copy->set_mesh(mesh);
            copy->set_visible(true);
            copy->set_sub_geometry_material(k_retouch, face_materials[i]);
            face->set_active(true);
            // The old instance goes before the new one is added; otherwise the entity would carry
            // two, and mesh_instance_of returns just one.
            remove_mesh_instance(face);
            face->add_component(copy->as_component());
            // A face spawned into another slot before still hangs there.
            detach(face);
            entity->add_child(face);
        }
    }

    entity->set_active(true);
    // The same replacement for the slot's own entity, which keeps an instance of the mesh even
    // when faces hang below it.
    remove_mesh_instance(entity);
    instance->set_visible(true);
    entity->add_component(instance->as_component());

    // Has to follow add_component, because request_animation ignores a slot without a mesh
    // instance. The mesh's first animation goes into request 0 in fixed mode and replaces what was
    // waiting there.
    const auto animations = mesh->get_animations();
    if (!animations.empty())
        request_animation(index, 0, animations.front(), static_cast<std::int32_t>(animation_mode::fixed));
}

void rigo_api::tex(long long index, long long texture, const std::string& image_name)
{
    auto entity = slot(index);
    // The texture number is a long long from the script but an int key in the sampler map. Numbers
    // outside the int range are dropped, since the cast could turn them into some other valid key.
    if (!entity || texture < std::numeric_limits<int>::min() || texture > std::numeric_limits<int>::max())
        return;
    auto image = m_scene->get_asset_manager()->find_image(image_name);
    if (!image)
        return;
    auto rebind = [&](const std::shared_ptr<interfaces::mesh_instance>& instance) {
        for_each_material(instance, [&](interfaces::material& material) {
            // Two lookups lead to the sampler: the material's name gives its set, and the texture
            // number gives the sampler name in that set. A miss in either leaves the material
            // unchanged.
            auto set = material_sets.find(material.get_name());
            if (set == material_sets.end())
                return;
            auto sampler = set->second.find(static_cast<int>(texture));
            if (sampler != set->second.end())
                material.add_image(sampler->second, image);
        });
    };
    auto instance = mesh_instance_of(entity);
    if (!instance)
        return;
    rebind(instance);
    // Direct children are included because spawn hangs the face entities there, each with its own
    // instance and materials. Deeper descendants are not reached.
    for (const auto& child : entity->get_children())
        if (auto child_instance = mesh_instance_of(child))
            rebind(child_instance);
}

// Only records the wish; schedule_animations starts it later. A slot has four requests, numbered 0
// to 3, and a new one overwrites the earlier one with the same number.
void rigo_api::request_animation(long long index, long long request, const std::string& name, std::int32_t mode)
{
    auto entity = slot(index);
    if (!entity || !mesh_instance_of(entity) || request < 0 || request > 3)
        return;
    animation_request& wanted = m_animations[static_cast<std::size_t>(index)][static_cast<std::size_t>(request)];
    wanted.name = name;
    wanted.mode = mode;
    wanted.requested = 1;
    // Clearing this makes a repeated request start afresh: schedule_animations no longer sees the
    // old run as playing and does not wait for its end.
    wanted.started = 0;
}

// Needs a slot whose mesh instance has a physics simulator. Damping and constraint values arrive
// in hundredths, so 50 becomes 0.5, while the inverse mass is used as given.
void rigo_api::physics(long long index, long long value, const std::string& text, const std::string& message)
{
    auto instance = mesh_instance_of(slot(index));
    auto simulator = instance ? instance->get_physics_simulator() : nullptr;
    if (!simulator)
        return;
    if (message == "dynImass") {
        simulator->set_inv_mass(text, static_cast<float>(value));
    } else if (message == "dynDamping") {
        simulator->set_damping(static_cast<float>(value) / k_hundredths);
    } else if (message == "dynGravity") {
        interfaces::vec3 gravity;
        // All three numbers must be read, or the gravity stays as it was; "0 -10" changes nothing.
        if (std::sscanf(text.c_str(), "%f %f %f", &gravity.x, &gravity.y, &gravity.z) == 3)
            simulator->set_gravity(gravity);
    } else if (message == "dynSphere") {
        interfaces::vec3 centre;
        float radius = 0.f;
        // Collider numbers are unsigned 32-bit; the simulator refuses
        // those past its own bound.
        if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
            return;
        if (std::sscanf(text.c_str(), "%f %f %f %f", &centre.x, &centre.y, &centre.z, &radius) == 4)
            simulator->set_sphere_collider(static_cast<std::uint32_t>(value), centre, radius);
    } else if (message == "dynConstraint") {
        const auto space = text.find(' ');
        if (space == std::string::npos)
            return;
        // Splits the text at its first run of spaces: "a  b" gives "a" and "b". With nothing after
        // the spaces the second name is empty, and a text without a space is ignored.
        const auto second = text.find_first_not_of(' ', space);
        simulator->set_constraint(text.substr(0, space), second == std::string::npos ? "" : text.substr(second),
                                  static_cast<float>(value) / k_hundredths);
    }
}

void rigo_api::shader_vec4(long long value, const std::string& text)
{
    // Here the value is a position in the list of global parameters, not a slot or a weight.
    // Positions past the end and empty entries are ignored.
    const auto parameters = m_access->global_parameters();
    // A negative number would address before the block.
    if (value < 0 || static_cast<unsigned long long>(value) >= parameters.size())
        return;
    const auto& parameter = parameters[static_cast<std::size_t>(value)];
    if (!parameter)
        return;
    interfaces::vec4 vector;
    std::sscanf(text.c_str(), "%f %f %f %f", &vector.x, &vector.y, &vector.z, &vector.w);
    parameter->set_vector4(vector);
}

// The slot only supplies the mesh. The mesh and the weight go to all morphings of type mesh below
// the scene root, so a later call for another slot replaces both. A value of 80 gives the weight
// 0.8.
void rigo_api::warp(long long index, long long value)
{
    auto instance = mesh_instance_of(slot(index));
    auto mesh = instance ? instance->get_mesh() : nullptr;
    if (!mesh)
        return;
    const float weight = static_cast<float>(value) / k_hundredths;
    for_each_morphing(m_scene->get_root(), interfaces::morphing_type::mesh,
                      [&](interfaces::face_morphing& morphing, const std::shared_ptr<interfaces::morphing>& morph) {
                          morph->set_warp_mesh(mesh);
                          morphing.set_weight(weight);
                      });
}

// The slot serves as a condition only: it must hold a mesh, but the weight goes to the beauty
// morphings of the whole scene.
void rigo_api::beauty_morph(long long index, long long value, const std::string& text)
{
    auto instance = mesh_instance_of(slot(index));
    if (!instance || !instance->get_mesh())
        return;
    // The text picks the setter once, before the walk, so an unknown word returns without visiting
    // the scene. "nose" with 35 calls set_nose_weight(0.35) on each beauty morphing found.
    void (interfaces::beauty_morphing::*set_weight)(float) = nullptr;
    if (text == "face")
        set_weight = &interfaces::beauty_morphing::set_face_weight;
    else if (text == "nose")
        set_weight = &interfaces::beauty_morphing::set_nose_weight;
    else if (text == "eyes")
        set_weight = &interfaces::beauty_morphing::set_eyes_weight;
    else
        return;
    const float weight = static_cast<float>(value) / k_hundredths;
    for_each_morphing(m_scene->get_root(), interfaces::morphing_type::beauty,
                      [&](interfaces::face_morphing& morphing, const std::shared_ptr<interfaces::morphing>&) {
                          if (auto beauty = morphing.as_beauty_morphing())
                              ((*beauty).*set_weight)(weight);
                      });
}

// The first number is no slot: it is the ending of the sampler name that receives the image.
void rigo_api::wlut(long long number, long long value, const std::string& path)
{
    // Images are looked up by file name alone, so "luts/warm.png" searches for "warm.png"; a path
    // without a slash is used whole.
    const auto slash = path.find_last_of('/');
    const std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto image = m_scene->get_asset_manager()->find_image(file_name);
    if (!image) {
        log_message(severity_level::error, k_tag, "Cannot find lut image vexa_WLUT%lli", number);
        return;
    }
    // Checked before as_weighted_lut, whose result is used without a null test.
    if (image->get_type() != interfaces::image_type::lut) {
        log_message(severity_level::error, k_tag, "Image %s is not weighted_lut.", path.c_str());
        return;
    }
    const float weight = static_cast<float>(value) / k_hundredths;
    // The weight is kept on the image, not on the material, so materials that use the same image
    // share it.
    image->as_weighted_lut()->set_weight(weight);
    log_message(severity_level::info, k_tag, "%s updated. New weight %f. New file %s", image->get_name().c_str(),
                static_cast<double>(weight), path.c_str());
    // Number 2 makes "vexa_WLUT2". The name is compared whole below, so number 1 does not also hit
    // "vexa_WLUT10".
    const std::string sampler = k_wlut_sampler + std::to_string(number);
    for_each_descendant(m_scene->get_root(), [&](const std::shared_ptr<interfaces::entity>& entity) {
        for_each_material(mesh_instance_of(entity), [&](interfaces::material& material) {
            const auto samplers = material.get_samplers();
            if (std::find(samplers.begin(), samplers.end(), sampler) == samplers.end())
                return;
            material.add_image(sampler, image);
            log_message(severity_level::info, k_tag, "%s sampler updated. vexa_WLUT%lld", material.get_name().c_str(),
                        number);
        });
    });
}

// Starts at most one animation per slot in a call. When several requests wait, the lowest number
// goes first and the others stay for later calls.
void rigo_api::schedule_animations()
{
    for (std::size_t i = 0; i < m_slots.size() && i < m_animations.size(); ++i) {
        animation_record& record = m_animations[i];
        auto requested = std::find_if(record.begin(), record.end(), [](const auto& r) { return r.requested != 0; });
        if (requested == record.end())
            continue;
        // Without a mesh instance nothing can be playing, so the started marks are cleared. The
        // requests stay and are served once the slot has an instance again.
        auto instance = mesh_instance_of(m_slots[i]);
        if (!instance) {
            for (auto& request : record)
                request.started = 0;
            continue;
        }
        auto started = std::find_if(record.begin(), record.end(), [](const auto& r) { return r.started != 0; });
        // With request 0 still playing and request 1 waiting, the slot is skipped on each call
        // until the animation has finished; then the mark of 0 is cleared and 1 starts. This keeps
        // at most one request per slot marked as started.
        if (started != record.end() && started != requested) {
            // A looping animation never finishes: its slot keeps the mesh.
            if (!instance->is_animation_finished())
                continue;
            started->started = 0;
        }
        instance->animation_change(requested->name, static_cast<animation_mode>(requested->mode));
        instance->animation_play();
        // From here the request counts as running, not waiting, so the next call does not start it
        // again.
        requested->requested = 0;
        requested->started = 1;
    }
}

} // namespace zvl::scripting
