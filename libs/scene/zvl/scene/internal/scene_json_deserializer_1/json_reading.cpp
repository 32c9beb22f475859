/*
 * Holds the checked conversions with which the section readers take values out of the
 * configuration. The narrower integer readers all pass through read_bounded_64, which tests the
 * range before a value is used. Wrong types fail with the JSON library's own kind of error, values
 * out of range with a std::runtime_error naming key and item.
 */
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/gpu_limits.hpp"

#include <zvl/utils/errors.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zvl::config_reading {

namespace {

namespace errors = scene_errors::json_reading;
// Worded like the library's type error 302, so a refused boolean reads like any other non-number.
constexpr const char* k_number_expected = "type must be number, but is ";

} // namespace

const nlohmann::json* find_asset_section(const nlohmann::json& root, std::string_view section, int line)
{
    const nlohmann::json* assets = find_member(root, "assets");
    if (assets == nullptr)
        return nullptr;
    if (!assets->is_object())
        raise<std::logic_error>(k_source, line, errors::k_assets_condition);
    return find_member(*assets, section);
}

// The reference points into `value`, so it must not outlive it.
const nlohmann::json::array_t& array_elements(const nlohmann::json& value)
{
    if (!value.is_array())
        throw nlohmann::json::type_error::create(302, "type must be array, but is " + std::string(value.type_name()),
                                                 &value);
    return value.get_ref<const nlohmann::json::array_t&>();
}

std::int64_t read_bounded_64(const nlohmann::json& value, std::string_view key, const std::string& item,
                             std::int64_t min, std::int64_t max)
{
    if (value.is_boolean())
        throw nlohmann::json::type_error::create(302, k_number_expected + std::string(value.type_name()), &value);
    bool inside = false;
    std::int64_t read = 0;
    if (value.is_number_float()) {
        // Checked before the conversion: a huge or NaN value has no integer.
        // max + 1 is exact in a double for every bound used here.
        const double real = std::trunc(value.get<double>());
        // Truncation comes first, so 7.9 passes a max of 7 as 7, and -0.5 passes a min of 0 as 0.
        // NaN fails both comparisons.
        inside = real >= static_cast<double>(min) && real < static_cast<double>(max) + 1.0;
        read = inside ? static_cast<std::int64_t>(real) : 0;
    } else if (value.is_number_unsigned()) {
        const std::uint64_t whole = value.get<std::uint64_t>();
        // Compared as unsigned first: the cast to signed is reached only for values up to max and
        // cannot wrap.
        inside = whole <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(whole) >= min;
        read = static_cast<std::int64_t>(whole);
    } else {
        read = value.get<std::int64_t>(); // the library's type error for a non-number
        inside = read >= min && read <= max;
    }
    // The key goes in as length and pointer because a string_view need not end in a null
    // character.
    if (!inside)
        raise<std::runtime_error>(
            k_source, errors::k_out_of_range_line,
            format(errors::k_out_of_range, static_cast<int>(key.size()), key.data(), item.c_str()));
    return read;
}

std::int32_t read_bounded(const nlohmann::json& value, std::string_view key, const std::string& item, std::int32_t min,
                          std::int32_t max)
{
    // Lossless, since the bounds passed on are themselves 32-bit.
    return static_cast<std::int32_t>(read_bounded_64(value, key, item, min, max));
}

std::int32_t read_face_index(const nlohmann::json& value, const std::string& item)
{
    // Handled before read_bounded, which would refuse a boolean.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return read_bounded(value, "index", item, 0, std::numeric_limits<std::int32_t>::max());
}

std::int32_t max_texture_side() { return assets::current_gpu_limits().max_texture_size; }

} // namespace zvl::config_reading
