#pragma once

#include <zvl/interfaces/layer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class entity;

// One draw the render engine prepared for an entity of a layer.
struct layer_draw_record {
    std::int64_t pipeline = -1;
    std::int64_t drawable = -1;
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

    // Appends an entry unless the entity already has one.
    void add_entity(const std::shared_ptr<entity>& member);
    // Removes every entry of the entity.
    void remove_entity(const entity* member);
    bool contains(const entity* member) const;

    std::vector<entry>& entries() { return m_entries; }
    const std::vector<entry>& entries() const { return m_entries; }

    // Set when a mesh instance of a member changes; the render engine
    // rebuilds the draw records and clears it.
    bool needs_rebuild() const { return m_rebuild; }
    void set_needs_rebuild(bool rebuild) { m_rebuild = rebuild; }

private:
    std::vector<entry> m_entries;
    std::string m_name;
    bool m_active = true;
    bool m_morphing = false;
    bool m_rebuild = true;
};

} // namespace zvl
