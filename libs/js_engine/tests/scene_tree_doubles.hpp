/*
 * Implements the scene interfaces over plain public fields, so a test can read what a call stored
 * or preset what a getter will return. The component doubles take their kind, their casts and the
 * pointer to themselves from component_part, and must therefore be owned by a shared_ptr before a
 * cast or as_component is called. Some operations are ignored or answer with a constant.
 * scene_tree_factories puts doubles into the factory table handed to registration, and from then
 * on a script's create call for those classes yields a double.
 */
#pragma once

// Scene-tree objects of the scripts' tests: each keeps what scripts set and
// records the values its operations received, so a test sees exactly what
// crossed the binding. The scene library makes the real ones, above the
// script engine.

#include "parameter_double.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/interfaces/transformation_3d.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace zvl::test {

using namespace zvl::interfaces;

// The component face of a double of kind Kind: casts to its own interface
// succeed, the others throw as the scene's components do.
template <class Self, component_type Kind>
class component_part : public component, public std::enable_shared_from_this<Self> {
public:
    // The kind is fixed at compile time by the template argument; entity_double::get_component
    // compares against it to find a component.
    component_type get_component_type() const override { return Kind; }
    // A cast passes exactly when the double derives from the interface asked for: a
    // transformation_double answers as_transformation and throws std::logic_error from the other
    // five.
    std::shared_ptr<face_tracker> as_face_tracker() override { return cast<face_tracker>(); }
    std::shared_ptr<mesh_instance> as_mesh_instance() override { return cast<mesh_instance>(); }
    // None of the doubles here derives from face_morphing or body_tracker, so those two casts
    // throw for all of them.
    std::shared_ptr<face_morphing> as_face_morphing() override { return cast<face_morphing>(); }
    std::shared_ptr<transformation_3d> as_transformation() override { return cast<transformation_3d>(); }
    std::shared_ptr<hand_tracker> as_hand_tracker() override { return cast<hand_tracker>(); }
    std::shared_ptr<body_tracker> as_body_tracker() override { return cast<body_tracker>(); }
    // The owner is dropped, so a component double cannot lead back to its entity.
    void set_entity(const std::weak_ptr<entity>&) override {}

protected:
    // Serves the as_component of each derived double. The result shares ownership with the pointer
    // that already holds the object, and std::bad_weak_ptr is thrown if no shared_ptr owns it yet,
    // as for one built on the stack.
    std::shared_ptr<component> self_component()
    {
        return std::static_pointer_cast<component>(this->shared_from_this());
    }

private:
    template <class T>
    std::shared_ptr<T> cast()
    {
        // The choice must be made at compile time: for an unrelated T, a shared_ptr to Self does
        // not convert to a shared_ptr to T, so an ordinary if would not compile.
        if constexpr (std::is_base_of_v<T, Self>)
            return this->shared_from_this();
        else
            throw std::logic_error("Bad component cast");
    }
};

class transformation_double final : public transformation_3d,
                                    public component_part<transformation_double, component_type::transformation> {
public:
    void set_translation(const vec3& v) override { translation = v; }
    vec3 get_translation() const override { return translation; }
    void set_rotation(const vec3& v) override { rotation = v; }
    vec3 get_rotation() const override { return rotation; }
    void set_scale(const vec3& v) override { scale = v; }
    vec3 get_scale() const override { return scale; }
    std::shared_ptr<component> as_component() override { return self_component(); }

    // Starts as the identity: no translation, no rotation and a scale of one on each axis.
    vec3 translation{}, rotation{}, scale{1, 1, 1};
};

class physics_double final : public physics_simulator {
public:
    void set_gravity(const vec3& g) override { gravity = g; }
    void set_damping(float d) override { damping = d; }
    // Calls are appended rather than merged by bone, so setting the same bone twice leaves two
    // entries in call order.
    void set_inv_mass(const std::string& bone, float m) override { inv_masses.emplace_back(bone, m); }
    void set_sphere_collider(std::uint32_t index, const vec3& c, float r) override
    {
        // The index is stored as received and does not choose the position: a first call with
        // index 5 lands in colliders[0] with its index field at 5.
        colliders.push_back({index, c, r});
    }
    // Only the number of calls is kept; the bones and the value are dropped.
    void set_constraint(const std::string&, const std::string&, float) override { ++constraints; }
    void set_bones_in_mv_space(bool on) override { mv_space = on; }
    void reset() override { ++resets; }

    struct collider {
        std::uint32_t index;
        vec3 centre;
        float radius;
    };
    vec3 gravity{};
    float damping = 0;
    std::vector<std::pair<std::string, float>> inv_masses;
    std::vector<collider> colliders;
    int constraints = 0;
    bool mv_space = false;
    int resets = 0;
};

class mesh_instance_double final : public mesh_instance,
                                   public component_part<mesh_instance_double, component_type::mesh_instance> {
public:
    void set_visible(bool v) override { visible = v; }
    bool is_visible() const override { return visible; }
    void set_sub_geometry_material(const std::string&, const std::shared_ptr<material>&) override {}
    std::shared_ptr<material> get_sub_geometry_material(const std::string&) const override { return nullptr; }
    std::vector<std::shared_ptr<material>> get_materials() const override { return {}; }
    void set_mesh(const std::shared_ptr<mesh>&) override {}
    std::shared_ptr<mesh> get_mesh() const override { return nullptr; }
    // Changes the name and mode only. Whether the animation plays is left as it was, since just
    // animation_play and animation_pause touch that flag.
    void animation_change(const std::string& name, animation_mode m) override
    {
        animation = name;
        mode = m;
    }
    void animation_play() override { playing = true; }
    void animation_pause() override { playing = false; }
    // Each seek is recorded in order, but the reported position does not follow it and stays at
    // -1.
    void animation_seek(std::uint64_t ns) override { seeks.push_back(ns); }
    bool is_animation_playing() const override { return playing; }
    bool is_animation_finished() const override { return false; }
    std::string get_animation() const override { return animation; }
    animation_mode get_animation_mode() const override { return mode; }
    std::int64_t get_animation_position_ns() const override { return -1; }
    std::uint64_t get_animation_duration_ns() const override { return duration; }
    std::uint64_t get_animation_time_offset_ns() const override { return offset; }
    void set_animation_time_offset_ns(std::uint64_t ns) override { offset = ns; }
    // Null until a test assigns physics, which lets a test cover a mesh both with and without a
    // simulator.
    std::shared_ptr<physics_simulator> get_physics_simulator() const override { return physics; }
    void set_procedural_animation(std::int32_t, const std::shared_ptr<scene>&) override {}
    bool has_procedural_animation() const override { return false; }
    std::shared_ptr<component> as_component() override { return self_component(); }

    bool visible = false;
    bool playing = false;
    std::string animation;
    animation_mode mode = animation_mode::off;
    std::vector<std::uint64_t> seeks;
    // No operation of the double writes the duration; a test presets it and reads it back through
    // the script.
    std::uint64_t duration = 0;
    std::uint64_t offset = 0;
    std::shared_ptr<physics_double> physics;
};

class face_tracker_double final : public face_tracker,
                                  public component_part<face_tracker_double, component_type::face_tracker> {
public:
    // The face is only kept for get_face; has_face does not depend on it and stays false.
    void set_face(const std::shared_ptr<face>& f) override { tracked = f; }
    std::shared_ptr<face> get_face() const override { return tracked; }
    bool has_face() const override { return false; }
    bool is_mouth_open() const override { return mouth_open; }
    bool is_smiling() const override { return false; }
    bool is_eyebrows_up() const override { return false; }
    bool is_disgust() const override { return false; }
    eyes_status get_eyes_status() const override { return eyes; }
    std::vector<ear> get_ears() const override { return ears; }
    std::shared_ptr<component> as_component() override { return self_component(); }
    gender_type get_gender() const override { return gender; }

    std::shared_ptr<face> tracked;
    // The mouth, eyes, ears and gender have no setters here: a test assigns the fields directly,
    // then looks at what the getters deliver to the script.
    bool mouth_open = false;
    eyes_status eyes;
    std::vector<ear> ears;
    gender_type gender = gender_type::undefined;
};

class hand_tracker_double final : public hand_tracker,
                                  public component_part<hand_tracker_double, component_type::hand_tracker> {
public:
    void set_hand(const std::shared_ptr<hand>&) override {}
    std::shared_ptr<hand> get_hand() const override { return nullptr; }
    // The type passes through unchecked, so any 32-bit value set comes back the same.
    std::int32_t get_type() const override { return type; }
    void set_type(std::int32_t t) override { type = t; }
    std::shared_ptr<component> as_component() override { return self_component(); }

    std::int32_t type = 0;
};

class layer_double final : public layer {
public:
    explicit layer_double(std::string n) : name(std::move(n)) {}
    void set_name(const std::string& n) override { name = n; }
    std::string get_name() const override { return name; }
    void set_active(bool a) override { active = a; }
    bool is_active() const override { return active; }
    void enable_morphing(bool m) override { morphing = m; }
    bool is_morphing_enabled() const override { return morphing; }

    std::string name;
    // A new layer is active with morphing off, so a test of either setter has to flip the flag to
    // see a change.
    bool active = true;
    bool morphing = false;
};

class render_target_double final : public render_target {
public:
    std::string get_name() const override { return "rt"; }
    void set_samples_count(std::int32_t n) override { samples = n; }
    std::int32_t get_samples_count() const override { return samples; }
    void set_extent(std::int32_t w, std::int32_t h) override
    {
        width = w;
        height = h;
    }
    std::int32_t get_width() const override { return width; }
    std::int32_t get_height() const override { return height; }
    void set_scale(float s) override { scale = s; }
    float get_scale() const override { return scale; }
    void add_attachment(const std::shared_ptr<image>&) override {}
    void remove_attachment(const std::shared_ptr<image>&) override {}
    // Four null pointers: 4 does not convert to a shared_ptr, so the braces select the constructor
    // taking a count and a value. Adding or removing attachments does not change this result.
    std::vector<std::shared_ptr<image>> get_attachments() const override { return {4, nullptr}; }
    // The request is only noted, as an (x, y) pair in call order; no pixel value is produced in
    // answer.
    void request_read_pixel(std::int32_t x, std::int32_t y) override { reads.emplace_back(x, y); }

    std::int32_t samples = 1, width = 0, height = 0;
    float scale = 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> reads;
};

class render_list_double final : public render_list {
public:
    struct task {
        std::shared_ptr<layer> drawn;
        std::shared_ptr<render_target> target;
        // An absent list and an empty one are stored as different values, so a test can tell from
        // tasks which of them the script passed.
        std::optional<std::vector<std::string>> sub_geometries;
    };

    explicit render_list_double(std::string n) : name(std::move(n)) {}
    void set_name(const std::string& n) override { name = n; }
    std::string get_name() const override { return name; }
    std::int32_t get_tasks_count() const override { return static_cast<std::int32_t>(tasks.size()); }
    std::int32_t add_task(const std::shared_ptr<layer>& drawn, const std::shared_ptr<render_target>& target,
                          const std::optional<std::vector<std::string>>& sub_geometries) override
    {
        // The check comes before the push, so a refused call leaves the list and the later indices
        // as they were.
        if (!drawn || !target)
            throw std::invalid_argument("A render task needs a layer and a render target");
        tasks.push_back({drawn, target, sub_geometries});
        // The index of the task just added: 0 for the first, 1 for the second. It is the number
        // the task getters expect, and it holds until clear, after which counting starts at 0
        // again.
        return get_tasks_count() - 1;
    }
    void set_task_blit_target(const std::shared_ptr<render_target>&, std::int32_t) override {}
    std::shared_ptr<layer> get_task_layer(std::int32_t i) const override { return at(i).drawn; }
    std::vector<std::string> get_task_sub_geometries(std::int32_t i) const override
    {
        // Both an absent and an empty list come out as an empty vector here; only the tasks field
        // keeps them apart.
        return at(i).sub_geometries.value_or(std::vector<std::string>{});
    }
    std::shared_ptr<render_target> get_task_target(std::int32_t i) const override { return at(i).target; }
    void clear() override { tasks.clear(); }

    std::string name;
    std::vector<task> tasks;

private:
    // Bounds check shared by the task getters. With two tasks, 0 and 1 pass while -1 and 2 throw;
    // after clear every index throws. The reference is valid only until tasks next changes, and
    // the getters copy from it at once.
    const task& at(std::int32_t i) const
    {
        if (i < 0 || static_cast<std::size_t>(i) >= tasks.size())
            throw std::logic_error("task_index < m_tasks.size()");
        return tasks[static_cast<std::size_t>(i)];
    }
};

// A node with children and components, checked only as far as the rows
// need; the scene's entity keeps the tree's rules.
class entity_double final : public entity, public std::enable_shared_from_this<entity_double> {
public:
    explicit entity_double(std::string n) : name(std::move(n))
    {
        // Every entity starts with a transformation as its first component, so get_component finds
        // one without any setup.
        components.push_back(std::make_shared<transformation_double>());
    }
    void set_name(const std::string& n) override { name = n; }
    std::string get_name() const override { return name; }
    // The child is stored unchecked: adding it twice gives two entries, and its parent field is
    // not touched.
    void add_child(const std::shared_ptr<entity>& child) override { children.push_back(child); }
    void remove_child(const std::shared_ptr<entity>& child) override
    {
        // Compares pointers, not names, and takes out the first match only, so a child added twice
        // stays once. A miss throws before anything is erased.
        auto it = std::find(children.begin(), children.end(), child);
        if (it == children.end())
            throw std::runtime_error("Attempting to remove non-existing child");
        children.erase(it);
    }
    std::vector<std::shared_ptr<entity>> get_children() const override { return children; }
    void clear_children() override { children.clear(); }
    std::shared_ptr<entity> find_child_by_name(const std::string& n) override
    {
        // Looks at this node's own name and does not search the children, so an entity finds
        // itself by its name and gives null for any other.
        return n == name ? shared_from_this() : nullptr;
    }
    // Null when parent was never assigned or when that entity is already gone. The link is weak so
    // that a parent and child holding each other do not stay alive forever.
    std::shared_ptr<entity> get_parent() const override { return parent.lock(); }
    void set_active(bool a) override { active = a; }
    bool is_active() override { return active; }
    void add_into_layer(const std::shared_ptr<layer>& l) override { layers.push_back(l); }
    void remove_from_layer(const std::shared_ptr<layer>&) override {}
    std::vector<std::shared_ptr<layer>> get_layers() const override { return layers; }
    void add_component(const std::shared_ptr<component>& c) override { components.push_back(c); }
    bool has_component(component_type) override { return false; }
    std::shared_ptr<component> get_component(component_type kind) override
    {
        // The first component of the kind wins. A second transformation added later is therefore
        // hidden behind the one made in the constructor.
        for (const auto& c : components)
            if (c->get_component_type() == kind)
                return c;
        return nullptr;
    }
    // The request is recorded and components is left alone, so get_component still returns a
    // component after its removal was asked for.
    void remove_component(const std::shared_ptr<component>& c) override { removed.push_back(c); }

    std::string name;
    bool active = true;
    std::weak_ptr<entity> parent;
    std::vector<std::shared_ptr<entity>> children;
    std::vector<std::shared_ptr<layer>> layers;
    std::vector<std::shared_ptr<component>> components;
    std::vector<std::shared_ptr<component>> removed;
};

// The factories of every class with a static "create", over the doubles.
inline api_factories scene_tree_factories()
{
    // Starts from the table of the base doubles and replaces the entries below; entries not
    // assigned here keep what double_factories gave them.
    api_factories factories = double_factories();
    // Each call makes a new object owned by a shared_ptr from the start, which the doubles'
    // shared_from_this relies on.
    factories.make_layer = [](const std::string& n) { return std::make_shared<layer_double>(n); };
    factories.make_render_list = [](const std::string& n) { return std::make_shared<render_list_double>(n); };
    factories.make_mesh_instance = [] { return std::make_shared<mesh_instance_double>(); };
    factories.make_transformation_3d = [] { return std::make_shared<transformation_double>(); };
    factories.make_face_tracker = [] { return std::make_shared<face_tracker_double>(); };
    factories.make_hand_tracker = [] { return std::make_shared<hand_tracker_double>(); };
    return factories;
}

} // namespace zvl::test
