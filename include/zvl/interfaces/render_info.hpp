#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <string>

namespace zvl::interfaces {

// Constant facts about this build; any thread.
class ZVL_SDK_EXPORT render_info {
public:
    // The version of the face-tracking engine.
    static std::int32_t get_zor_version();
    // "Linux".
    static std::string get_platform();
    // "<major>.<minor>.<patch>-g<abbreviated revision>".
    static std::string get_engine_version();
};

} // namespace zvl::interfaces
