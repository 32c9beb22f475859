/*
 * Checks the singleton guard and the error reporting by the exact text they produce. The failing
 * call usually runs inside capture_failure, which hands back the exception's message together with
 * what was printed to stderr, so a test can compare the two. Singleton state is process-wide: an
 * object must be gone before the next test builds its own. The last test covers printf-style
 * formatting, including a null format and overlong output.
 */
#include "zvl/utils/errors.hpp"
#include "zvl/utils/scoped_singleton.hpp"

#include <gtest/gtest.h>

namespace {

struct service : zvl::scoped_singleton<service> {
    int value = 0;
};

// Expects f to throw E. A call that returns normally is recorded as a failure and yields an empty
// message, so the caller's comparisons then fail too.
template <class E, class F>
std::pair<std::string, std::string> capture_failure(F&& f)
{
    testing::internal::CaptureStderr();
    std::string what;
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        what = e.what();
    }
    return {what, testing::internal::GetCapturedStderr()};
}

TEST(scoped_singleton, instance_without_object_reports_and_throws_logic_error)
{
    auto [what, err] = capture_failure<std::logic_error>([] { service::instance(); });
    // The message embeds the line of the check inside the header, so moving that check changes the
    // expected text.
    EXPECT_EQ(what, "At libs/utils/zvl/utils/scoped_singleton:18. You are trying to use singleton which doesn't "
                    "exist.: *_instance()");
    EXPECT_EQ(err, "ZuveloSDK error: " + what + "\n");
}

TEST(scoped_singleton, second_instance_is_refused_and_first_stays)
{
    service first;
    first.value = 7;
    auto [what, err] = capture_failure<std::logic_error>([] { service second; });
    EXPECT_EQ(what, "At libs/utils/zvl/utils/scoped_singleton:32. You are trying to create the second instance of "
                    "the singleton.: *inst_ptr == nullptr");
    EXPECT_EQ(service::instance().value, 7);
}

TEST(scoped_singleton, instance_after_destruction_fails)
{
    {
        service s;
        EXPECT_TRUE(service::exists());
    }
    EXPECT_FALSE(service::exists());
    auto [what, err] = capture_failure<std::logic_error>([] { service::instance(); });
    EXPECT_NE(what.find("doesn't exist"), std::string::npos);
}

TEST(error_report, plain_report_carries_path_line_and_message)
{
    auto [what, err] = capture_failure<std::invalid_argument>(
        [] { zvl::raise<std::invalid_argument>("libs/types/zvl/types/full_image", 120, "Incorrect yuv format"); });
    EXPECT_EQ(what, "At libs/types/zvl/types/full_image:120. Incorrect yuv format");
    EXPECT_EQ(err, "ZuveloSDK error: At libs/types/zvl/types/full_image:120. Incorrect yuv format\n");
}

TEST(error_report, runtime_error_keeps_domain)
{
    auto [what, err] =
        capture_failure<zvl::runtime_error>([] { zvl::raise_runtime_error("effect_player", "libs/x", 3, "busy"); });
    EXPECT_EQ(what, "At libs/x:3. busy");
    // capture_failure keeps nothing but strings, so the error is raised again to reach its domain,
    // this time caught through the base that carries it.
    try {
        zvl::raise_runtime_error("effect_player", "libs/x", 3, "busy");
    } catch (const zvl::domain_specific_data& d) {
        EXPECT_EQ(d.domain, "effect_player");
    }
}

TEST(error_report, resource_loading_error_names_resource_without_report)
{
    testing::internal::CaptureStderr();
    zvl::resource_loading_error e("audio_decoder", "Failed to decode ogg/vorbis file", "/x/a.ogg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(e.what(), "Failed to decode ogg/vorbis file. For: /x/a.ogg");
    EXPECT_EQ(e.domain, "audio_decoder");
    EXPECT_EQ(e.resource_name, "/x/a.ogg");
    EXPECT_STREQ(zvl::resource_loading_error("d", "m", "").what(), "m. For: ");
}

TEST(format, formats_and_limits_to_buffer)
{
    EXPECT_EQ(zvl::format("%d-%s", 4, "x"), "4-x");
    EXPECT_EQ(zvl::format(nullptr), "");
    // 5000 characters come back as 4095: long output is cut, with no exception.
    std::string big(5000, 'y');
    EXPECT_EQ(zvl::format("%s", big.c_str()).size(), 4095u);
}

} // namespace
