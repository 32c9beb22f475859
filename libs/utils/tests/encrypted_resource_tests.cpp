/*
 * Checks the reading of encrypted model files, from the zlib decompressor up to the resource that
 * decrypts and unpacks a whole file. Test files are built in the opposite direction: a pattern is
 * compressed, sealed in chunks under a generated key and written to disk, sometimes with a
 * deliberate fault. The fixture sets the process-wide key before each test and clears it
 * afterwards. Expected error texts tell damaged data or a wrong key, error 12, from a misplaced
 * final chunk, error 13.
 */
#include "resource_fixture.hpp"

#include "zvl/utils/internal/resources/encrypted_resource.hpp"
#include "zvl/utils/internal/zlib/zlib_decompressor.hpp"

#include <gtest/gtest.h>

namespace {

using zvl::test::bbin_fault;
using zvl::test::bytes;

TEST(zlib_decompressor, grows_window_by_doubling)
{
    bytes model = zvl::test::pattern_bytes(40000);
    bytes compressed = zvl::test::zlib_compress(model);
    zvl::zlib_decompressor decompressor;
    bytes out;
    ASSERT_TRUE(decompressor.decompress(compressed.data(), compressed.size(), out));
    EXPECT_EQ(out, model);
    // Windows of 16384, 16384 and 32768 bytes.
    EXPECT_EQ(decompressor.last_pass_count(), 3);

    // The same object serves a second input.
    bytes small = zvl::test::pattern_bytes(10, 7);
    bytes small_compressed = zvl::test::zlib_compress(small);
    // The output still holds the 40000 bytes of the first run; the comparison below requires them
    // to be replaced, not added to.
    ASSERT_TRUE(decompressor.decompress(small_compressed.data(), small_compressed.size(), out));
    EXPECT_EQ(out, small);
}

TEST(zlib_decompressor, truncated_or_damaged_input_fails_without_looping)
{
    bytes model = zvl::test::pattern_bytes(100000);
    bytes compressed = zvl::test::zlib_compress(model);
    zvl::zlib_decompressor decompressor;
    // The lengths cut the stream inside its two-byte zlib header, right after it, early in the
    // data, halfway, and one byte short of the end, where only the closing checksum is incomplete.
    // Each must end in failure, with no more output than the model has.
    for (size_t keep : {size_t{1}, size_t{2}, size_t{10}, compressed.size() / 2, compressed.size() - 1}) {
        bytes out;
        EXPECT_FALSE(decompressor.decompress(compressed.data(), keep, out)) << keep;
        EXPECT_LE(out.size(), model.size()) << keep;
    }
    bytes damaged = compressed;
    damaged[damaged.size() / 2] ^= 0xff;
    bytes out;
    EXPECT_FALSE(decompressor.decompress(damaged.data(), damaged.size(), out));
}

TEST(zlib_decompressor, decompress_into_checks_arguments_and_reports_stream_end)
{
    bytes model = zvl::test::pattern_bytes(1000);
    bytes compressed = zvl::test::zlib_compress(model);
    zvl::zlib_decompressor decompressor;
    bytes buffer(2000);

    // The size goes in as the buffer's capacity and comes out as the number of bytes written. A
    // capacity of 0 is refused.
    size_t size = 0;
    EXPECT_FALSE(decompressor.decompress_into(compressed.data(), compressed.size(), buffer.data(), &size));
    EXPECT_EQ(size, 0u);
    size = buffer.size();
    EXPECT_FALSE(decompressor.decompress_into(nullptr, compressed.size(), buffer.data(), &size));
    EXPECT_FALSE(decompressor.decompress_into(compressed.data(), 0, buffer.data(), &size));
    EXPECT_FALSE(decompressor.decompress_into(compressed.data(), compressed.size(), nullptr, &size));
    EXPECT_FALSE(decompressor.decompress_into(compressed.data(), compressed.size(), buffer.data(), nullptr));
    // None of the refused calls above may have changed the caller's size.
    EXPECT_EQ(size, buffer.size());

    ASSERT_TRUE(decompressor.decompress_into(compressed.data(), compressed.size(), buffer.data(), &size));
    EXPECT_EQ(size, model.size());
    EXPECT_TRUE(std::equal(model.begin(), model.end(), buffer.begin()));

    // 500 bytes cannot hold the 1000 of the model. The call fails and leaves the size at the
    // capacity, instead of reporting partial output as a result.
    size = 500;
    EXPECT_FALSE(decompressor.decompress_into(compressed.data(), compressed.size(), buffer.data(), &size));
    EXPECT_EQ(size, 500u);
}

class encrypted_resource_test : public ::testing::Test {
protected:
    void SetUp() override { zvl::set_resources_decryption_key(key); }
    void TearDown() override { zvl::clear_resources_decryption_key(); }

    // Writes to the same path on every call, so a second call replaces the file behind a resource
    // returned earlier.
    std::shared_ptr<zvl::encrypted_resource> write_bbin(const bytes& file)
    {
        auto path = folder.path() / "model.tflite.bbin";
        zvl::test::write_file(path, file);
        return std::make_shared<zvl::encrypted_resource>(std::make_shared<zvl::file_resource>(path.string()));
    }

    // Returns the text after the last ". " of the error, or "no error". It also checks that a
    // failed read leaves the resource closed.
    std::string read_error(const std::shared_ptr<zvl::encrypted_resource>& resource)
    {
        try {
            resource->read_all();
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(resource->is_open());
            std::string text = e.what();
            return text.substr(text.rfind(". ") + 2);
        }
        return "no error";
    }

    zvl::test::temp_folder folder;
    zvl::decryption_key key = zvl::test::generated_key();
};

TEST_F(encrypted_resource_test, round_trip_of_model_sizes)
{
    // Compressed sizes below, at and above the chunk size, and a model that
    // needs several output windows.
    for (size_t size : {size_t{0}, size_t{1}, size_t{5000}, size_t{300000}}) {
        bytes model = zvl::test::pattern_bytes(size, static_cast<unsigned>(size));
        auto resource = write_bbin(zvl::test::make_bbin(zvl::test::zlib_compress(model), key));
        EXPECT_EQ(resource->read_all(), model) << size;
        // Every read decrypts the file again.
        EXPECT_EQ(resource->read_all(), model) << size;
        EXPECT_FALSE(resource->is_open());
    }
}

TEST_F(encrypted_resource_test, payload_of_whole_chunks_ends_with_empty_final_chunk)
{
    // A stored (level 0) zlib stream grows by a fixed overhead, so some model
    // size gives exactly two 4096-byte chunks of ciphertext payload.
    for (size_t size = 8100; size < 8192; ++size) {
        bytes model = zvl::test::pattern_bytes(size);
        bytes compressed = zvl::test::zlib_compress(model, 0);
        if (compressed.size() != 8192)
            continue;
        bytes file = zvl::test::make_bbin(compressed, key);
        // A 24-byte header, two full chunks of 4096 + 17 bytes, and a final chunk with no payload
        // that is just its 17 extra bytes: 8267 bytes in all.
        ASSERT_EQ(file.size(), 24u + 2 * 4113u + 17u);
        EXPECT_EQ(write_bbin(file)->read_all(), model);
        return;
    }
    FAIL() << "no model size gives a payload of two whole chunks";
}

// One way to spoil a file. The fault is built in while the chunks are sealed, whereas damage
// changes the finished bytes; it is null when the fault alone is enough.
struct failure_case {
    const char* name;
    size_t model_size;
    bbin_fault fault;
    // Applied to the finished file.
    void (*damage)(bytes&);
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const failure_case& c) { return out << c.name; }

class encrypted_resource_failure : public encrypted_resource_test,
                                   public ::testing::WithParamInterface<failure_case> {};

TEST_P(encrypted_resource_failure, raises_the_zuvelo_error)
{
    const failure_case& c = GetParam();
    bytes compressed = zvl::test::zlib_compress(zvl::test::pattern_bytes(c.model_size));
    // Leaves a payload of exactly one whole chunk, which this fault then marks as final. A valid
    // file of that payload would end with an additional empty chunk.
    if (c.fault == bbin_fault::full_final_chunk)
        compressed.resize(4096);
    bytes file = zvl::test::make_bbin(compressed, key, c.fault);
    if (c.damage)
        c.damage(file);
    EXPECT_EQ(read_error(write_bbin(file)), c.message);
}

// Byte 100 lies past the 24-byte header, inside the first chunk. Cutting at 24 + 4113 = 4137
// leaves a chunk that is whole, yet the file is still refused because no final chunk follows.
// Error 13 is expected when a final mark sits on a chunk that is not the last or is completely
// full.
INSTANTIATE_TEST_SUITE_P(
    table, encrypted_resource_failure,
    ::testing::Values(
        failure_case{"flipped_header_byte", 20000, bbin_fault::none, [](bytes& f) { f[3] ^= 1; }, "Zuvelo error 12"},
        failure_case{"flipped_first_chunk_byte", 20000, bbin_fault::none, [](bytes& f) { f[100] ^= 1; },
                     "Zuvelo error 12"},
        failure_case{"flipped_last_byte", 20000, bbin_fault::none, [](bytes& f) { f.back() ^= 1; }, "Zuvelo error 12"},
        failure_case{"shorter_than_header", 20000, bbin_fault::none, [](bytes& f) { f.resize(23); }, "Zuvelo error 12"},
        failure_case{"only_header", 20000, bbin_fault::none, [](bytes& f) { f.resize(24); }, "Zuvelo error 12"},
        failure_case{"cut_inside_a_chunk", 20000, bbin_fault::none, [](bytes& f) { f.resize(24 + 4113 + 50); },
                     "Zuvelo error 12"},
        failure_case{"cut_after_a_whole_chunk", 20000, bbin_fault::none, [](bytes& f) { f.resize(24 + 4113); },
                     "Zuvelo error 12"},
        failure_case{"last_chunk_not_final", 20000, bbin_fault::no_final, nullptr, "Zuvelo error 12"},
        failure_case{"final_before_the_end", 20000, bbin_fault::final_early, nullptr, "Zuvelo error 13"},
        failure_case{"full_chunk_tagged_final", 20000, bbin_fault::full_final_chunk, nullptr, "Zuvelo error 13"}));

TEST_F(encrypted_resource_test, wrong_key_gives_error_12)
{
    bytes file = zvl::test::make_bbin(zvl::test::zlib_compress(zvl::test::pattern_bytes(100)), key);
    // The file was sealed with the fixture's key, so replacing the key now makes the very first
    // check of the data fail.
    zvl::set_resources_decryption_key(zvl::test::generated_key());
    EXPECT_EQ(read_error(write_bbin(file)), "Zuvelo error 12");
}

TEST_F(encrypted_resource_test, incomplete_zlib_stream_is_an_error)
{
    bytes compressed = zvl::test::zlib_compress(zvl::test::pattern_bytes(50000));
    // The stream is shortened before it is encrypted, so every chunk is intact and the failure has
    // to come from decompression.
    compressed.resize(compressed.size() - 10);
    auto resource = write_bbin(zvl::test::make_bbin(compressed, key));
    EXPECT_THROW(resource->read_all(), std::runtime_error);
}

TEST_F(encrypted_resource_test, missing_key_and_missing_file_are_reported)
{
    auto resource = write_bbin(zvl::test::make_bbin(zvl::test::zlib_compress({1, 2, 3}), key));
    // The resource was created while a key was set. Clearing it now shows that the key is needed
    // at the time of reading.
    zvl::clear_resources_decryption_key();
    EXPECT_THROW(resource->read_all(), std::runtime_error);

    // The key is put back so that the missing file, and not a missing key, is what the next read
    // reports.
    zvl::set_resources_decryption_key(key);
    auto missing = std::make_shared<zvl::encrypted_resource>(
        std::make_shared<zvl::file_resource>((folder.path() / "none.bbin").string()));
    try {
        missing->read_all();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("The file cannot be opened: "), std::string::npos);
    }
    EXPECT_EQ(missing->path(), (folder.path() / "none.bbin").string());
}

TEST_F(encrypted_resource_test, refuses_streams_writes_and_wrapping_itself)
{
    auto resource = write_bbin(zvl::test::make_bbin(zvl::test::zlib_compress({1}), key));
    // Accepts only std::logic_error, which separates misuse of the class from the runtime errors
    // of bad data. The texts below are compared exactly, spelling included.
    auto text_of = [](auto&& call) {
        try {
            call();
        } catch (const std::logic_error& e) {
            std::string text = e.what();
            return text.substr(text.rfind(". ") + 2);
        }
        return std::string("no error");
    };
    EXPECT_EQ(text_of([&] { resource->open_for_read(); }),
              "`encrypted_resource` don't support streamed reading, use `read_all`");
    EXPECT_EQ(text_of([&] { resource->open_for_write(); }), "`encrypted_resource` do't support writing");
    EXPECT_EQ(text_of([&] { resource->write_all({1}); }), "`encrypted_resource` do't support writing");
    EXPECT_EQ(text_of([&] { zvl::encrypted_resource wrapper(resource); }),
              "`encrypted_resource` could not wrap instances of the same class");
}

TEST(decryption_key, must_be_32_bytes)
{
    // One byte short of the required length. The refused key must not be stored, which the second
    // check can show because the fixture's tests clear theirs.
    bytes short_key(31);
    EXPECT_THROW(zvl::set_resources_decryption_key(short_key), std::invalid_argument);
    EXPECT_FALSE(zvl::resources_decryption_key().has_value());
}

} // namespace
