/*
 * Writes test files to disk and builds encrypted model images in memory. The encryption runs as
 * one libsodium secret stream: a header, then chunks that each carry an authentication tag and
 * depend on the state left by the chunk before, so their order matters. The fault argument changes
 * only which tag a chunk gets and where the loop stops.
 */
#include "zvl/test_support/resource_files.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace zvl::test {

void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.good())
        throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& content)
{
    write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::vector<std::uint8_t> make_bbin(std::span<const std::uint8_t> plain, std::span<const std::uint8_t, 32> key,
                                    bbin_fault fault)
{
    static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == 32);
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    crypto_secretstream_xchacha20poly1305_state state;
    // The stream header takes the front of the output; the chunks are appended behind it.
    std::vector<std::uint8_t> out(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
    crypto_secretstream_xchacha20poly1305_init_push(&state, out.data(), key.data());
    constexpr std::size_t chunk = 4096;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t n = std::min(chunk, plain.size() - offset);
        // Strictly less, so 4096 bytes give a full chunk and then an empty final one, while 5000
        // give 4096 and 904. Empty input still yields one final chunk.
        bool last = plain.size() - offset < chunk;
        if (fault == bbin_fault::full_final_chunk && plain.size() - offset == chunk)
            last = true;
        unsigned char tag = last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
        // Only the tag changes, so the loop goes on and puts further chunks behind the final one;
        // input under 4096 bytes has none to add.
        if (fault == bbin_fault::final_early && offset == 0)
            tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        if (fault == bbin_fault::no_final && last)
            tag = 0;
        const std::size_t at = out.size();
        out.resize(at + n + crypto_secretstream_xchacha20poly1305_ABYTES);
        unsigned long long written = 0;
        // The address is taken afresh after the resize, which may have moved the buffer.
        crypto_secretstream_xchacha20poly1305_push(&state, out.data() + at, &written, plain.data() + offset, n, nullptr,
                                                   0, tag);
        out.resize(at + written);
        offset += n;
        if (last)
            break;
    }
    return out;
}

} // namespace zvl::test
