#pragma once

// Bounds on the shape of a configuration. Generous for any real effect,
// they keep a crafted one from making the reader recurse without bound or
// work longer than linear time in the file: each is checked before the
// reader acts on what it bounds.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace zvl::config_reading {

struct structure_limits {
    // Levels of arrays and objects; copying or comparing a value recurses
    // once per level.
    std::size_t json_depth;
    // Elements of any one array.
    std::size_t array_length;
    // Members of "entities".
    std::size_t entities;
    // Levels of the entity tree below the scene's root.
    std::size_t hierarchy_depth;
};

inline constexpr structure_limits k_structure_limits{1000, 100000, 100000, 1000};

// Walks the whole configuration without recursion and throws
// std::runtime_error at the first value past a bound, naming the key the
// value sits under: "configuration nested deeper than <n> in <key>",
// "array longer than <n> in <key>" or "name longer than <n> in <key>".
// Names are every object key and the strings of the keys that declare
// names; `max_name_length` is their bound in bytes.
void check_configuration_shape(const nlohmann::json& config, std::size_t max_name_length);

// Refuses an "entities" section with more members (or elements) than the
// bound, with std::runtime_error "more than <n> entities".
void check_entity_count(const nlohmann::json& section);

// Refuses a "hierarchy" section whose tree would be deeper than the bound,
// with std::runtime_error "hierarchy deeper than <n> in <entity>" naming
// the first child in reading order that lies too deep. Depths are counted
// on the names alone, each name once, before anything is made or linked:
// a chain's length costs linear time, and the tree is never deep enough
// for the scene's recursive walks to overflow. Loops and children with
// two parents are left to the linking, which refuses them.
void check_hierarchy_depth(const nlohmann::json& section);

} // namespace zvl::config_reading
