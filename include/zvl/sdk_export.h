#pragma once

// Marks the functions and classes that libzvl_sdk.so exports; everything
// else is built with hidden visibility.
#if defined(__GNUC__)
#define ZVL_SDK_EXPORT __attribute__((visibility("default")))
#else
#define ZVL_SDK_EXPORT
#endif
