/*
 * Checks which open file descriptors are accepted as effect content: regular files of at most 256
 * MiB that really lie in an effect folder or a registered resource folder. Table rows open a
 * descriptor inside the running fixture, and verdict turns the check's result into a short text to
 * compare. The check is a static function that gets only the descriptor and the effect's folders,
 * so the library is known to it through the fixture manager's registration. It must also leave the
 * file offset alone.
 */
#include "resource_fixture.hpp"

#include "zvl/test_support/open_descriptors.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// An effect folder, a library resource folder registered like the utility
// manager does ("file:///" first), and a file beside both.
class effect_descriptor_test : public ::testing::Test {
public:
    effect_descriptor_test()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        manager.add_resource_path("file://" + library.string());
        zvl::test::write_file(effect / "bg.png", "effect picture");
        zvl::test::write_file(library / "bg.png", "library picture");
        zvl::test::write_file(root.path() / "secret.txt", "secret");
        fs::create_directories(effect / "folder");
    }

    // "admitted", or the refusal's text after "file descriptor <n> ".
    std::string verdict(int fd)
    {
        try {
            zvl::resource_manager::check_effect_descriptor(fd, folders);
            return "admitted";
        } catch (const std::invalid_argument& e) {
            // The descriptor number changes from run to run, so it is cut off once the head has
            // matched. A text with another head is returned whole and marked, which makes the
            // comparison fail readably.
            std::string text = e.what();
            const std::string head = "file descriptor " + std::to_string(fd) + " ";
            return text.starts_with(head) ? text.substr(head.size()) : "unexpected text: " + text;
        }
    }

    zvl::test::temp_folder root;
    fs::path effect = root.path() / "effect";
    fs::path library = root.path() / "library";
    // Left non-const because some tests replace it to try other kinds of prefix.
    zvl::resource_context folders{"file://" + (root.path() / "effect").string()};
    zvl::test::log_capture logs;
    zvl::resource_manager manager;
    zvl::test::open_descriptors descriptors;
};

struct descriptor_case {
    const char* label;
    // Gets the fixture because the folders exist only while a test runs, which is also why the
    // fixture's members are public. Returns the descriptor to judge, after creating any file it
    // needs.
    std::function<int(effect_descriptor_test&)> open;
    const char* expected;
};

// Limits are inclusive: 256 MiB, or 268435456 bytes, is admitted and 257 MiB is not. The large
// files are sparse, so they have the size without filling the disk.
const descriptor_case descriptor_cases[] = {
    {"file_in_the_effect_folder", [](auto& t) { return t.descriptors.open(t.effect / "bg.png"); }, "admitted"},
    {"file_in_a_resource_folder", [](auto& t) { return t.descriptors.open(t.library / "bg.png"); }, "admitted"},
    {"file_beside_the_effect_folder", [](auto& t) { return t.descriptors.open(t.root.path() / "secret.txt"); },
     "is outside the effect's folders"},
    {"link_in_the_effect_folder_to_outside",
     [](auto& t) {
         // Opening follows the link, so the descriptor belongs to secret.txt. The verdict depends
         // on where the opened file lies, not on the path used to open it.
         fs::create_symlink(t.root.path() / "secret.txt", t.effect / "link.png");
         return t.descriptors.open(t.effect / "link.png");
     },
     "is outside the effect's folders"},
    {"folder_named_like_the_effect",
     [](auto& t) {
         // "effect_other" begins with the same characters as "effect", so a bare comparison of
         // text prefixes would admit this file.
         zvl::test::write_file(t.root.path() / "effect_other/bg.png", "neighbour");
         return t.descriptors.open(t.root.path() / "effect_other/bg.png");
     },
     "is outside the effect's folders"},
    {"directory", [](auto& t) { return t.descriptors.open(t.effect / "folder"); }, "is not a regular file"},
    {"pipe", [](auto& t) { return t.descriptors.pipe_end(); }, "is not a regular file"},
    {"sparse_file_of_257_mib",
     [](auto& t) { return t.descriptors.open_sparse(t.effect / "big.png", std::uintmax_t{257} * 1024 * 1024); },
     "is larger than 256 MiB"},
    {"sparse_file_of_exactly_256_mib",
     [](auto& t) { return t.descriptors.open_sparse(t.effect / "limit.png", std::uintmax_t{256} * 1024 * 1024); },
     "admitted"},
    {"closed_number", [](auto& t) { return zvl::test::open_descriptors::closed_number(t.effect); }, "is not open"},
    {"minus_one", [](auto&) { return -1; }, "is not open"},
};

class effect_descriptor_cases : public effect_descriptor_test, public ::testing::WithParamInterface<descriptor_case> {};

TEST_P(effect_descriptor_cases, admits_only_regular_files_of_the_effect)
{
    int fd = GetParam().open(*this);
    // A seek by 0 from the current position reads the offset without moving it. It fails for pipes
    // and closed numbers, so the comparison below is skipped for them.
    const off_t before = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    EXPECT_EQ(verdict(fd), GetParam().expected);
    if (before >= 0) {
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), before);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, effect_descriptor_cases, ::testing::ValuesIn(descriptor_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(effect_descriptor_test, offset_stays_where_the_caller_left_it)
{
    int fd = descriptors.open(effect / "bg.png");
    // A newly opened file stands at 0, where a check that rewinds would go unnoticed; 3 makes any
    // such move visible.
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    EXPECT_EQ(verdict(fd), "admitted");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
}

TEST_F(effect_descriptor_test, the_root_location_and_an_empty_prefix_admit_nothing)
{
    // The default context's empty prefix means "the text itself", not a
    // folder, and "file:///" is registered above.
    folders = zvl::resource_context{};
    EXPECT_EQ(verdict(descriptors.open(root.path() / "secret.txt")), "is outside the effect's folders");
    // Even with no effect folder in the context, files of the registered library are still
    // admitted.
    EXPECT_EQ(verdict(descriptors.open(library / "bg.png")), "admitted");
}

TEST_F(effect_descriptor_test, plain_path_prefixes_count_as_effect_folders)
{
    folders = zvl::resource_context{effect.string() + "/"};
    EXPECT_EQ(verdict(descriptors.open(effect / "bg.png")), "admitted");
    EXPECT_EQ(verdict(descriptors.open(root.path() / "secret.txt")), "is outside the effect's folders");
}

} // namespace
