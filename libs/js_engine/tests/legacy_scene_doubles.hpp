#pragma once

// A legacy effect's scene for the legacy engine's tests: sounds, videos and
// masks that record what the legacy script object asked of them, a tree of
// nodes with components, and the answers the scene gives beyond its
// interfaces.

#include "scene_tree_doubles.hpp"

#include "zvl/js_engine/scripting/rigo_api.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/interfaces/scene.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/video.hpp>
#include <zvl/interfaces/weighted_lut.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl::test {

// play() sets playing, but pause() and stop() only count, so is_playing() stays true after them. A
// test that needs playback to have ended clears the field itself.
class media_double final : public media {
public:
    void set_start_position(float s) override { start = s; }
    void set_end_position(float s) override { end = s; }
    void set_looped(bool l) override { looped = l; }
    bool is_looped() const override { return looped; }
    float get_start_position() const override { return start; }
    float get_end_position() const override { return end; }
    bool is_playing() const override { return playing; }
    void play() override
    {
        playing = true;
        ++plays;
    }
    void pause() override { ++pauses; }
    void stop() override { ++stops; }
    // Neither counted nor reflected in playing, so a test cannot observe a resume here.
    void resume() override {}

    float start = 0.f;
    float end = 0.f;
    bool looped = false;
    bool playing = false;
    int plays = 0;
    int pauses = 0;
    int stops = 0;
};

// Loading refuses names that leave their folder, as the effect's confined
// lookup does.
class audio_track_double final : public audio_track {
public:
    void set_volume(float v) override { volume = v; }
    float get_volume() const override { return volume; }
    void load(const std::string& path) override
    {
        // Any ".." in the path is refused, so "../a.ogg" and "a..b.ogg" both throw. The check
        // comes before the assignment, which leaves the previously loaded track in place.
        if (path.find("..") != std::string::npos)
            throw std::invalid_argument("'" + path + "' leaves its folder");
        loaded = path;
    }
    std::string get_current_track() const override { return loaded; }
    // Hands out the same object each time, so plays, pauses and stops add up over all callers.
    std::shared_ptr<media> as_media() override { return playback; }

    float volume = 1.f;
    std::string loaded;
    // Kept as the concrete type so that a test can read the counters without a cast.
    std::shared_ptr<media_double> playback = std::make_shared<media_double>();
};

// An image of one kind; the casts to other kinds throw as the scene's do.
class image_part : public image {
public:
    // The type passed here has to match the one cast a derived class overrides, since callers
    // choose the cast by get_type().
    image_part(std::string n, image_type t) : name(std::move(n)), type(t) {}
    std::string get_name() const override { return name; }
    image_type get_type() const override { return type; }
    std::shared_ptr<attachment> as_attachment() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<cubemap> as_cubemap() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<segmentation_mask> as_segmentation_mask() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<texture> as_texture() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<camera_texture> as_camera_texture() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<video> as_video() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<weighted_lut> as_weighted_lut() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<text_texture> as_text_texture() override { throw std::runtime_error("Bad image cast"); }
    std::shared_ptr<procedural_texture> as_procedural_texture() override { throw std::runtime_error("Bad image cast"); }

    std::string name;
    image_type type;
};

// Is both an image and a video, and as_video() and as_image() return the same object under its two
// interfaces. Both use shared_from_this, which throws std::bad_weak_ptr when no shared_ptr owns
// the object.
class video_double final : public image_part, public video, public std::enable_shared_from_this<video_double> {
public:
    explicit video_double(std::string n) : image_part(std::move(n), image_type::video) {}
    std::shared_ptr<video> as_video() override { return shared_from_this(); }
    std::string get_current_video() const override { return loaded; }
    std::int32_t get_width() const override { return 0; }
    std::int32_t get_height() const override { return 0; }
    void load(const std::string& path, std::shared_ptr<video_loading_result_listener> listener) override
    {
        // The path is stored first, so a listener that asks get_current_video() already sees the
        // new one. Success is reported before load returns, so the caller must be ready for the
        // callback within its own call. A null listener is allowed.
        loaded = path;
        if (listener)
            listener->on_loading_result(true);
    }
    // Ignores the listener as well, so code that waits for a loading result gets none this way.
    void load_by_fd(int, std::shared_ptr<video_loading_result_listener>) override {}
    std::shared_ptr<media> as_media() override { return playback; }
    std::shared_ptr<image> as_image() override { return shared_from_this(); }
    video_track_info get_track_info() const override { return {}; }
    void set_filtering(std::int32_t) override {}
    std::int32_t get_filtering() const override { return 0; }

    std::string loaded;
    std::shared_ptr<media_double> playback = std::make_shared<media_double>();
};

// An image that can also be used as a segmentation mask. It reports the hair type whatever its
// name, starts active, and needs a shared_ptr owner for its casts.
class mask_double final : public image_part,
                          public segmentation_mask,
                          public std::enable_shared_from_this<mask_double> {
public:
    explicit mask_double(std::string n) : image_part(std::move(n), image_type::segmentation_mask) {}
    std::shared_ptr<segmentation_mask> as_segmentation_mask() override { return shared_from_this(); }
    segmentation_mask_type get_mask_type() const override { return segmentation_mask_type::hair; }
    void set_active(bool a) override { active = a; }
    bool is_active() const override { return active; }
    std::shared_ptr<image> as_image() override { return shared_from_this(); }

    bool active = true;
};

// An asset store made of four maps keyed by name. Meshes, materials and images exist only if the
// test puts them in; audio tracks are the one kind the store creates itself. The other create
// methods return null.
class sounds_and_images final : public asset_manager {
public:
    std::shared_ptr<image> create_image(const std::string&, image_type) override { return nullptr; }
    std::shared_ptr<resource> create_resource(const std::string&) override { return nullptr; }
    std::shared_ptr<image> create_segmentation_mask(const std::string&, segmentation_mask_type) override
    {
        return nullptr;
    }
    std::shared_ptr<image> create_procedural_texture(const std::string&, procedural_algorithm_type) override
    {
        return nullptr;
    }
    std::shared_ptr<render_target> create_render_target(const std::string&) override { return nullptr; }
    std::shared_ptr<audio_track> create_audio_track(const std::string& name) override
    {
        // Indexing inserts a null entry for a new name, which is then filled. Asking again for the
        // same name returns the same track, so its volume, loaded path and counters are kept.
        auto& track = tracks[name];
        if (!track)
            track = std::make_shared<audio_track_double>();
        return track;
    }
    std::shared_ptr<face> create_face(const std::string&) override { return nullptr; }
    std::shared_ptr<morphing> create_morph(const std::string&, morphing_type) override { return nullptr; }
    std::shared_ptr<mesh> create_static_mesh(const std::string&) override { return nullptr; }
    std::shared_ptr<mesh> create_dynamic_mesh(const std::string&, const std::string&) override { return nullptr; }
    std::shared_ptr<hand> create_hand(const std::string&) override { return nullptr; }
    void upload_mesh_data(const std::shared_ptr<mesh>&, const std::string&) override {}
    std::shared_ptr<material> create_material(const std::string&, const std::string&) override { return nullptr; }
    std::shared_ptr<material> create_material_ext(const std::string&, const std::string&, const std::string&,
                                                  std::int32_t, const std::vector<std::string>&) override
    {
        return nullptr;
    }
    // Returns null for an unknown name and adds nothing. The method is const, so it uses find, as
    // indexing a std::map would insert an entry.
    std::shared_ptr<image> find_image(const std::string& name) const override
    {
        auto found = images.find(name);
        return found == images.end() ? nullptr : found->second;
    }
    std::shared_ptr<render_target> find_render_target(const std::string&) const override { return nullptr; }
    // Does not create a track: a name gives null until create_audio_track has been called for it
    // or the test has added it.
    std::shared_ptr<audio_track> find_audio_track(const std::string& name) const override
    {
        auto found = tracks.find(name);
        return found == tracks.end() ? nullptr : found->second;
    }
    std::shared_ptr<face> find_face(const std::string&) const override { return nullptr; }
    std::shared_ptr<hand> find_hand(const std::string&) const override { return nullptr; }
    std::shared_ptr<morphing> find_morph(const std::string&) const override { return nullptr; }
    std::shared_ptr<mesh> find_mesh(const std::string& name) const override
    {
        auto found = meshes.find(name);
        return found == meshes.end() ? nullptr : found->second;
    }
    std::shared_ptr<material> find_material(const std::string& name) const override
    {
        auto found = materials.find(name);
        return found == materials.end() ? nullptr : found->second;
    }

    std::map<std::string, std::shared_ptr<mesh>> meshes;
    std::map<std::string, std::shared_ptr<material>> materials;
    // Holds the concrete type so that tests can inspect what was loaded and played. The other maps
    // hold interfaces, so a test keeps its own pointer to a double it wants to examine.
    std::map<std::string, std::shared_ptr<audio_track_double>> tracks;
    std::map<std::string, std::shared_ptr<image>> images;
};

// A tree node whose component slots answer has_component and whose
// children keep one parent, as the scene's entities do: attaching a child
// that hangs elsewhere throws.
class node_double final : public entity, public std::enable_shared_from_this<node_double> {
public:
    // The node has to be owned by a shared_ptr before add_child or a matching find_child_by_name
    // is called on it, as both use shared_from_this.
    explicit node_double(std::string n) : name(std::move(n)) {}
    void set_name(const std::string& n) override { name = n; }
    std::string get_name() const override { return name; }
    void add_child(const std::shared_ptr<entity>& child) override
    {
        // Children must be node_double objects: the result of the cast is used without a test for
        // null.
        auto node = std::dynamic_pointer_cast<node_double>(child);
        // The link is weak, so a child whose former parent has been destroyed counts as free and
        // may be attached again. The throw comes before any change, so a refused child leaves both
        // nodes as they were.
        if (node->parent.lock())
            throw std::runtime_error("already attached");
        node->parent = shared_from_this();
        children.push_back(child);
    }
    void remove_child(const std::shared_ptr<entity>& child) override
    {
        // Compares pointers among the direct children only; a grandchild or another node of the
        // same name is not found and throws.
        auto it = std::find(children.begin(), children.end(), child);
        if (it == children.end())
            throw std::runtime_error("Attempting to remove non-existing child");
        // The link is reset before the erase because child may refer to the element inside
        // children, which the erase invalidates. Without the reset, a later add_child elsewhere
        // would throw "already attached".
        std::dynamic_pointer_cast<node_double>(child)->parent.reset();
        children.erase(it);
    }
    std::vector<std::shared_ptr<entity>> get_children() const override { return children; }
    void clear_children() override
    {
        // The children may outlive this call in other hands, so each parent link is dropped first;
        // otherwise they could not be attached to another node.
        for (const auto& child : children)
            std::dynamic_pointer_cast<node_double>(child)->parent.reset();
        children.clear();
    }
    std::shared_ptr<entity> find_child_by_name(const std::string& n) override
    {
        // Searches depth first, starting with the node itself and then its children in the order
        // they were attached. With children "a" and "x", where "a" also has a child "x", the one
        // below "a" is found.
        if (n == name)
            return shared_from_this();
        for (const auto& child : children)
            if (auto found = child->find_child_by_name(n))
                return found;
        return nullptr;
    }
    // Gives null for a node that was never attached or was removed, and also once the parent has
    // been destroyed.
    std::shared_ptr<entity> get_parent() const override { return parent.lock(); }
    // Changes this node alone; its children keep their own flag.
    void set_active(bool a) override { active = a; }
    bool is_active() override { return active; }
    void add_into_layer(const std::shared_ptr<layer>&) override {}
    void remove_from_layer(const std::shared_ptr<layer>&) override {}
    std::vector<std::shared_ptr<layer>> get_layers() const override { return {}; }
    // One slot per component type: adding a second component of a type replaces the first. The
    // component must not be null, as its type is read at once.
    void add_component(const std::shared_ptr<component>& c) override { components[c->get_component_type()] = c; }
    bool has_component(component_type kind) override { return components.count(kind) != 0; }
    std::shared_ptr<component> get_component(component_type kind) override
    {
        auto found = components.find(kind);
        return found == components.end() ? nullptr : found->second;
    }
    // Removes by type and not by identity, so passing a different component of the same type
    // empties the slot too. A type that is not held is ignored.
    void remove_component(const std::shared_ptr<component>& c) override { components.erase(c->get_component_type()); }

    std::string name;
    bool active = true;
    // Weak because the parent already holds its children by shared_ptr; a strong link back would
    // keep the tree alive for good.
    std::weak_ptr<entity> parent;
    std::vector<std::shared_ptr<entity>> children;
    std::map<component_type, std::shared_ptr<component>> components;
};

// Its name, sub-geometries and animations are given at construction and are returned as they
// stand, so a test decides here which names the code can find.
class mesh_double final : public mesh {
public:
    mesh_double(std::string n, std::vector<std::string> subs, std::vector<std::string> anims = {})
        : name(std::move(n)), sub_geometries(std::move(subs)), animations(std::move(anims))
    {}
    std::string get_name() const override { return name; }
    std::vector<std::string> get_sub_geometries() const override { return sub_geometries; }
    std::vector<std::string> get_animations() const override { return animations; }

    std::string name;
    std::vector<std::string> sub_geometries;
    std::vector<std::string> animations;
};

// The sampler names come from the constructor, while bindings are recorded separately by
// add_image. Parameters and state are not kept, so reading them back gives empty or default
// values.
class material_double final : public material {
public:
    explicit material_double(std::string n, std::vector<std::string> s = {})
        : name(std::move(n)), samplers(std::move(s))
    {}
    std::string get_name() const override { return name; }
    void add_parameter(const std::shared_ptr<parameter>&) override {}
    std::vector<std::shared_ptr<parameter>> get_parameters() const override { return {}; }
    void remove_parameter(const std::shared_ptr<parameter>&) override {}
    std::shared_ptr<parameter> find_parameter(const std::string&) const override { return nullptr; }
    void set_geometry_topology(std::int32_t) override {}
    std::int32_t get_geometry_topology() const override { return 0; }
    void set_state(const state&) override {}
    state get_state() const override { return {}; }
    void add_image(const std::string& sampler, const std::shared_ptr<image>& bound) override
    {
        // A later image for the same sampler replaces the earlier one. The name is not checked
        // against samplers, and get_images() stays empty, so bindings are read from this map.
        images[sampler] = bound;
    }
    std::vector<std::shared_ptr<image>> get_images() const override { return {}; }
    void remove_image(const std::string&) override {}
    std::vector<std::string> get_samplers() const override { return samplers; }
    std::pair<std::string, std::string> get_shader_sources() const override { return {}; }

    std::string name;
    std::vector<std::string> samplers;
    std::map<std::string, std::shared_ptr<image>> images;
};

// Keeps its mesh, materials and animation requests; `finished` answers
// is_animation_finished.
class instance_double final : public mesh_instance,
                              public component_part<instance_double, component_type::mesh_instance> {
public:
    void set_visible(bool v) override { visible = v; }
    bool is_visible() const override { return visible; }
    void set_sub_geometry_material(const std::string& n, const std::shared_ptr<material>& m) override
    {
        materials[n] = m;
    }
    // Gives null for a sub-geometry that has had no material set. The names are not checked
    // against the held mesh, so a material can be stored for one the mesh does not list.
    std::shared_ptr<material> get_sub_geometry_material(const std::string& n) const override
    {
        auto found = materials.find(n);
        return found == materials.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<material>> get_materials() const override { return {}; }
    void set_mesh(const std::shared_ptr<mesh>& m) override { held = m; }
    std::shared_ptr<mesh> get_mesh() const override { return held; }
    // Every request is appended, so a test can check the sequence as well as the last one.
    // get_animation() returns the name of the last request, but get_animation_mode() stays off;
    // the requested mode is found only in changes.
    void animation_change(const std::string& n, animation_mode m) override { changes.emplace_back(n, m); }
    void animation_play() override { ++plays; }
    void animation_pause() override {}
    void animation_seek(std::uint64_t) override {}
    // Stays true from the first animation_play() on, and does not depend on finished; a test can
    // have both answers true at once.
    bool is_animation_playing() const override { return plays > 0; }
    bool is_animation_finished() const override { return finished; }
    std::string get_animation() const override { return changes.empty() ? "" : changes.back().first; }
    animation_mode get_animation_mode() const override { return animation_mode::off; }
    std::int64_t get_animation_position_ns() const override { return -1; }
    std::uint64_t get_animation_duration_ns() const override { return 0; }
    std::uint64_t get_animation_time_offset_ns() const override { return 0; }
    void set_animation_time_offset_ns(std::uint64_t) override {}
    // Null unless the test has set physics, which makes it possible to try an instance without a
    // simulator.
    std::shared_ptr<physics_simulator> get_physics_simulator() const override { return physics; }
    void set_procedural_animation(std::int32_t, const std::shared_ptr<scene>&) override {}
    bool has_procedural_animation() const override { return false; }
    std::shared_ptr<component> as_component() override { return self_component(); }

    bool visible = false;
    bool finished = false;
    int plays = 0;
    std::shared_ptr<mesh> held;
    std::map<std::string, std::shared_ptr<material>> materials;
    std::vector<std::pair<std::string, animation_mode>> changes;
    std::shared_ptr<physics_double> physics;
};

// The type is chosen at construction and the name is the same for each object, so tests tell
// morphs apart by type or pointer. The warp mesh is kept as given and is null until set.
class morph_double final : public morphing {
public:
    explicit morph_double(morphing_type t) : type(t) {}
    morphing_type get_type() const override { return type; }
    std::string get_name() const override { return "morph"; }
    void set_warp_mesh(const std::shared_ptr<mesh>& m) override { warp = m; }
    std::shared_ptr<mesh> get_warp_mesh() const override { return warp; }

    morphing_type type;
    std::shared_ptr<mesh> warp;
};

// One object acts as component, face morphing and beauty morphing, so weights set through any of
// these interfaces end up in the same fields. set_morphing is ignored: get_morphing keeps
// returning the morph given to the constructor.
class morphing_double final : public face_morphing,
                              public beauty_morphing,
                              public component_part<morphing_double, component_type::face_morphing> {
public:
    explicit morphing_double(std::shared_ptr<morph_double> m) : morph(std::move(m)) {}
    void set_morphing(const std::shared_ptr<morphing>&) override {}
    std::shared_ptr<morphing> get_morphing() const override { return morph; }
    std::shared_ptr<beauty_morphing> as_beauty_morphing() override { return shared_from_this(); }
    bool is_visible() const override { return true; }
    void set_visible(bool) override {}
    void set_weight(float w) override { weight = w; }
    float get_weight() const override { return weight; }
    std::shared_ptr<component> as_component() override { return self_component(); }
    void set_face_weight(float w) override { face = w; }
    float get_face_weight() const override { return face; }
    void set_nose_weight(float w) override { nose = w; }
    float get_nose_weight() const override { return nose; }
    void set_eyes_weight(float w) override { eyes = w; }
    float get_eyes_weight() const override { return eyes; }

    std::shared_ptr<morph_double> morph;
    // Starting at -1 lets a test tell a weight that was set to 0 from one that was not touched.
    float weight = -1.f, face = -1.f, nose = -1.f, eyes = -1.f;
};

// An image that can also be used as a weighted lookup table. Its load counts calls without keeping
// the path, so a test can see that a load happened or was repeated, but not of what.
class lut_double final : public image_part, public weighted_lut, public std::enable_shared_from_this<lut_double> {
public:
    explicit lut_double(std::string n) : image_part(std::move(n), image_type::lut) {}
    std::shared_ptr<weighted_lut> as_weighted_lut() override { return shared_from_this(); }
    void load_resource(const std::shared_ptr<resource>&) override {}
    void set_weight(float w) override { weight = w; }
    float get_weight() const override { return weight; }
    void load(const std::string&) override { ++loads; }
    std::shared_ptr<image> as_image() override { return shared_from_this(); }

    float weight = 0.f;
    int loads = 0;
};

// Ties the tree and the asset store together behind the scene interface. Layers, cameras, render
// lists and entity creation are absent and give null or empty answers, so code that uses them has
// to cope with that.
class legacy_scene_double final : public scene {
public:
    void set_name(const std::string&) override {}
    std::string get_name() const override { return "legacy"; }
    std::shared_ptr<entity> get_root() const override { return root; }
    std::shared_ptr<asset_manager> get_asset_manager() const override { return assets; }
    void add_layer(const std::shared_ptr<layer>&) override {}
    std::vector<std::shared_ptr<layer>> get_layers() const override { return {}; }
    std::vector<std::shared_ptr<component>> get_components(component_type) const override { return {}; }
    std::shared_ptr<layer> get_layer(const std::string&) const override { return nullptr; }
    void set_render_list(const std::shared_ptr<render_list>&) override {}
    std::shared_ptr<render_list> get_render_list() const override { return nullptr; }
    void remove_layer(const std::shared_ptr<layer>&) override {}
    void clear_render_list() override {}
    std::shared_ptr<camera> get_camera() const override { return nullptr; }
    void enable_recognizer_feature(feature_id) override {}
    void disable_recognizer_feature(feature_id) override {}
    void add_feature_param(feature_id, const std::vector<feature_parameter>&) override {}
    void add_effect_event(const std::string& n, const std::unordered_map<std::string, std::string>& p) override
    {
        // The parameters are copied into an ordered map, which gives them a fixed order when
        // events are compared or printed. Events are kept in the order they were sent, repeated
        // ones included.
        events.emplace_back(n, std::map<std::string, std::string>(p.begin(), p.end()));
    }
    std::shared_ptr<entity> create_entity(const std::string&) override { return nullptr; }
    // Reports each trigger as present, whichever is asked for.
    trigger_status_type get_trigger_status(trigger_type) const override { return trigger_status_type::exists; }
    // The surface is 720 by 1280, while the access double's drawing area starts at 640 by 480. As
    // the numbers differ, a result shows which of the two sizes was used.
    std::int32_t get_surface_width() override { return 720; }
    std::int32_t get_surface_height() override { return 1280; }
    std::shared_ptr<parameter> find_global_material_parameter(const std::string&) override { return nullptr; }
    void set_camera_video_origin(float, float) override {}
    void set_camera_video_scale(float, float) override {}

    std::shared_ptr<node_double> root = std::make_shared<node_double>("root");
    std::shared_ptr<sounds_and_images> assets = std::make_shared<sounds_and_images>();
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;
};

// The scene's answers beyond its interfaces, set by the test.
class legacy_access_double final : public scripting::legacy_scene_access {
public:
    std::pair<std::uint32_t, std::uint32_t> drawing_area() const override { return area; }
    std::vector<std::shared_ptr<parameter>> global_parameters() const override { return globals; }
    // Looks the entity up by address. The map does not keep the entity alive, so the test has to
    // hold it as long as its matrix is in use. An entity without an entry gives no matrix at all,
    // which differs from an identity matrix.
    std::optional<mat4x4> world_matrix(const std::shared_ptr<entity>& e) const override
    {
        auto found = matrices.find(e.get());
        if (found == matrices.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<std::shared_ptr<image>> images() const override
    {
        // Reads through assets, which must be set before the first call. The images come out
        // sorted by name because the store keeps them in a std::map, so the order does not depend
        // on how the test added them.
        std::vector<std::shared_ptr<image>> all;
        for (const auto& [name, made] : assets->images)
            all.push_back(made);
        return all;
    }

    std::pair<std::uint32_t, std::uint32_t> area{640, 480};
    std::vector<std::shared_ptr<parameter>> globals;
    std::map<const entity*, mat4x4> matrices;
    // Null until the test assigns it, normally to the assets of the scene double, so that images()
    // and find_image() draw on the same map.
    std::shared_ptr<sounds_and_images> assets;
};

} // namespace zvl::test
