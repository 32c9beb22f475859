/*
 * Keeps a colour table blended between a picture's entries and a linear ramp, and uploads it as a
 * volume texture. The picture, from a file or a resource, is read as square tiles, one per blue
 * step, and each entry is mixed by the weight. The constructor uploads a table of side 2, so the
 * texture has contents before a load. A new name or weight rebuilds from the source, since the
 * stored table is already blended. A picture of the wrong shape only logs a warning, and the last
 * table stays.
 */
#include "zvl/scene/internal/assets/images/weighted_lut.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/resource.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/io/texture_file.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/utils/errors.hpp>

#include <optional>
#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::weighted_lut;
constexpr resource_errors k_load_errors{errors::k_source, errors::k_no_resource_line, errors::k_no_resource,
                                        errors::k_wrong_resource_line, errors::k_wrong_resource};

constexpr std::uint32_t k_volume_kind = 1;
constexpr std::uint32_t k_sides[] = {2, 4, 8, 16, 32, 64};
// Adding this before truncating rounds to the nearest integer with halves
// going down.
constexpr float k_round = 0.49999997f;

// Side 2: red counts fastest, then green, then blue.
const std::vector<std::uint8_t> k_identity = {
    0, 0, 0,   255, 255, 0, 0,   255, 0, 255, 0,   255, 255, 255, 0,   255,
    0, 0, 255, 255, 255, 0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255,
};

// The pixel count must be the cube of a listed side and both dimensions must divide by it: 512 x
// 512 is 64 cubed and gives 64, while 8 x 1 has the 8 pixels of side 2 but fails because 1 is odd.
std::optional<std::uint32_t> table_side(std::int32_t width, std::int32_t height)
{
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    for (std::uint32_t side : k_sides)
        if (static_cast<std::uint64_t>(side) * side * side == pixels && width % static_cast<std::int32_t>(side) == 0 &&
            height % static_cast<std::int32_t>(side) == 0)
            return side;
    return std::nullopt;
}

const log_tag& lut_tag()
{
    static const log_tag tag("assets::weighted_lut");
    return tag;
}

// NaN weights give NaN channels; they land on 0 like negative ones.
std::uint8_t channel(float value)
{
    value += k_round;
    if (!(value > 0.f))
        return 0;
    // Converting a float beyond the range of the target type is undefined, so both ends are cut
    // off before the cast.
    if (value > 255.f)
        return 255;
    return static_cast<std::uint8_t>(value);
}

} // namespace

weighted_lut::weighted_lut(std::string name, fxr_render_engine* engine, const resource_context& context)
    : image(std::move(name), engine, true), m_resource_context(context), m_table(k_identity)
{
    upload();
}

void weighted_lut::upload()
{
    texture_upload record;
    record.name = get_name();
    record.width = record.height = record.depth = m_side;
    record.texture_type = k_volume_kind;
    record.format = static_cast<std::uint32_t>(interfaces::pixel_format_type::rgba8);
    record.filtering = static_cast<std::int32_t>(interfaces::texture_filtering_mode::linear);
    // The engine copies the entries before update_texture returns.
    record.data = data_t::create_non_owning(m_table.data(), m_table.size());
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), record);
}

// Checks everything before it touches m_table, so a false return leaves the table and its side
// matching.
bool weighted_lut::build_from(const io::texture_data& source)
{
    const auto pixels = static_cast<std::uint64_t>(source.width) * static_cast<std::uint64_t>(source.height);
    const std::optional<std::uint32_t> side =
        source.format == interfaces::pixel_format_type::rgba8 && source.pixels != nullptr && source.size == pixels * 4
            ? table_side(source.width, source.height)
            : std::nullopt;
    if (!side) {
        log_warning(lut_tag(), errors::k_not_a_table, get_name().c_str(), source.width, source.height,
                    static_cast<unsigned long long>(source.size));
        return false;
    }
    const std::uint32_t n = *side;
    const auto width = static_cast<std::uint32_t>(source.width);
    const std::uint32_t tiles_per_row = width / n;
    // Ramp per index, scaled by what the weight leaves. With weight 0.5 and side 16 it is 7.96875,
    // so an entry of 200 at index 4 becomes 100 + 31.875, stored as 132.
    const float step = (1.f - m_weight) * 255.f / static_cast<float>(n);
    m_table.resize(static_cast<std::size_t>(n) * n * n * 4);
    std::uint8_t* out = m_table.data();
    for (std::uint32_t b = 0; b < n; ++b) {
        // With 512 x 512 pixels and side 64 there are 8 tiles per row, so blue 10 starts at x 128,
        // y 64.
        const std::uint32_t tile_x = b % tiles_per_row * n;
        const std::uint32_t tile_y = b / tiles_per_row * n;
        for (std::uint32_t g = 0; g < n; ++g) {
            const std::uint8_t* row = source.pixels + (static_cast<std::size_t>(tile_y + g) * width + tile_x) * 4;
            for (std::uint32_t r = 0; r < n; ++r, out += 4) {
                const std::uint8_t* entry = row + static_cast<std::size_t>(r) * 4;
                out[0] = channel(static_cast<float>(entry[0]) * m_weight + static_cast<float>(r) * step);
                out[1] = channel(static_cast<float>(entry[1]) * m_weight + static_cast<float>(g) * step);
                out[2] = channel(static_cast<float>(entry[2]) * m_weight + static_cast<float>(b) * step);
                // The source's alpha is dropped.
                out[3] = 255;
            }
        }
    }
    // Changes together with the table's contents, because upload takes its dimensions from m_side.
    m_side = n;
    return true;
}

void weighted_lut::rebuild()
{
    std::optional<io::texture_data> source;
    // The resource is held weakly: once it has gone, the file is found by the stored name, so a
    // later weight change still has a source.
    if (auto live = m_resource.lock())
        source = dynamic_cast<const resource_value<io::texture_data>&>(*live).value();
    else if (!m_file_name.empty())
        source = io::load_texture_file(io::find_effect_file(m_resource_context, m_file_name).to_string());
    // Without a source the last table goes again, so no upload is ever
    // shorter than its side says.
    if (source && !build_from(*source))
        return;
    upload();
}

void weighted_lut::load(const std::string& path)
{
    if (path == m_file_name)
        return;
    m_file_name = path;
    rebuild();
}

void weighted_lut::load_resource(const std::shared_ptr<interfaces::resource>& resource)
{
    // Checked before anything is stored, because rebuild casts the kept resource by reference,
    // which throws on another type.
    resource_of_kind<io::texture_data>(resource.get(), k_load_errors);
    const std::string path = resource->path();
    if (path == m_file_name)
        return;
    m_file_name = path;
    m_resource = resource;
    rebuild();
}

void weighted_lut::set_weight(float weight)
{
    // A NaN never equals itself, so it always rebuilds.
    if (weight == m_weight)
        return;
    m_weight = weight;
    rebuild();
}

} // namespace zvl::assets
