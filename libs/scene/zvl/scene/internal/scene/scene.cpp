/*
 * Carries one effect's scene from frame events to the picture. update() passes each frame to the
 * images and materials, then to the updaters, and then writes the global shader parameters and the
 * trigger states; draw() hands the scene to the render engine. The constructor registers the
 * parameter lists first, because create_entity() and write_globals() find them by name in
 * m_params_lists. Entities add their per-draw elements only until the engine is built. Feature
 * parameters and effect events leave through the event manager.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/images/image.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/scene/camera.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"
#include "zvl/scene/internal/updaters/updaters.hpp"

#include <zvl/types/event_manager.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/shared_events.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl {

namespace {

namespace errors = scene_errors::scene;
constexpr const char* k_layer_added = "The layer `%s` has been added already";
constexpr const char* k_invalid_layer = "Invalid layer pointer passed";
constexpr const char* k_foreign_render_list = "Invalid render list pointer passed";

// Entries of "zvl_GLOBAL_".
enum global_entry : std::uint32_t { screen = 0, quaternion = 1, projection = 2, camera_placement = 3 };

// Bound on both sides of zero for either origin coordinate: a request for 25 is stored as 10, one
// for -25 as -10.
constexpr float k_video_origin_limit = 10.f;
// Zero and negative scales are raised to this value, so the setter never stores a scale that
// collapses or mirrors the camera picture.
constexpr float k_video_scale_minimum = 0.0001f;

using status = interfaces::trigger_status_type;
using trigger = interfaces::trigger_type;

// One meter per name and thread, kept to thread exit.
utils::perf_meter& update_meter()
{
    thread_local utils::perf_meter meter("scene_update");
    return meter;
}

utils::perf_meter& draw_meter()
{
    thread_local utils::perf_meter meter("scene_draw");
    return meter;
}

// The map's value for the key; a missing key throws std::out_of_range with
// the text scripts and callers see for every look-up of the scene.
template <class Map>
const typename Map::mapped_type& at(const Map& map, const typename Map::key_type& key)
{
    // The standard leaves the text of its own at() exception to each library, so the look-up is
    // done by hand to keep one message on every platform.
    const auto found = map.find(key);
    if (found == map.end())
        throw std::out_of_range("unordered_map::at: key not found");
    // A reference into the map: it is good only as long as the map keeps this element.
    return found->second;
}

status opened_or_closed(bool open) { return open ? status::opened : status::closed; }
status exists_or_not(bool present) { return present ? status::exists : status::doesnt_exist; }

// An event that is missing and one whose value is false give the same answer, doesnt_exist.
template <class Flag>
status exists_in(const frame_data& frame)
{
    const Flag* event = frame.find_event<Flag>();
    return exists_or_not(event != nullptr && event->value);
}

} // namespace

// Leaves the scene ready for look-ups before the first frame: the parameter lists are registered
// and all seven triggers have a state. The root comes straight from make_entity(), so it takes no
// number from m_entity_counter and adds no element to the per-draw lists. The asset manager may be
// null, in which case no engine is handed to it.
scene::scene(std::string name, event_manager& events, std::shared_ptr<asset_manager> assets,
             resource_context& resources, extent effect_size, extent surface_size,
             interfaces::render_backend_type backend_type, bool present_drawable)
    : logged_object("scene"), m_camera(std::make_shared<zvl::camera>()),
      m_render_engine(
          std::make_unique<fxr_render_engine>(effect_size, surface_size, backend_type, &resources, present_drawable)),
      m_asset_manager(std::move(assets)), m_action_units{m_render_engine.get(), -1, {}},
      m_updaters(make_scene_updaters()), m_events(events), m_resources(resources), m_name(std::move(name)),
      m_root(make_entity("root"))
{
    // A load factor of 1 lets a table hold one element per bucket on average before it grows and
    // rehashes.
    m_params_lists.max_load_factor(1.0f);
    m_parameter_blocks.max_load_factor(1.0f);
    m_triggers.max_load_factor(1.0f);
    m_feature_params.max_load_factor(1.0f);
    // Assets created from now on upload to this scene's engine.
    if (m_asset_manager)
        m_asset_manager->set_render_engine(m_render_engine.get());
    // Needs the engine's parameters builder, so the engine has to exist by now; create_entity() in
    // turn needs the lists made here.
    register_params_lists();
    // The same states that read_triggers() gives for a frame without any events, so a query before
    // the first update() finds every key.
    m_triggers = {
        {trigger::left_eye_status, status::closed},           {trigger::right_eye_status, status::closed},
        {trigger::smile_status, status::doesnt_exist},        {trigger::mouth_status, status::closed},
        {trigger::brows_raised_status, status::doesnt_exist}, {trigger::brows_shifted_status, status::doesnt_exist},
        {trigger::glasses_status, status::doesnt_exist},
    };
    // Listeners start from an empty parameter set for the new effect.
    publish_feature_params();
}

// The body empties the members while the render engine still exists, since the engine itself goes
// only with the members afterwards. Layers and the entity tree are let go before the updaters.
scene::~scene()
{
    // The remaining members go in reverse order of declaration; the
    // updaters log their destruction last created first.
    m_feature_params.clear();
    m_triggers.clear();
    m_features.clear();
    m_parameter_blocks.clear();
    m_params_lists.clear();
    m_render_list.reset();
    m_layers.clear();
    m_root.reset();
    m_name.clear();
    // Popped one at a time because a container's own clear() does not promise this order.
    while (!m_updaters.empty())
        m_updaters.pop_back();
    // A manager kept elsewhere (by a script or the host) refuses later
    // creations instead of handing out the engine that goes with the scene.
    if (m_asset_manager)
        m_asset_manager->set_render_engine(nullptr);
}

// Stores the handle of each list under its name in m_params_lists. The first two are arrays that
// create_entity() lengthens by one element per entity; the third has a fixed set of four entries.
void scene::register_params_lists()
{
    parameters_builder& builder = m_render_engine->get_assets_builder().get_backend_context().get_parameters_builder();
    params_list_description per_draw_matrices;
    per_draw_matrices.name = mv_list;
    per_draw_matrices.is_array = true;
    per_draw_matrices.array_type = 3;
    m_params_lists[mv_list] = builder.add_params_list(per_draw_matrices);

    params_list_description per_draw_animation;
    per_draw_animation.name = anim_list;
    per_draw_animation.is_array = true;
    per_draw_animation.array_type = 0;
    m_params_lists[anim_list] = builder.add_params_list(per_draw_animation);

    params_list_description globals;
    globals.name = global_list;
    // write_globals() addresses these entries by position through global_entry: zvl_SCREEN is 0,
    // zvl_QUAT 1, zvl_PROJ 2 and zvl_PTR 3. A change of order here must be made in the enum as
    // well.
    globals.entries = {{"zvl_SCREEN", 0}, {"zvl_QUAT", 0}, {"zvl_PROJ", 3}, {"zvl_PTR", 3}};
    m_params_lists[global_list] = builder.add_params_list(globals);
}

// The order of the steps matters, since each one works on the same frame object and may rely on
// what the earlier ones left in it.
void scene::update(frame_data& frame, std::int64_t time_ns, const quat& rotation)
{
    const utils::perf_meter_scope scope(update_meter());

    // Set before the assets and updaters get the frame, so that they all meet the image with this
    // frame's origin and scale.
    if (full_image_t* image = frame.find_event<full_image_t>())
        image->set_camera_transform(m_video_origin[0], m_video_origin[1], m_video_scale[0], m_video_scale[1]);

    // Images come before materials, so a material is updated when the images have already taken in
    // this frame.
    if (m_asset_manager) {
        for (const auto& [name, image] : m_asset_manager->images())
            assets::asset_image_of(image)->update(frame);
        for (const auto& [name, material] : m_asset_manager->materials())
            material->update(frame);
    }

    // Run in the order make_scene_updaters() put them. While they run, get_trigger_status() still
    // answers with the previous frame's states, because read_triggers() comes last.
    for (const auto& updater : m_updaters)
        updater->update(*this, frame, time_ns, rotation);

    // Comes after the updaters so that a camera size or projection changed by one of them reaches
    // the shaders in this frame and not in the next.
    write_globals(frame, rotation);
    read_triggers(frame);
}

// Fills all four entries of the global list on each update, so none keeps a value from an earlier
// frame.
void scene::write_globals(const frame_data& frame, const quat& rotation)
{
    const std::uint64_t list = at(m_params_lists, global_list);
    const auto width = static_cast<float>(m_camera->get_frame_width());
    const auto height = static_cast<float>(m_camera->get_frame_height());

    // Size and reciprocal size together, so a shader can go from pixels to a 0 to 1 range by
    // multiplying. A 720x1280 frame gives 720, 1280, 0.00139 and 0.00078.
    const std::array<float, 4> screen_size{width, height, 1.f / width, 1.f / height};
    m_render_engine->set_parameter(list, screen, screen_size.data());
    m_render_engine->set_parameter(list, quaternion, rotation.data());
    m_render_engine->set_parameter(list, projection, m_camera->get_projection().data());

    // The origin is in units of the camera frame; k carries it over to the
    // camera image's aspect ratio.
    float k = 1.f;
    // Without a camera image there is no second aspect ratio to allow for, and k stays 1.
    if (const full_image_t* image = frame.find_event<full_image_t>()) {
        const auto image_width = static_cast<float>(image->full_roi.width);
        const auto image_height = static_cast<float>(image->full_roi.height);
        // A 640x480 image in a 720x1280 camera frame gives 1.3333 / 0.5625 = 2.370; equal aspect
        // ratios give 1.
        k = (image_width / image_height) / (width / height);
    }
    // The scale sits on the diagonal and the shift in elements 12 and 13. The shift is doubled to
    // suit a range from -1 to 1, which is 2 wide: an origin of 0.25 with k = 1 moves the picture
    // by 0.5, a quarter of that width.
    const mat4 placement{m_video_scale[0],
                         0.f,
                         0.f,
                         0.f,
                         0.f,
                         m_video_scale[1],
                         0.f,
                         0.f,
                         0.f,
                         0.f,
                         1.f,
                         0.f,
                         2.f * m_video_origin[0] * k,
                         2.f * m_video_origin[1] * k,
                         0.f,
                         1.f};
    m_render_engine->set_parameter(list, camera_placement, placement.data());
}

// Writes every trigger anew from this frame alone. Nothing is carried over, so a state lasts only
// as long as its event keeps arriving.
void scene::read_triggers(const frame_data& frame)
{
    // A frame without eye_state reads as both eyes closed; the null test must come before either
    // member is read.
    const eye_state* eyes = frame.find_event<eye_state>();
    m_triggers[trigger::left_eye_status] = opened_or_closed(eyes != nullptr && eyes->left_open);
    m_triggers[trigger::right_eye_status] = opened_or_closed(eyes != nullptr && eyes->right_open);
    const mouth_open_event* mouth = frame.find_event<mouth_open_event>();
    m_triggers[trigger::mouth_status] = opened_or_closed(mouth != nullptr && mouth->value);
    m_triggers[trigger::smile_status] = exists_in<smile_event>(frame);
    m_triggers[trigger::brows_raised_status] = exists_in<brows_raised_event>(frame);
    m_triggers[trigger::brows_shifted_status] = exists_in<brows_shifted_event>(frame);
    m_triggers[trigger::glasses_status] = exists_in<glasses_event>(frame);
}

// Advances nothing by itself: the globals in use are those of the last update().
void scene::draw()
{
    const utils::perf_meter_scope scope(draw_meter());
    if (m_render_engine)
        m_render_engine->draw_to_framebuffer(*this);
}

std::shared_ptr<interfaces::entity> scene::get_root() const { return m_root; }

std::shared_ptr<interfaces::asset_manager> scene::get_asset_manager() const { return m_asset_manager; }

std::shared_ptr<interfaces::camera> scene::get_camera() const { return m_camera; }

void scene::add_layer(const std::shared_ptr<interfaces::layer>& added)
{
    // Listed layers are asked for their names, so none may be null.
    if (!added) {
        log_warning(tag(), k_invalid_layer);
        return;
    }
    // Compared by pointer, not by name, so two different layers of the same name are both
    // accepted.
    if (std::find(m_layers.begin(), m_layers.end(), added) != m_layers.end()) {
        log_warning(tag(), k_layer_added, added->get_name().c_str());
        return;
    }
    m_layers.push_back(added);
}

// With several layers of one name the first added wins; an unknown name gives null.
std::shared_ptr<interfaces::layer> scene::get_layer(const std::string& name) const
{
    for (const auto& listed : m_layers)
        if (listed->get_name() == name)
            return listed;
    return nullptr;
}

// A layer that is not listed, or a null pointer, leaves the list as it is.
void scene::remove_layer(const std::shared_ptr<interfaces::layer>& removed) { std::erase(m_layers, removed); }

// Collects the matching component of each entity the walk from the root visits, so an entity that
// is not attached to the tree contributes nothing.
std::vector<std::shared_ptr<interfaces::component>> scene::get_components(interfaces::component_type type) const
{
    // An enum argument can hold any integer its type allows, so the number is checked against the
    // entity's count of kinds before it is used for a look-up.
    const auto kind = static_cast<std::int32_t>(type);
    if (kind < 0 || kind >= static_cast<std::int32_t>(entity::component_kinds))
        raise<std::logic_error>(errors::k_source, errors::k_unsupported_component_line,
                                errors::k_unsupported_component);
    std::vector<std::shared_ptr<interfaces::component>> found;
    for_each_descendant(*m_root, [&](entity& e) {
        // Entities without this component are skipped, so the result holds no null pointers and
        // may be empty.
        if (const auto& component = e.component(type))
            found.push_back(component);
    });
    return found;
}

// Null is a valid argument and takes the current list away. A list of another implementation is
// refused and the current one stays.
void scene::set_render_list(const std::shared_ptr<interfaces::render_list>& list)
{
    // The encoders walk the tasks of the scene's own render-list kind.
    auto own = std::dynamic_pointer_cast<zvl::render_list>(list);
    // The cast yields null both for a null argument and for a foreign list; testing the argument
    // as well tells the two apart.
    if (list && !own) {
        log_warning(tag(), k_foreign_render_list);
        return;
    }
    m_render_list = std::move(own);
}

std::shared_ptr<interfaces::render_list> scene::get_render_list() const { return m_render_list; }

// Replaces all parameters of this feature, and does not merge them with the earlier ones.
void scene::add_feature_param(interfaces::feature_id feature, const std::vector<interfaces::feature_parameter>& params)
{
    m_feature_params[feature] = params;
    publish_feature_params();
}

// Sends the parameters of all features, not just the changed one, so the latest event stands on
// its own.
void scene::publish_feature_params() { m_events.publish(std::make_shared<feature_params_event>(m_feature_params)); }

// Published once and not kept by the scene, unlike feature parameters.
void scene::add_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params)
{
    m_events.publish(std::make_shared<effect_event>(name, params));
}

// Gives the state of the last update(). A type outside the seven set by the constructor throws
// std::out_of_range.
interfaces::trigger_status_type scene::get_trigger_status(interfaces::trigger_type type) const
{
    return at(m_triggers, type);
}

// An unknown name throws std::out_of_range and does not return a zero handle.
std::uint64_t scene::params_list(const std::string& name) const { return at(m_params_lists, name); }

// The new entity is not attached to the tree here; that is left to the caller. Both list look-ups
// come first, so if one throws, no number has been used up.
std::shared_ptr<interfaces::entity> scene::create_entity(const std::string& name)
{
    const std::uint64_t mv = at(m_params_lists, mv_list);
    const std::uint64_t anim = at(m_params_lists, anim_list);
    std::shared_ptr<entity> made = make_entity(name);
    // The counter rises after the build too, so late entities still get numbers of their own.
    made->set_draw_index(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_entity_counter++)));
    // After the build the per-draw lists are fixed: a later entity's
    // elements do not exist and the updaters skip its writes.
    if (!m_render_engine->is_built()) {
        fxr_resources_manager& lists = m_render_engine->get_assets_builder().get_resources_manager();
        // Both lists grow in step, since one draw index selects an element in each: three entities
        // made before the build add three elements to either list.
        ++lists.get_params_list(mv).array_size;
        ++lists.get_params_list(anim).array_size;
    }
    return made;
}

// Null when the engine has no back end, so a caller has to be ready for it.
void* scene::get_native_handle()
{
    zvl::fxr::fx_gpu* backend = m_render_engine->backend();
    return backend != nullptr ? backend->native_device() : nullptr;
}

std::int32_t scene::get_surface_width() { return static_cast<std::int32_t>(m_render_engine->surface_size().width); }

std::int32_t scene::get_surface_height() { return static_cast<std::int32_t>(m_render_engine->surface_size().height); }

// Returns null while the globals block is missing or empty, where the at() look-ups of the scene
// would throw.
std::shared_ptr<interfaces::parameter> scene::find_global_material_parameter(const std::string& name)
{
    const auto block = m_parameter_blocks.find(globals_block);
    if (block == m_parameter_blocks.end() || !block->second)
        return nullptr;
    return block->second->find_parameter(name);
}

// A NaN (what a script's missing number becomes) passes both the clamp and
// the minimum, and the camera picture would vanish: it keeps the old value.
void scene::set_camera_video_origin(float x, float y)
{
    // Each axis is judged alone: (NaN, 3) keeps the old x and stores 3 for y. The next update()
    // brings the value into the camera image and the placement matrix.
    if (!std::isnan(x))
        m_video_origin[0] = std::clamp(x, -k_video_origin_limit, k_video_origin_limit);
    if (!std::isnan(y))
        m_video_origin[1] = std::clamp(y, -k_video_origin_limit, k_video_origin_limit);
}

void scene::set_camera_video_scale(float x, float y)
{
    // Only a lower bound applies: (0, 500) stores 0.0001 and 500.
    if (!std::isnan(x))
        m_video_scale[0] = std::max(x, k_video_scale_minimum);
    if (!std::isnan(y))
        m_video_scale[1] = std::max(y, k_video_scale_minimum);
}

} // namespace zvl
