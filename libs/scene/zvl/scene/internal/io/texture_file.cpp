/*
 * Turns the bytes of an image file into pixels of one of three formats, after checking what the
 * header declares. check_header is the common gate: decoded_texture_bytes stops behind it, while
 * decode_texture_file goes on to the admission callback and then the decoder. load_texture_file
 * puts reading the file in front of that path. Decoder errors leave as std::runtime_error through
 * decoder_failure, with a different line for the header and the decoding stage.
 */
#include "zvl/scene/internal/io/texture_file.hpp"

#include "zvl/scene/internal/assets/gpu_limits.hpp"
#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/types/image_file.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/resource_manager.hpp>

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
// RGB is decoded to four channels because no three-channel format is used here. Row 0 only keeps
// the index equal to the channel count; check_header refuses a count of 0.
constexpr channel_row k_channels[] = {
    {0, interfaces::pixel_format_type::r8},    {1, interfaces::pixel_format_type::r8},
    {2, interfaces::pixel_format_type::rg8},   {4, interfaces::pixel_format_type::rgba8},
    {4, interfaces::pixel_format_type::rgba8},
};

[[noreturn]] void decoder_failure(int line, const image_file_error& failure)
{
    raise<std::runtime_error>(errors::k_source, line, failure.what());
}

// What the header declares once it has passed the checks made before
// decoding.
struct checked_header {
    image_file_info info;
    channel_row row;

    std::uint64_t pixel_bytes() const
    {
        // Widened before multiplying, because the product can pass 32 bits: 40000 x 40000 with
        // four channels is 6400000000 bytes.
        return std::uint64_t{info.width} * info.height * static_cast<std::uint64_t>(row.decoded_channels);
    }
};

// The GPU limit is raised to at least 1 before its cast to unsigned, as a negative one would turn
// into a huge bound.
checked_header check_header(const std::vector<std::uint8_t>& bytes, std::string_view name)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        raise<std::runtime_error>(errors::k_source, errors::k_too_large_line, errors::k_too_large);
    image_file_info info;
    try {
        info = read_image_file_info(bytes);
    } catch (const image_file_error& failure) {
        decoder_failure(errors::k_info_failed_line, failure);
    }
    // Also guards the table lookup below, which has rows for 0 to 4 only.
    if (info.channels < 1 || info.channels > 4)
        raise<std::runtime_error>(errors::k_source, errors::k_channel_count_line, errors::k_channel_count);
    // The header alone tells what decoding would allocate: a small file may
    // declare a huge image.
    check_image_extent(info.width, info.height,
                       static_cast<std::uint64_t>(std::max(assets::current_gpu_limits().max_texture_size, 1)), name);
    return {info, k_channels[info.channels]};
}

} // namespace

std::uint64_t decoded_texture_bytes(const std::vector<std::uint8_t>& bytes, std::string_view name)
{
    return check_header(bytes, name).pixel_bytes();
}

texture_data decode_texture_file(const std::vector<std::uint8_t>& bytes, std::string_view name,
                                 const decode_admission& admit)
{
    const checked_header header = check_header(bytes, name);
    const channel_row row = header.row;
    // A throw from here leaves before the decoder has run. An empty function must be skipped,
    // since calling it would throw std::bad_function_call.
    if (admit)
        admit(header.pixel_bytes());

    decoded_image_file decoded;
    try {
        decoded = decode_image_file(bytes, row.decoded_channels);
    } catch (const image_file_error& failure) {
        decoder_failure(errors::k_load_failed_line, failure);
    }

    texture_data result;
    result.width = static_cast<std::int32_t>(decoded.width);
    result.height = static_cast<std::int32_t>(decoded.height);
    result.format = row.format;
    result.size = decoded.size;
    // Must come before the next line, where release() empties decoded.pixels.
    result.pixels = decoded.pixels.get();
    // If shared_ptr cannot allocate its control block, it calls the deleter before throwing, so
    // the released buffer is not leaked.
    result.owner = std::shared_ptr<std::uint8_t>(decoded.pixels.release(), [](std::uint8_t* p) { std::free(p); });
    return result;
}

texture_data load_texture_file(const std::string& local_path, const decode_admission& admit)
{
    return decode_texture_file(scoped_singleton<resource_manager>::instance().read_resource(local_path), local_path,
                               admit);
}

} // namespace zvl::io
