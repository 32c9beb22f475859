#include "resource_fixture.hpp"

#include "zvl/utils/internal/resources/resource_io.hpp"

#include <gtest/gtest.h>

namespace {

using zvl::Url;

using zvl::test::bytes;

std::string report_text(const std::exception& e)
{
    std::string text = e.what();
    return text.substr(text.rfind(". ") + 2);
}

class file_resource_test : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (folder.path() / name).string(); }

    zvl::test::temp_folder folder;
};

TEST_F(file_resource_test, write_then_read_round_trip_and_empty_file)
{
    zvl::file_resource resource(path("data.bin"));
    bytes data = zvl::test::pattern_bytes(70000);
    resource.write_all(data);
    EXPECT_FALSE(resource.is_open());
    EXPECT_EQ(resource.read_all(), data);
    EXPECT_EQ(resource.read_all(), data);
    EXPECT_FALSE(resource.is_open());

    resource.write_all({});
    EXPECT_TRUE(resource.read_all().empty());
}

TEST_F(file_resource_test, missing_file_cannot_be_opened)
{
    zvl::file_resource resource(path("missing.bin"));
    try {
        resource.read_all();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "The file cannot be opened: " + path("missing.bin"));
    }
    EXPECT_FALSE(resource.is_open());
}

TEST_F(file_resource_test, open_twice_raises_and_close_allows_reopening)
{
    zvl::test::write_file(path("a.txt"), "abc");
    zvl::file_resource resource(path("a.txt"));
    std::istream& in = resource.open_for_read();
    EXPECT_TRUE(resource.is_open());
    try {
        resource.open_for_read();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "Resource already opened");
    }
    std::string text;
    in >> text;
    EXPECT_EQ(text, "abc");
    resource.close();
    resource.close();
    EXPECT_FALSE(resource.is_open());
    EXPECT_EQ(resource.read_all(), (bytes{'a', 'b', 'c'}));
}

TEST_F(file_resource_test, reading_a_directory_raises_instead_of_returning_zeros)
{
    zvl::file_resource resource(folder.path().string());
    EXPECT_THROW(resource.read_all(), std::runtime_error);
    EXPECT_FALSE(resource.is_open());
}

TEST_F(file_resource_test, write_failure_is_reported)
{
    // /dev/full accepts the open and fails every write.
    zvl::file_resource resource("/dev/full");
    try {
        resource.write_all(zvl::test::pattern_bytes(100000));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "The file cannot be written: /dev/full");
    }
}

TEST_F(file_resource_test, file_handler_exists_for_files_and_folders_and_opens_by_path_only)
{
    zvl::test::write_file(path("x.png"), "png");
    zvl::local_file_handler handler;
    EXPECT_EQ(handler.scheme(), "file");
    EXPECT_TRUE(handler.exists(Url("file://" + path("x.png"))));
    EXPECT_TRUE(handler.exists(Url("file://" + folder.path().string())));
    EXPECT_FALSE(handler.exists(Url("file://" + path("y.png"))));
    EXPECT_FALSE(handler.exists(Url("file://" + path("x.png/inner"))));

    Url with_host;
    with_host.scheme = "file";
    with_host.host = "elsewhere";
    with_host.port = 8080;
    with_host.path = path("x.png");
    auto resource = handler.open(with_host);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->path(), path("x.png"));
    EXPECT_FALSE(resource->is_open());
    EXPECT_EQ(resource->read_all(), (bytes{'p', 'n', 'g'}));

    zvl::no_file_handler nothing;
    EXPECT_EQ(nothing.scheme(), "");
    EXPECT_FALSE(nothing.exists(Url("file://" + path("x.png"))));
    EXPECT_EQ(nothing.open(Url("file://" + path("x.png"))), nullptr);
}

} // namespace
