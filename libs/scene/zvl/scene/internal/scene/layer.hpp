#pragma once

#include "zvl/scene/internal/scene/frame_draws.hpp"

#include <zvl/interfaces/layer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvl {

class entity;
class render_list;

namespace assets {
class material;
}

// One draw the render engine prepared for an entity of a layer: a
// sub-geometry of the entity's mesh (its position among the mesh's
// sub-geometries) and the material it is drawn with. The mesh instance
// holds the material for as long as the draw exists.
struct layer_draw_record {
    std::uint32_t sub_geometry = 0;
    assets::material* material = nullptr;
};

// A layer owns the entities that joined it, each once, in joining order,
// with the draw records the render engine keeps for them.
class layer final : public interfaces::layer, public std::enable_shared_from_this<layer> {
public:
    struct entry {
        std::shared_ptr<entity> member;
        std::vector<layer_draw_record> draws;
    };

    explicit layer(std::string name) : m_name(std::move(name)) {}

    void set_name(const std::string& name) override { m_name = name; }
    std::string get_name() const override { return m_name; }
    void set_active(bool active) override { m_active = active; }
    bool is_active() const override { return m_active; }
    void enable_morphing(bool enabled) override { m_morphing = enabled; }
    bool is_morphing_enabled() const override { return m_morphing; }

    // Appends an entry unless the entity already has one. The new entry has
    // no draw records yet: the layer needs a rebuild, so that a member that
    // shows a mesh when it joins is drawn from the next frame on.
    void add_entity(const std::shared_ptr<entity>& member);
    // Removes every entry of the entity.
    void remove_entity(const entity* member);
    bool contains(const entity* member) const;

    std::vector<entry>& entries() { return m_entries; }
    const std::vector<entry>& entries() const { return m_entries; }

    // Calls f with every entry that has draw records, in joining order:
    // what each task drawing the layer walks, however many members draw
    // nothing. Each entry handed to f counts in entries_walked.
    template <class F>
    void for_each_drawing_entry(F&& f)
    {
        for (const std::size_t position : m_drawing) {
            ++m_entries_walked;
            f(m_entries[position]);
        }
    }
    // Entries handed out by for_each_drawing_entry since the layer was made:
    // what walking the layer has cost.
    std::uint64_t entries_walked() const { return m_entries_walked; }

    // What the members draw in each task drawing the layer: the sum of
    // the draws each member was charged (entity::charge_draws).
    const frame_draws& draws() const { return m_draws; }
    // A member's draws change from `from` to `to`. charge throws as
    // render_list::check_frame_draw_commands, leaving every count as it
    // was, when a live list drawing the layer would pass a frame bound;
    // restore counts the change without checking, to take back a charge.
    // Each costs one step per list drawing the layer, whatever the lists
    // and the layer hold.
    void charge(const frame_draws& from, const frame_draws& to);
    void restore(const frame_draws& from, const frame_draws& to) noexcept;

    // One more task of the list draws the layer; remove_drawing_list
    // forgets every task of it.
    void add_drawing_list(const std::weak_ptr<render_list>& list);
    void remove_drawing_list(const render_list* list);
    // Lists told of a change since the layer was made: what charges and
    // restores have cost.
    std::uint64_t lists_told() const { return m_lists_told; }

    // Set when a member joins or a mesh instance of a member changes; the
    // render engine rebuilds the draw records, then calls
    // draw_records_rebuilt, which clears it.
    bool needs_rebuild() const { return m_rebuild; }
    void set_needs_rebuild(bool rebuild) { m_rebuild = rebuild; }
    // The entries' draw records are new: notes which entries have some.
    void draw_records_rebuilt();

    // The morph chain the render engine made for the layer, when it has
    // morphing enabled at the GPU build.
    std::uint64_t morph_handle() const { return m_morph_handle; }
    void set_morph_handle(std::uint64_t handle) { m_morph_handle = handle; }
    // True once: a layer morph-enabled only after the build is drawn
    // without its morph, and says so a single time.
    bool take_late_morphing_warning() { return !std::exchange(m_late_morphing_warned, true); }

private:
    // Counts the members' draws as `next` in the layer and its lists.
    void apply(const frame_draws& next) noexcept;

    // Finds the entries with draw records again.
    void index_drawing_entries();

    std::vector<entry> m_entries;
    // Positions in m_entries of the entries with draw records, ascending.
    std::vector<std::size_t> m_drawing;
    std::uint64_t m_entries_walked = 0;
    struct drawing_list {
        std::weak_ptr<render_list> list;
        // The list's tasks that draw the layer.
        std::uint64_t tasks = 0;
    };
    std::vector<drawing_list> m_drawing_lists;
    frame_draws m_draws;
    std::uint64_t m_lists_told = 0;
    std::string m_name;
    bool m_active = true;
    bool m_morphing = false;
    bool m_rebuild = true;
    std::uint64_t m_morph_handle = ~std::uint64_t{0};
    bool m_late_morphing_warned = false;
};

} // namespace zvl
