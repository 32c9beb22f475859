// A bounded fuzz run over the KTX reader, the block decoders and the KTX
// upload: mutated containers are refused with one of the known messages or
// decode within their buffers (the sanitizer build checks the "within").

#include "compressed_blocks.hpp"
#include "fxr_gl_test.hpp"
#include "ktx_files.hpp"

#include <zvl/fxr/fxr_gl/internal/compressed_format_list.hpp>
#include <zvl/fxr/fxr_gl/internal/ktx_gl_texture.hpp>
#include <zvl/fxr/ktx/internal/ktx_reader.hpp>
#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>

namespace {

using namespace zvl;
using test::bytes;

const std::set<std::string> k_messages = {
    "Bad KTX file",
    "Big endian KTX file not supported",
    "Bad pixelWidth in KTX file",
    "Bad numberOfFaces in KTX file",
    "Unsupported KTX2 vkFormat",
    "Unsupported KTX2 supercompression scheme",
    "Cubemap array KTX unsupported",
    "3D array KTX unsupported",
    "1D array KTX unsupported",
    "Bad pixelHeight in 3D KTX file",
    "1D KTX unsupported",
    "Unsupported KTX internal format",
};

// Valid containers of each compressed kind to start the mutations from.
std::vector<bytes> seed_containers()
{
    std::mt19937_64 rng(11);
    const auto etc = test::etc_formats();
    const auto astc = test::astc_formats();
    std::vector<bytes> seeds;
    const auto ktx1 = [&](const test::compressed_format& f, std::uint32_t w, std::uint32_t h, std::uint32_t layers,
                          std::uint32_t faces) {
        test::ktx1_file file;
        file.gl_type = 0;
        file.gl_format = 0;
        file.gl_internal_format = f.internal_format;
        file.width = w;
        file.height = h;
        file.array_elements = layers;
        file.faces = faces;
        for (std::uint32_t level = 0; level < 2; ++level, w = std::max(w / 2, 1u), h = std::max(h / 2, 1u))
            file.levels.push_back(
                test::random_blocks(f, std::size_t{(w + 3) / 4} * ((h + 3) / 4) * std::max(layers, 1u) * faces, rng));
        seeds.push_back(file.build());
    };
    ktx1(etc[8], 8, 8, 0, 1);
    ktx1(etc[0], 5, 9, 3, 1);
    ktx1(etc[6], 4, 4, 0, 6);
    test::ktx2_file ktx2;
    ktx2.vk_format = 165; // ASTC 6x6
    ktx2.width = 13;
    ktx2.height = 7;
    ktx2.levels = {test::random_blocks(astc[4], 3 * 2, rng), test::random_blocks(astc[4], 2, rng)};
    seeds.push_back(ktx2.build());
    return seeds;
}

bytes mutate(bytes file, std::mt19937_64& rng)
{
    static constexpr std::uint32_t values[] = {0,   1,   2,    3,          4,          6,         13,
                                               157, 185, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps && !file.empty(); ++s) {
        switch (rng() % 5) {
        case 0:
            file[rng() % file.size()] = static_cast<std::uint8_t>(rng());
            break;
        case 1:
            if (file.size() >= 100) {
                const std::size_t offset = 12 + rng() % 22 * 4; // a header field or level entry
                test::set_u32(file, offset,
                              rng() % 2 ? values[rng() % std::size(values)] : static_cast<std::uint32_t>(rng()));
            }
            break;
        case 2:
            file.resize(rng() % (file.size() + 1));
            break;
        case 3:
            file.insert(file.end(), rng() % 64, static_cast<std::uint8_t>(rng()));
            break;
        default:
            file[rng() % file.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        }
    }
    return file;
}

// Runs every level of a container that reads through its decoder, as the
// upload would, into a buffer of exactly the decoded size.
void decode_levels(const fxr::ktx_texture_info& info)
{
    const fxr::texture_decoder decoder = fxr::get_texture_decoder(info.gl_internal_format);
    if (decoder.decode == nullptr)
        return;
    std::uint64_t w = info.pixel_width;
    std::uint64_t h = std::max<std::uint32_t>(info.pixel_height, 1);
    for (const fxr::ktx_level& level : info.levels) {
        if (w * h * decoder.bytes_per_pixel <= (std::uint64_t{1} << 24)) {
            bytes out(w * h * decoder.bytes_per_pixel);
            decoder.decode(w, h, decoder.block_bytes, decoder.bytes_per_pixel, {level.data, level.size}, out);
        } else {
            // Too big to hold: the decoder must still refuse a short buffer.
            bytes out(64);
            EXPECT_FALSE(
                decoder.decode(w, h, decoder.block_bytes, decoder.bytes_per_pixel, {level.data, level.size}, out));
        }
        w = std::max<std::uint64_t>(w / 2, 1);
        h = std::max<std::uint64_t>(h / 2, 1);
    }
}

template <class F>
void fuzz(int iterations, std::chrono::seconds budget, F&& run)
{
    const auto end = std::chrono::steady_clock::now() + budget;
    std::mt19937_64 rng(2024);
    const std::vector<bytes> seeds = seed_containers();
    int done = 0;
    for (; done < iterations && std::chrono::steady_clock::now() < end; ++done) {
        const bytes file = mutate(seeds[rng() % seeds.size()], rng);
        try {
            run(file);
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // Or the per-image pixel budget, from the header's sides and layers.
            const bool over_budget =
                message.find("The image declares ") != std::string::npos && message.ends_with(" pixels: KTX file");
            EXPECT_TRUE(k_messages.count(message) || over_budget) << message;
        }
    }
    EXPECT_GT(done, 100);
}

TEST(ktx_fuzz, mutated_containers_are_refused_with_known_messages_or_decode_within_their_levels)
{
    fuzz(20000, std::chrono::seconds(20),
         [](const bytes& file) { decode_levels(fxr::read_ktx(file.data(), file.size())); });
}

class ktx_upload_fuzz : public test::fxr_gl_test {};

TEST_F(ktx_upload_fuzz, mutated_compressed_containers_upload_decoded_or_are_refused)
{
    fxr::internal::scoped_compressed_format_list nothing_listed({});
    fuzz(400, std::chrono::seconds(20), [](const bytes& file) {
        const auto [target, name] = fxr::load_ktx_gl_texture(file.data(), file.size(), false, GL_NEAREST, GL_NEAREST,
                                                             GL_REPEAT, GL_REPEAT, GL_REPEAT);
        (void)target;
        gl::glDeleteTextures(1, &name);
    });
    // A context rejecting damaged compressed data is not an error here:
    // only the decoding path is under test.
    context().take_errors();
}

} // namespace
