#pragma once

// Whether this test program runs under a sanitizer, and how much slower it
// does the same work there. Time limits that catch a runaway algorithm (a
// quadratic walk takes hours, the sound one a second) scale by the factor,
// so that they still tell the two apart in the sanitizer builds.

#if defined(__SANITIZE_THREAD__)
#define ZVL_TEST_SANITIZER_SLOWDOWN 15
#elif defined(__SANITIZE_ADDRESS__)
#define ZVL_TEST_SANITIZER_SLOWDOWN 3
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVL_TEST_SANITIZER_SLOWDOWN 15
#elif __has_feature(address_sanitizer)
#define ZVL_TEST_SANITIZER_SLOWDOWN 3
#endif
#endif
#ifndef ZVL_TEST_SANITIZER_SLOWDOWN
#define ZVL_TEST_SANITIZER_SLOWDOWN 1
#endif

namespace zvl::test {

// ThreadSanitizer runs the same work five to fifteen times slower, the
// address sanitizer about two to three times.
inline constexpr int sanitizer_slowdown = ZVL_TEST_SANITIZER_SLOWDOWN;
inline constexpr bool under_sanitizer = sanitizer_slowdown > 1;

} // namespace zvl::test

#undef ZVL_TEST_SANITIZER_SLOWDOWN
