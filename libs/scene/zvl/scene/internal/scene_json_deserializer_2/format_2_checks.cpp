/*
 * Holds the rules a format-2 configuration is checked against: nesting depth, prefab names, script
 * text, and which top-level keys are special. The checks return nothing and throw
 * std::runtime_error on the first violation, while the key lookups only answer. Scripted prefabs
 * face stricter name rules, applied to the class name derived from the prefab name.
 */
#include "zvl/scene/internal/scene_json_deserializer_2/format_2_checks.hpp"

#include "zvl/scene/internal/scene_json_deserializer_2/format_2_errors.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zvl::format_2_checks {

namespace {

constexpr std::size_t k_max_name_length = 64;

// Plain range tests keep the answer independent of the locale and are well defined for negative
// char values, unlike std::isalpha.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_character(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

[[noreturn]] void raise_name(const std::string& name)
{
    // Written as a JSON string, so that any byte of it reads unambiguously.
    throw std::runtime_error(format_2_errors::invalid_name +
                             nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

struct indexed_list {
    std::string_view key;
    const char* placeholder;
};
constexpr indexed_list k_indexed_lists[] = {
    {"faces", "@face_idx"}, {"sounds", "@sound_idx"}, {"sprites", "@sprite_idx"}};
constexpr std::string_view k_reserved_keys[] = {"scene", "script", "version"};

} // namespace

const char* index_placeholder(std::string_view list_key)
{
    for (const indexed_list& list : k_indexed_lists)
        if (list.key == list_key)
            return list.placeholder;
    return nullptr;
}

bool is_reserved_key(std::string_view key)
{
    for (std::string_view reserved : k_reserved_keys)
        if (reserved == key)
            return true;
    return false;
}

// Uses its own stack, so deep input cannot exhaust the call stack. Only arrays and objects count
// as levels: [[1]] has two, and exactly max_depth levels still pass.
void check_depth(const nlohmann::json& value)
{
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        if (depth + 1 > max_depth)
            throw std::runtime_error(format_2_errors::too_deep);
        for (const nlohmann::json& child : *current)
            pending.emplace_back(&child, depth + 1);
    }
}

void check_name(const std::string& name)
{
    if (name.empty() || name.size() > k_max_name_length)
        raise_name(name);
    for (char c : name)
        if (!is_name_character(c))
            raise_name(name);
}

// Drops underscores and capitalises what follows: "cat_ears" gives "CatEars", "a__b" gives "AB",
// and "_" gives an empty string.
std::string class_name(const std::string& prefab_name)
{
    std::string name;
    bool upper = true;
    for (char c : prefab_name) {
        if (c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

// Does not repeat check_name's length and character tests. The class name must start with a
// letter, so "_2d", which becomes "2d", is refused.
void check_scripted(const std::string& prefab_name, const std::string& script)
{
    const std::string cls = class_name(prefab_name);
    if (prefab_name.find('-') != std::string::npos || cls.empty() || !is_ascii_letter(cls.front()))
        raise_name(prefab_name);
    for (char c : script) {
        // Where char is signed, UTF-8 bytes above 0x7f are negative and would count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\' || byte < 0x20 || byte == 0x7f)
            throw std::runtime_error(format_2_errors::invalid_script + prefab_name);
    }
}

} // namespace zvl::format_2_checks
