/*
 * Tests that file reading refuses unsuitable input early: entries that aren't regular files, files
 * above the size limit of their purpose, and images that declare too many pixels. A table of
 * entries is run against three readers, each call on its own thread so that a blocked read shows
 * up as a result and doesn't stall the suite. Errors are compared as text after the location
 * prefix is cut off. Further tests cover the mapping from extension to purpose, reading through a
 * descriptor, and the pixel budget, which is shared state that must be put back.
 */
#include "resource_fixture.hpp"

#include "zvl/utils/file_reading.hpp"
#include "zvl/utils/internal/resources/resource_io.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zvl::test::bytes;

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// Drops the location in front of the message: "At libs/x:3. busy" becomes "busy". The text must
// contain ". ", and the path before it must not, because the first match is the one used.
std::string report_text(const std::exception& e)
{
    std::string text = e.what();
    return text.substr(text.find(". ") + 2);
}

// A file of `size` bytes that takes no disk space.
void make_sparse(const fs::path& path, std::uint64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failed ASSERT leaves just this helper, which has to return void for that; the calling test
    // goes on.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Binding is what creates the entry in the file system. Closing the descriptor doesn't remove it,
// so the path still names a socket when the readers try it.
void make_socket(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the terminating null into sun_path.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// What `read` did within a few seconds: "accepted", the error's text, or
// "hung". A read blocked on a FIFO is released by opening its other end.
std::string outcome_within(const std::function<void()>& read, const fs::path& path)
{
    // Capturing by reference is sound only because both ways out of this function wait for the
    // thread to finish first.
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            read();
        } catch (const std::exception& e) {
            return report_text(e);
        }
        return "accepted";
    });
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return done.get();
    // With O_NONBLOCK this open can't block in its turn: on a FIFO that nobody is reading it fails
    // at once. If a reader is stuck, opening and closing the write end lets it go on to end of
    // file.
    int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    // The future of std::async would block in its destructor anyway; the reader has to be released
    // before this point, or the test never ends.
    done.wait();
    return "hung";
}

// One row of the table. The label becomes part of the test's name, so it may hold only letters,
// digits and underscores. The extension in name decides which size limit applies.
struct hostile_entry {
    const char* label;
    const char* name;
    std::function<void(const fs::path&)> make;
    // Placeholder "@" stands for the entry's path.
    std::string expected;
};

std::string with_path(std::string text, const fs::path& path)
{
    // Replaces the first "@" alone; a text without one, such as "accepted", passes through
    // unchanged.
    if (size_t at = text.find('@'); at != std::string::npos)
        text.replace(at, 1, path.string());
    return text;
}

const std::string not_regular = "The file is not a regular file: @";

// Sizes sit at the edge where that matters: 16 * mib is 16777216 bytes and is accepted for a
// configuration, one byte more is refused. The 4096 * mib rows exceed 32 bits, so a size narrowed
// to 32 bits would become 0 and slip under the limit. Links are judged by their target: /dev/zero
// is refused, a regular file is accepted.
const hostile_entry hostile_entries[] = {
    {"fifo", "config.json", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, not_regular},
    {"directory", "main.js", [](const fs::path& p) { fs::create_directory(p); }, not_regular},
    {"device_by_link", "texture.png", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, not_regular},
    {"socket", "sound.wav", make_socket, not_regular},
    {"sparse_configuration", "config.json", [](const fs::path& p) { make_sparse(p, 16 * mib + 1); },
     "The file is larger than the limit of 16777216 bytes for configuration files: @"},
    {"sparse_script", "main.js", [](const fs::path& p) { make_sparse(p, 4096 * mib); },
     "The file is larger than the limit of 16777216 bytes for script files: @"},
    {"sparse_image", "texture.PNG", [](const fs::path& p) { make_sparse(p, 256 * mib + 1); },
     "The file is larger than the limit of 268435456 bytes for image files: @"},
    {"sparse_model", "model.glb", [](const fs::path& p) { make_sparse(p, 4096 * mib); },
     "The file is larger than the limit of 268435456 bytes for model files: @"},
    {"configuration_at_its_limit", "config.json", [](const fs::path& p) { make_sparse(p, 16 * mib); }, "accepted"},
    {"link_to_a_file_beside", "config.json",
     [](const fs::path& p) {
         zvl::test::write_file(p.parent_path() / "real.json", "{}");
         fs::create_symlink(p.parent_path() / "real.json", p);
     },
     "accepted"},
};

class hostile_file : public ::testing::TestWithParam<hostile_entry> {
protected:
    zvl::test::temp_folder folder;
};

// The three readers must give the same answer for an entry, so a check added to one path but not
// to another fails here. The label in the assertion tells which reader differed.
TEST_P(hostile_file, is_refused_quickly_by_every_reader_before_reading)
{
    const hostile_entry& entry = GetParam();
    const fs::path path = folder.path() / entry.name;
    entry.make(path);
    const std::string expected = with_path(entry.expected, path);
    const std::pair<const char*, std::function<void()>> readers[] = {
        {"read_checked_file", [&] { zvl::read_checked_file(path.string(), zvl::purpose_of_path(path.string())); }},
        {"file_resource::read_all", [&] { zvl::file_resource(path.string()).read_all(); }},
        {"file_resource::open_for_read", [&] { zvl::file_resource(path.string()).open_for_read(); }},
    };
    for (const auto& [reader, read] : readers) {
        // outcome_within tolerates five seconds before it calls a read hung; this tighter bound
        // also catches a refusal that comes after reading a large part of the file.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome_within(read, path), expected) << reader;
        // A refusal reads nothing, so it comes at once.
        if (expected != "accepted") {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << reader;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(entries, hostile_file, ::testing::ValuesIn(hostile_entries),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the extension of the last path component counts: "folder.png/file" is other, although its
// folder looks like an image.
TEST(file_reading, purpose_follows_the_extension_whatever_its_case)
{
    const std::pair<const char*, zvl::file_purpose> cases[] = {
        {"config.json", zvl::file_purpose::configuration},
        {"a/b/main.JS", zvl::file_purpose::script},
        {"shaders/x.frag", zvl::file_purpose::shader},
        {"t.Jpeg", zvl::file_purpose::image},
        {"t.ktx2", zvl::file_purpose::image},
        {"m.gltf", zvl::file_purpose::model},
        {"s.ogg", zvl::file_purpose::sound},
        {"f.ttf", zvl::file_purpose::font},
        {"no_extension", zvl::file_purpose::other},
        {"folder.png/file", zvl::file_purpose::other},
        {"archive.zip", zvl::file_purpose::other},
    };
    for (const auto& [path, purpose] : cases)
        EXPECT_EQ(zvl::purpose_of_path(path), purpose) << path;
    // Keeps the table in the order of the enum, so that a purpose's numeric value is also the
    // index of its row.
    for (size_t i = 0; i < zvl::file_size_limits.size(); ++i)
        EXPECT_EQ(static_cast<size_t>(zvl::file_size_limits[i].purpose), i);
}

// No path is passed to the reader here, so the error names the descriptor. The huge file is still
// held to the image limit.
TEST(file_reading, host_descriptor_of_a_device_or_a_huge_file_is_refused)
{
    zvl::test::temp_folder folder;
    make_sparse(folder.path() / "huge.png", 4096 * mib);
    zvl::test::write_file(folder.path() / "small.png", "abc");
    struct descriptor_case {
        fs::path path;
        std::string expected; // "#" stands for the descriptor
    };
    const descriptor_case cases[] = {
        {"/dev/zero", "The file is not a regular file: file descriptor #"},
        {folder.path() / "huge.png",
         "The file is larger than the limit of 268435456 bytes for image files: file descriptor #"},
        {folder.path() / "small.png", "abc"},
    };
    for (const auto& c : cases) {
        int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        // The descriptor's number is known only after the open, so the "#" is filled in here and
        // not in the table.
        std::string expected = c.expected;
        if (size_t at = expected.find('#'); at != std::string::npos)
            expected.replace(at, 1, std::to_string(fd));
        std::string outcome;
        try {
            bytes data = zvl::resource_manager::read_file_by_descriptor(fd);
            // On success the outcome is the content itself, so "abc" proves that the bytes arrived
            // and not merely that nothing was thrown.
            outcome.assign(data.begin(), data.end());
        } catch (const std::runtime_error& e) {
            outcome = report_text(e);
        }
        EXPECT_EQ(outcome, expected) << c.path;
        ::close(fd);
    }
}

// The budget of 67108864 pixels is 8192 * 8192, and 16384 * 4096 gives the same product, so both
// are accepted exactly at the limit; 8193 * 8192 is 67117056 and fails. Two sides of 2^40 multiply
// to 2^80, which wraps to 0 in 64 bits, so a plain product would let them pass. A 0x0 image has no
// pixels whatever its layer count.
TEST(file_reading, image_extent_is_held_to_the_side_and_the_pixel_budget)
{
    struct extent_case {
        std::uint64_t width, height, max_side;
        std::string expected;
        std::uint64_t layers = 1;
    };
    const std::uint64_t huge = std::uint64_t{1} << 40;
    const extent_case cases[] = {
        {8192, 8192, 16384, "accepted"},
        {16384, 4096, 16384, "accepted"},
        {8193, 8192, 16384, "The image declares 8193x8192 pixels, beyond the budget of 67108864 pixels: x.png"},
        {16384, 16384, 16384, "The image declares 16384x16384 pixels, beyond the budget of 67108864 pixels: x.png"},
        {16385, 1, 16384, "The image declares 16385x1 pixels, beyond the largest texture side of 16384: x.png"},
        {1, 4097, 4096, "The image declares 1x4097 pixels, beyond the largest texture side of 4096: x.png"},
        // Sides whose product overflows 64 bits.
        {huge, huge, UINT64_MAX,
         "The image declares 1099511627776x1099511627776 pixels, beyond the budget of 67108864 pixels: x.png"},
        // Layers, faces and slices count together: four 4096^2 layers are
        // one 8192^2 image, a fifth passes it.
        {4096, 4096, 16384, "accepted", 4},
        {4096, 4096, 16384,
         "The image declares 5 layers of 4096x4096 pixels, beyond the budget of 67108864 pixels: x.png", 5},
        {1, 1, 16384,
         "The image declares 18446744073709551615 layers of 1x1 pixels, beyond the budget of 67108864 pixels: x.png",
         UINT64_MAX},
        {0, 0, 16384, "accepted", UINT64_MAX},
    };
    // The table relies on the default budget, so a value left behind by another test is caught
    // before the cases run.
    ASSERT_EQ(zvl::image_pixel_budget(), zvl::default_image_pixel_budget);
    for (const auto& c : cases) {
        std::string outcome = "accepted";
        try {
            zvl::check_image_extent(c.width, c.height, c.max_side, "x.png", c.layers);
        } catch (const std::runtime_error& e) {
            outcome = report_text(e);
        }
        EXPECT_EQ(outcome, c.expected) << c.width << "x" << c.height << "x" << c.layers;
    }
    // The budget is inclusive: 11 * 10 = 110 is refused, 10 * 10 = 100 is allowed. The setting
    // outlives this test, hence the reset to the default below.
    zvl::set_image_pixel_budget(100);
    EXPECT_THROW(zvl::check_image_extent(11, 10, 16384, "x.png"), std::runtime_error);
    EXPECT_NO_THROW(zvl::check_image_extent(10, 10, 16384, "x.png"));
    zvl::set_image_pixel_budget(zvl::default_image_pixel_budget);
}

} // namespace
