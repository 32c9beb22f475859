/*
 * Tests how a URL text is split into fields and written back, which ports are refused, and how
 * paths are normalised and joined. Most checks are tables: a row holds an input and its expected
 * result, and one test body runs over the rows. The written form is compared separately from the
 * fields, because parsing may change case or drop parts, so it need not equal the input.
 */
#include "zvl/utils/url.hpp"

#include <gtest/gtest.h>

namespace {

using zvl::Url;

struct parse_case {
    const char* text;
    const char* scheme;
    const char* user_info;
    const char* host;
    int port;
    const char* drive;
    const char* path;
    const char* written;
};

// Lets the test framework print the URL text of a failing row instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const parse_case& c) { return out << '"' << c.text << '"'; }

class url_parse : public ::testing::TestWithParam<parse_case> {};

TEST_P(url_parse, splits_fields_and_writes_back)
{
    const parse_case& c = GetParam();
    Url url(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.user_info, c.user_info);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.drive, c.drive);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.to_string(), c.written);
    // Holds even for the row with "?q#f": the parser leaves that part in the path and sets neither
    // flag.
    EXPECT_FALSE(url.has_params);
    EXPECT_FALSE(url.has_query);
    EXPECT_TRUE(url.params.empty() && url.query.empty() && url.fragment.empty());
}

// Scheme and host become lower case, user info keeps its case, and a drive letter is lowered in
// its field but not in the path. Digits alone after a colon don't make "cam" a scheme, though
// "rtsp" is taken as one, and "res:12a" splits because of the letter. A port is read up to the
// first other character, so "21x" gives 21. An absent port is 0 and isn't written.
INSTANTIATE_TEST_SUITE_P(
    table, url_parse,
    ::testing::Values(
        //         text                     scheme  user  host    port drive  path              written
        parse_case{"file:///a/b.png", "file", "", "", 0, "", "/a/b.png", "file:///a/b.png"},
        parse_case{"FILE:///X", "file", "", "", 0, "", "/X", "file:///X"},
        parse_case{"file:///C:/dir/x", "file", "", "", 0, "c", "C:/dir/x", "file:///C:/dir/x"},
        parse_case{"files:///d:/y", "files", "", "", 0, "d", "d:/y", "files:d:/y"},
        parse_case{"c:/dir/x", "", "", "", 0, "c", "c:/dir/x", "c:/dir/x"},
        parse_case{"c:\\dir\\x", "c", "", "", 0, "", "\\dir\\x", "c:\\dir\\x"},
        parse_case{"shaders/a.frag", "", "", "", 0, "", "shaders/a.frag", "shaders/a.frag"},
        parse_case{"/abs/x", "", "", "", 0, "", "/abs/x", "/abs/x"},
        parse_case{"rtsp:554", "rtsp", "", "", 0, "", "554", "rtsp://554"},
        parse_case{"cam:554", "", "", "", 0, "", "cam:554", "cam:554"},
        parse_case{"localhost:8080", "", "", "", 0, "", "localhost:8080", "localhost:8080"},
        parse_case{"res:12a", "res", "", "", 0, "", "12a", "res:12a"},
        parse_case{"ftp://U@HOST:21/p?q#f", "ftp", "U", "host", 21, "", "/p?q#f", "ftp://U@host:21/p?q#f"},
        parse_case{"ftp://h:21x/a", "ftp", "", "h", 21, "", "/a", "ftp://h:21/a"},
        parse_case{"ftp://h:/x", "ftp", "", "h", 0, "", "/x", "ftp://h/x"},
        parse_case{"http://Example.COM", "http", "", "example.com", 0, "", "", "http://example.com/"},
        parse_case{"file:///", "file", "", "", 0, "", "/", "file:///"},
        parse_case{"file://", "file", "", "", 0, "", "", "file:///"}, parse_case{":x", "", "", "", 0, "", "x", "x"},
        parse_case{"mem:x", "mem", "", "", 0, "", "x", "mem:x"}, parse_case{"", "", "", "", 0, "", "", ""}));

struct port_case {
    const char* text;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const port_case& c) { return out << '"' << c.text << '"'; }

class url_port_error : public ::testing::TestWithParam<port_case> {};

TEST_P(url_port_error, raises_parse_exception)
{
    try {
        Url url(GetParam().text);
        // Parsing happens in the constructor, so reaching the next line means that the bad port
        // was accepted.
        FAIL() << "parsed " << url.to_string();
    } catch (const Url::UrlParseException& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// Each kind of bad port has its own message: 70000 fits an int but exceeds the port range, while
// 99999999999 doesn't fit an int at all.
INSTANTIATE_TEST_SUITE_P(table, url_port_error,
                         ::testing::Values(port_case{"ftp://h:70000/x", "Port too high: 70000"},
                                           port_case{"ftp://h:-1/x", "Port negative: -1"},
                                           port_case{"ftp://h:abc/x", "Port not a number: abc"},
                                           port_case{"ftp://h:99999999999/x",
                                                     "Port out of integer range: 99999999999"}));

// Handlers for std::runtime_error therefore don't catch it.
TEST(url, parse_exception_is_a_logic_error) { EXPECT_THROW(Url("http://h:abc"), std::logic_error); }

TEST(url, normalize_path_table)
{
    // A ".." with nothing left to cancel is dropped: in "a/../../b" the first removes "a", the
    // second does nothing, and "b" remains. A path that ends up empty becomes "/", and a trailing
    // ".." leaves a slash, so "a/b/.." gives "a/".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b/../c", "/a/c"}, {"a//b", "a/b"}, {"/a/b/", "/a/b/"}, {"a/b/..", "a/"},
        {"a/..", "/"},           {".", "/"},      {"../x", "x"},      {"", "/"},
        {"/../a", "/a"},         {"/..", "/"},    {"a/../../b", "b"}, {"/x/y/../../..", "/"},
    };
    for (const auto& [input, expected] : cases) {
        Url url;
        // Set directly, so the parser has no part in the result.
        url.path = input;
        EXPECT_EQ(url.normalize_path().path, expected) << input;
    }
}

TEST(url, join_path_table)
{
    // Where both sides have a slash at the joint, one is removed: "x//" and "//y" keep three of
    // four. Where neither has one, it is added. An empty side gives the other unchanged.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"file:///", "a", "file:///a"}, {"x/", "/y", "x/y"}, {"", "b", "b"},  {"a", "", "a"},
        {"x//", "//y", "x///y"},        {"a", "b", "a/b"},   {"/", "/", "/"},
    };
    for (const auto& [first, second, expected] : cases)
        EXPECT_EQ(zvl::join_path(first, second), expected) << first << " + " << second;
}

// The base supplies the scheme and the front of the path: "/res" and "shaders/a.frag" become
// "/res/shaders/a.frag".
TEST(url, url_join_makes_relative_path_absolute_under_base)
{
    Url joined = zvl::url_join(Url("file:///"), Url("a/b"));
    EXPECT_EQ(joined.scheme, "file");
    EXPECT_EQ(joined.path, "/a/b");
    EXPECT_EQ(zvl::url_join(Url("file:///res"), Url("shaders/a.frag")).to_string(), "file:///res/shaders/a.frag");
}

} // namespace
