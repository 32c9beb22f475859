#include "zvl/utils/internal/zlib/zlib_decompressor.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/internal/utils_errors.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace zvl {

zlib_base::zlib_base()
{
    // The installed library checks its own version against the one named
    // here, so name that one rather than the headers'.
    if (inflateInit_(&m_stream, zlibVersion(), static_cast<int>(sizeof(z_stream))) != Z_OK)
        raise<std::runtime_error>(utils_errors::zlib_unit, utils_errors::zlib_init_line, utils_errors::zlib_init);
}

zlib_base::~zlib_base() { inflateEnd(&m_stream); }

bool zlib_decompressor::decompress_into(const std::uint8_t* input, size_t input_size, std::uint8_t* output,
                                        size_t* output_size)
{
    if (input == nullptr || input_size == 0 || output == nullptr || output_size == nullptr || *output_size == 0)
        return false;
    // zlib counts in 32 bits; larger buffers are not asked of it.
    if (input_size > UINT_MAX || *output_size > UINT_MAX)
        return false;
    inflateReset(&m_stream);
    m_stream.next_in = const_cast<Bytef*>(input);
    m_stream.avail_in = static_cast<uInt>(input_size);
    m_stream.next_out = output;
    m_stream.avail_out = static_cast<uInt>(*output_size);
    int result = inflate(&m_stream, Z_FINISH);
    *output_size = m_stream.total_out;
    return result == Z_STREAM_END;
}

bool zlib_decompressor::decompress(const std::uint8_t* input, size_t input_size, std::vector<std::uint8_t>& output)
{
    m_passes = 0;
    output.clear();
    if (input == nullptr || input_size == 0 || input_size > UINT_MAX)
        return false;

    // Models inflate to a few times their compressed size; reserving that
    // keeps the doubling windows from copying the output each time.
    if (input_size <= SIZE_MAX / 4)
        output.reserve(std::max(initial_window, input_size * 4));
    output.resize(initial_window);
    inflateReset(&m_stream);
    m_stream.next_in = const_cast<Bytef*>(input);
    m_stream.avail_in = static_cast<uInt>(input_size);
    m_stream.next_out = output.data();
    m_stream.avail_out = static_cast<uInt>(initial_window);
    int result = inflate(&m_stream, Z_FINISH);
    ++m_passes;
    size_t total = m_stream.total_out;

    // Z_OK and Z_BUF_ERROR mean the window filled up or the input ran out.
    // A pass that adds nothing means the input stopped before the stream's
    // end: asking again would loop forever.
    while (result == Z_OK || result == Z_BUF_ERROR) {
        if (total == 0)
            break;
        size_t window = std::min<size_t>(total, UINT_MAX);
        output.resize(total + window);
        m_stream.next_out = output.data() + total;
        m_stream.avail_out = static_cast<uInt>(window);
        result = inflate(&m_stream, Z_FINISH);
        ++m_passes;
        size_t produced = m_stream.total_out;
        if (produced == total && result != Z_STREAM_END)
            break;
        total = produced;
    }
    output.resize(total);
    return result == Z_STREAM_END;
}

} // namespace zvl
