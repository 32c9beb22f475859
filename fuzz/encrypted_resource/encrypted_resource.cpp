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
#include <zvl/test_support/resource_files.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/internal/resources/decryption_key.hpp>
#include <zvl/utils/internal/resources/encrypted_resource.hpp>
#include <zvl/utils/internal/resources/resource_io.hpp>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Inflating is not bounded by the library (the key's holder writes the
// models); a sealed plaintext is kept small so that one run stays fast.
constexpr std::size_t max_plaintext = 16 * 1024;

constexpr zvl::decryption_key test_key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                          0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                          0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

struct setting {
    setting()
    {
        if (sodium_init() < 0) {
            std::fprintf(stderr, "libsodium cannot be initialised\n");
            std::abort();
        }
        zvl::set_resources_decryption_key(test_key);
    }

    zvl::test::temp_folder folder;
    const std::string file = (folder.path() / "model.tflite.bbin").string();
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
        file = zvl::test::make_bbin({data + 1, std::min(size - 1, max_plaintext)}, test_key,
                                    static_cast<zvl::test::bbin_fault>((mode >> 1) & 3));
    zvl::test::write_file(s.file, file);
    zvl::encrypted_resource resource(std::make_shared<zvl::file_resource>(s.file));
    try {
        resource.read_all();
    } catch (const std::runtime_error&) {
        // "Zuvelo error 12" or "13", or a stream that does not inflate.
    }
    return 0;
}
