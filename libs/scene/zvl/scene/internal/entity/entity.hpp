#pragma once

#include "zvl/scene/internal/entity/serializable_resource.hpp"
#include "zvl/scene/internal/scene/frame_draws.hpp"

#include "zvl/utils/log.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvl {

class layer;

// A node of the scene tree. Owns its children and components; refers to
// its parent and its layers weakly (a layer owns its members instead), so
// the tree is freed from the top. Used on one thread at a time: the
// loading thread before activation, then the render thread.
class entity final : public interfaces::entity,
                     public serializable_resource,
                     public std::enable_shared_from_this<entity>,
                     public logged_object {
public:
    static constexpr std::size_t component_kinds = 6;

    // Starts detached, active, with an identity transformation and no
    // draw index.
    explicit entity(std::string name);
    ~entity() override;

    void set_name(const std::string& name) override { m_name = name; }
    std::string get_name() const override { return m_name; }

    void add_child(const std::shared_ptr<interfaces::entity>& child) override;
    void remove_child(const std::shared_ptr<interfaces::entity>& child) override;
    std::vector<std::shared_ptr<interfaces::entity>> get_children() const override;
    void clear_children() override;
    std::shared_ptr<interfaces::entity> find_child_by_name(const std::string& name) override;
    std::shared_ptr<interfaces::entity> get_parent() const override;

    void set_active(bool active) override { m_active = active; }
    bool is_active() override;

    void add_into_layer(const std::shared_ptr<interfaces::layer>& target) override;
    void remove_from_layer(const std::shared_ptr<interfaces::layer>& target) override;
    std::vector<std::shared_ptr<interfaces::layer>> get_layers() const override;

    void add_component(const std::shared_ptr<interfaces::component>& added) override;
    bool has_component(interfaces::component_type kind) override;
    std::shared_ptr<interfaces::component> get_component(interfaces::component_type kind) override;
    void remove_component(const std::shared_ptr<interfaces::component>& removed) override;

    // What the entity was charged in each of its layers: what its mesh
    // instance draws (shown_draws) as last charged, its vertices at most
    // one past k_max_frame_vertices.
    const frame_draws& counted_draws() const { return m_counted; }
    // Charges the change to `shown` in every layer the entity is in, before
    // what the entity shows changes. Throws as
    // render_list::check_frame_draw_commands when a list drawing one of
    // them would pass a frame bound, leaving every count as it was.
    void charge_draws(const frame_draws& shown);
    // Takes a charge back without checking.
    void restore_draws(const frame_draws& shown) noexcept;
    // What the entity's mesh instance draws changed (its mesh, the mesh's
    // sub-geometries or a material): every layer it is in rebuilds its draw
    // records before the next frame.
    void redraw_in_layers();

    // The children in order, without copying; what the updaters walk.
    const std::vector<std::shared_ptr<entity>>& children() const { return m_children; }
    std::shared_ptr<entity> parent() const { return m_parent.lock(); }
    // The component of a kind, or null (also for a kind out of range),
    // without logging.
    const std::shared_ptr<interfaces::component>& component(interfaces::component_type kind) const;

    // Index of the entity's elements in the per-draw shader arrays; unset
    // for the root.
    std::optional<std::int32_t> draw_index() const { return m_draw_index; }
    void set_draw_index(std::int32_t index) { m_draw_index = index; }
    // False when the entity shares another entity's draw index; the
    // updaters then leave the shared elements to their owner.
    bool owns_draw_index() const { return m_owns_draw_index; }
    void set_owns_draw_index(bool owns) { m_owns_draw_index = owns; }

private:
    // Calls f with every live layer the entity joined, in joining order.
    template <class F>
    void for_each_layer(F&& f) const;

    std::array<std::shared_ptr<interfaces::component>, component_kinds> m_components;
    std::string m_name;
    std::vector<std::shared_ptr<entity>> m_children;
    std::weak_ptr<entity> m_parent;
    std::vector<std::weak_ptr<layer>> m_layers;
    std::optional<std::int32_t> m_draw_index;
    frame_draws m_counted;
    bool m_active = true;
    bool m_owns_draw_index = true;
};

// A new entity with a copy of the name.
std::shared_ptr<entity> make_entity(const std::string& name);

} // namespace zvl
