#pragma once

// Checks on what a format-2 effect hands the front end. Prefab names
// become resource paths and script text, and the JSON library copies,
// merges, compares and writes values by recursion: both are bounded before
// they are used.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zvl::format_2_checks {

// The lists whose elements are numbered instances, with the placeholder
// their prefab texts hold for the number; null for any other key.
const char* index_placeholder(std::string_view list_key);

// Top-level keys of a format-2 configuration that name no prefab instance
// in the settings lines.
bool is_reserved_key(std::string_view key);

// Levels of arrays and objects a configuration, a prefab configuration or
// a configuration update may have.
inline constexpr std::size_t max_depth = 256;

// Throws std::runtime_error "configuration nested too deeply" when the
// value is deeper than max_depth. Walks without recursion.
void check_depth(const nlohmann::json& value);

// A prefab name is 1 to 64 of [A-Za-z0-9_-]; otherwise throws
// std::runtime_error "invalid prefab name: " + the name as a JSON string.
void check_name(const std::string& name);

// The class a prefab's script module exports: the name without "_", with
// its first character and each one after a run of "_" upper-cased.
std::string class_name(const std::string& prefab_name);

// A prefab with a script names a script variable and a class: its name may
// hold no "-" and its class name must begin with a letter (the name
// error), and its module path may hold no quote, backslash or control
// character ("invalid script in prefab <name>").
void check_scripted(const std::string& prefab_name, const std::string& script);

} // namespace zvl::format_2_checks
