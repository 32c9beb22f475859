#pragma once

// What the section readers of the format-1 reader share: the source unit
// their reports name, member look-up, the conversions that are stricter
// than the JSON library's, the checks of sizes that come from effect
// content, and the flag every created object gets.

#include "zvl/scene/internal/entity/serializable_resource.hpp"
#include "zvl/scene/internal/scene_errors.hpp"

#include <nlohmann/json.hpp>
#include <zvl/interfaces/asset_types.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zvl::config_reading {

inline constexpr const char* k_source = scene_errors::deserializer_unit;

// The member, or null when absent or when `object` is not an object.
inline const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The member `section` of "assets", or null when either is absent. An
// "assets" that is no object fails with the report at `line`.
const nlohmann::json* find_asset_section(const nlohmann::json& root, std::string_view section, int line);

// The elements of an array; another type fails with the library's type
// error "type must be array, but is <type>".
const nlohmann::json::array_t& array_elements(const nlohmann::json& value);

// A size or count from effect content: the value converted as the JSON
// library converts to int (booleans refused), and kept within [min, max];
// outside it throws std::runtime_error "<key> out of range in <item>".
std::int32_t read_bounded(const nlohmann::json& value, std::string_view key, const std::string& item, std::int32_t min,
                          std::int32_t max);
// The same for a 64-bit integer.
std::int64_t read_bounded_64(const nlohmann::json& value, std::string_view key, const std::string& item,
                             std::int64_t min, std::int64_t max);
// A face's tracked-face index, at least 0: a number as read_bounded reads
// it, a boolean as 1 or 0 (stored effects write them so).
std::int32_t read_face_index(const nlohmann::json& value, const std::string& item);

// One row of a word table: an enumerated word of the configuration and
// what it selects. Words match exactly and case-sensitively.
template <class T>
struct word {
    std::string_view text;
    T value;
};

// The value the table gives the word, or null.
template <class T, std::size_t N>
const T* lookup(const word<T> (&table)[N], std::string_view text)
{
    for (const auto& entry : table)
        if (entry.text == text)
            return &entry.value;
    return nullptr;
}

// The filtering words of attachments and textures.
inline constexpr word<interfaces::texture_filtering_mode> k_filtering_words[] = {
    {"point", interfaces::texture_filtering_mode::point},
    {"linear", interfaces::texture_filtering_mode::linear},
    {"trilinear", interfaces::texture_filtering_mode::trilinear}};

// The largest texture side of the GPU, the bound of every size above.
std::int32_t max_texture_side();

template <class T>
void mark_serializable(const std::shared_ptr<T>& object)
{
    if (auto* marked = dynamic_cast<serializable_resource*>(object.get()))
        marked->set_serializable(true);
}

} // namespace zvl::config_reading
