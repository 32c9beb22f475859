// The bytes as an encrypted ".bbin" model, read whole through the encrypted
// resource as the resource manager opens one in place of a missing
// ".tflite". The key is a fixed test key, set as the library's tests set it.
//
// The first byte chooses what the rest is:
//  - even: the ".bbin" file itself (the seeds are files sealed under the
//    test key, so mutations reach the header, chunk and tag checks);
//  - odd: the plaintext of the stream, a zlib stream of the model, sealed
//    here under the test key in chunks of 4096 bytes, so that mutations
//    reach the inflate and the chunk ends; bits 1 and 2 choose the last
//    chunk's tag (FINAL as written, FINAL on the first chunk, no FINAL, or
//    FINAL on a full last chunk without an empty one after it).
#include <zvl/utils/errors.hpp>
#include <zvl/utils/internal/resources/decryption_key.hpp>
#include <zvl/utils/internal/resources/encrypted_resource.hpp>
#include <zvl/utils/internal/resources/resource_io.hpp>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

// Inflating is not bounded by the library (the key's holder writes the
// models); a sealed plaintext is kept small so that one run stays fast.
constexpr std::size_t max_plaintext = 16 * 1024;

constexpr zvl::decryption_key test_key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                          0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                          0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

enum class last_tag { as_written, final_first, no_final, final_on_full_chunk };

// A secret stream of `plain` in chunks of 4096 bytes under the test key,
// the last one (an empty one when the size is a multiple of 4096) FINAL.
bytes seal(const std::uint8_t* plain, std::size_t size, last_tag fault)
{
    crypto_secretstream_xchacha20poly1305_state state;
    bytes out(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
    crypto_secretstream_xchacha20poly1305_init_push(&state, out.data(), test_key.data());
    constexpr std::size_t chunk = zvl::encrypted_resource::plain_chunk_size;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t n = std::min(chunk, size - offset);
        bool last = size - offset < chunk;
        if (fault == last_tag::final_on_full_chunk && size - offset == chunk)
            last = true;
        unsigned char tag = last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
        if (fault == last_tag::final_first && offset == 0)
            tag = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        if (fault == last_tag::no_final && last)
            tag = 0;
        const std::size_t at = out.size();
        out.resize(at + n + crypto_secretstream_xchacha20poly1305_ABYTES);
        unsigned long long written = 0;
        crypto_secretstream_xchacha20poly1305_push(&state, out.data() + at, &written, plain + offset, n, nullptr, 0,
                                                   tag);
        out.resize(at + written);
        offset += n;
        if (last)
            break;
    }
    return out;
}

struct setting {
    setting()
    {
        if (sodium_init() < 0) {
            std::fprintf(stderr, "libsodium cannot be initialised\n");
            std::abort();
        }
        zvl::set_resources_decryption_key(test_key);
        std::string pattern = (fs::temp_directory_path() / "zvl_fuzz_bbin_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = pattern;
        file = (folder / "model.tflite.bbin").string();
    }

    ~setting()
    {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    fs::path folder;
    std::string file;
};

setting& the_setting()
{
    static setting s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    setting& s = the_setting();
    const std::uint8_t mode = data[0];
    bytes file;
    if ((mode & 1) == 0)
        file.assign(data + 1, data + size);
    else
        file = seal(data + 1, std::min(size - 1, max_plaintext), static_cast<last_tag>((mode >> 1) & 3));
    {
        std::ofstream out(s.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", s.file.c_str());
            std::abort();
        }
    }
    zvl::encrypted_resource resource(std::make_shared<zvl::file_resource>(s.file));
    try {
        resource.read_all();
    } catch (const std::runtime_error&) {
        // "Zuvelo error 12" or "13", or a stream that does not inflate.
    }
    return 0;
}
