#pragma once

#include "zvl/js_engine/api/api_factories.hpp"

#include <zvl/interfaces/value_records.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl::interfaces {
class entity;
class image;
class material;
class mesh_instance;
class parameter;
class scene;
} // namespace zvl::interfaces

namespace zvl::scripting {

// What legacy scripts read of their effect that the scene's interfaces do
// not offer. The library that owns the scene implements it; the scene
// outlives it.
class legacy_scene_access {
public:
    virtual ~legacy_scene_access() = default;

    // The drawing area (the effect size), at least 1 by 1.
    virtual std::pair<std::uint32_t, std::uint32_t> drawing_area() const = 0;
    // The parameters of the global block "vexa_GLOBALS" in block order;
    // empty without the block.
    virtual std::vector<std::shared_ptr<interfaces::parameter>> global_parameters() const = 0;
    // The entity's world matrix as of the last scene update; nothing when
    // the entity has no transformation.
    virtual std::optional<interfaces::mat4x4> world_matrix(const std::shared_ptr<interfaces::entity>& entity) const = 0;
    // Every image of the effect's asset manager.
    virtual std::vector<std::shared_ptr<interfaces::image>> images() const = 0;
};

struct rigo_messages;

// One requested skeletal animation of an entity slot. `mode` holds an
// interfaces::animation_mode.
struct animation_request {
    std::string name;
    std::int32_t mode = 0;
    std::uint8_t requested = 0;
    std::uint8_t started = 0;
};

// The four request slots of one entity slot; the first requested one wins,
// and a started one keeps the mesh until its animation finishes.
using animation_record = std::array<animation_request, 4>;

// The object a legacy effect script acts through (script class "RigoApi",
// module property `rigoApi`): sounds, videos, effect events, masks, face
// triggers and the "rigoMsg" message protocol over prepared entity slots.
// Render thread only; the scene and the access object outlive it.
class rigo_api {
public:
    rigo_api(interfaces::scene& scene, const legacy_scene_access& access, api_factories factories);

    // Filled once by the configuration reader after construction; the
    // records are sized to the slots.
    void set_slots(std::vector<std::shared_ptr<interfaces::entity>> slots);

    std::int64_t drawing_area_width();
    std::int64_t drawing_area_height();
    std::int64_t visible_area_width();
    std::int64_t visible_area_height();
    // `unused` stands where legacy scripts pass a number nothing reads.
    void play_sound(const std::string& name, bool looped, float unused);
    void play_sound_range(const std::string& name, float from, float to, bool looped, float unused);
    void stop_sound(const std::string& name);
    void pause_sound(const std::string& name);
    void set_sound_volume(const std::string& name, float volume);
    void play_video(const std::string& name, bool looped);
    // An end within 0.0001 of 0 plays to the end (-1).
    void play_video_range(const std::string& name, float from, float to, bool looped);
    void pause_video(const std::string& name);
    void stop_video(const std::string& name);
    void effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params);
    // Activates the segmentation masks named, deactivates every other one.
    void set_recognizer_features(const std::vector<std::string>& names);
    void rigo_msg(const std::string& message, long long index, long long value, const std::string& text);
    // "del" on every slot, in order.
    void rigo_reset();
    void print(const std::string& text);
    double get_current_time_ns();
    bool is_mouth_open() const { return m_mouth_open; }
    bool is_smile() const { return m_smile; }
    bool is_brows_up() const { return m_brows_raised; }
    bool is_brows_down() const { return m_brows_shifted; }
    std::pair<bool, bool> get_eyes_status() const { return {m_left_eye_open, m_right_eye_open}; }
    void set_video_file(const std::string& name, const std::string& file);
    // The world matrix of the first face-tracker entity (depth first from
    // the root); the identity without one or without its transformation.
    interfaces::mat4x4 get_model_view();
    // Throws std::bad_function_call for a name without a state.
    bool get_named_state(const std::string& name);
    bool is_mirrored() const { return m_mirrored; }
    std::vector<float> get_rotation_vector() const
    {
        return {m_rotation[0], m_rotation[1], m_rotation[2], m_rotation[3]};
    }

    // Written by the legacy engine's update.
    void set_face_flags(bool mouth_open, bool smile, bool brows_raised, bool brows_shifted, bool glasses);
    void set_eyes(bool left_open, bool right_open);
    void set_mirrored(bool mirrored) { m_mirrored = mirrored; }
    void set_rotation(float x, float y, float z, float w) { m_rotation = {x, y, z, w}; }
    // Starts the animations the messages requested.
    void schedule_animations();

    std::vector<std::shared_ptr<interfaces::material>> face_materials;
    // One per face, in the order of the face materials.
    std::vector<std::shared_ptr<interfaces::entity>> face_entities;
    // Material name -> texture index -> sampler name ("tex").
    std::unordered_map<std::string, std::unordered_map<int, std::string>> material_sets;
    // Kept for the record; nothing reads it.
    std::string effect_url;

    const std::vector<std::shared_ptr<interfaces::entity>>& slots() const noexcept { return m_slots; }
    const std::vector<animation_record>& animations() const noexcept { return m_animations; }

private:
    friend struct rigo_messages;

    std::shared_ptr<interfaces::entity> slot(long long index) const;
    void del(long long index);
    void spawn(long long index, const std::string& mesh_name);
    void tex(long long index, long long texture, const std::string& image_name);
    void request_animation(long long index, long long request, const std::string& name, std::int32_t mode);
    void physics(long long index, long long value, const std::string& text, const std::string& message);
    void shader_vec4(long long value, const std::string& text);
    void warp(long long index, long long value);
    void beauty_morph(long long index, long long value, const std::string& text);
    void wlut(long long number, long long value, const std::string& path);

    std::vector<std::shared_ptr<interfaces::entity>> m_slots;
    std::vector<animation_record> m_animations;
    std::unordered_map<std::string, std::function<bool()>> m_named_states;
    interfaces::scene* m_scene;
    const legacy_scene_access* m_access;
    api_factories m_factories;
    bool m_mouth_open = false;
    bool m_smile = false;
    bool m_brows_raised = false;
    bool m_brows_shifted = false;
    bool m_glasses = false;
    bool m_left_eye_open = false;
    bool m_right_eye_open = false;
    bool m_face_entities_detached = false;
    bool m_mirrored = false;
    std::array<float, 4> m_rotation{1.f, 0.f, 0.f, 0.f};
};

} // namespace zvl::scripting
