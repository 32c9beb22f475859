#include "zvl/scene/internal/io/texture_file.hpp"

#include "zvl/scene/internal/assets/gpu_limits.hpp"
#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace zvl::io {

namespace {

namespace errors = scene_errors::texture_file;

// Indexed by the channel count stored in the file (1..4).
struct channel_row {
    int decoded_channels;
    interfaces::pixel_format_type format;
};
constexpr channel_row k_channels[] = {
    {0, interfaces::pixel_format_type::r8},    {1, interfaces::pixel_format_type::r8},
    {2, interfaces::pixel_format_type::rg8},   {4, interfaces::pixel_format_type::rgba8},
    {4, interfaces::pixel_format_type::rgba8},
};

[[noreturn]] void decoder_failure(int line)
{
    const char* reason = stbi_failure_reason();
    raise<std::runtime_error>(errors::k_source, line, reason != nullptr ? reason : "");
}

} // namespace

texture_data decode_texture_file(const std::vector<std::uint8_t>& bytes, std::string_view name)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        raise<std::runtime_error>(errors::k_source, errors::k_too_large_line, errors::k_too_large);
    const auto* begin = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int file_channels = 0;
    if (stbi_info_from_memory(begin, length, &width, &height, &file_channels) == 0)
        decoder_failure(errors::k_info_failed_line);
    if (file_channels < 1 || file_channels > 4)
        raise<std::runtime_error>(errors::k_source, errors::k_channel_count_line, errors::k_channel_count);
    // The header alone tells what decoding would allocate: a small file may
    // declare a huge image.
    check_image_extent(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                       static_cast<std::uint64_t>(std::max(assets::current_gpu_limits().max_texture_size, 1)), name);
    const channel_row row = k_channels[file_channels];

    int decoded_width = 0;
    int decoded_height = 0;
    int ignored = 0;
    std::uint8_t* pixels =
        stbi_load_from_memory(begin, length, &decoded_width, &decoded_height, &ignored, row.decoded_channels);
    if (pixels == nullptr)
        decoder_failure(errors::k_load_failed_line);

    texture_data result;
    result.width = decoded_width;
    result.height = decoded_height;
    result.format = row.format;
    result.pixels = pixels;
    result.owner = std::shared_ptr<std::uint8_t>(pixels, [](std::uint8_t* p) { std::free(p); });
    result.size = static_cast<std::uint64_t>(row.decoded_channels) * static_cast<std::uint64_t>(decoded_width) *
                  static_cast<std::uint64_t>(decoded_height);
    return result;
}

texture_data load_texture_file(const std::string& local_path)
{
    return decode_texture_file(scoped_singleton<resource_manager>::instance().read_resource(local_path), local_path);
}

} // namespace zvl::io
