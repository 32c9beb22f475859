#pragma once

#include <cstdint>

namespace zvl::interfaces {

// Face states the scene follows every frame.
enum class trigger_type : std::int32_t {
    left_eye_status = 0,
    right_eye_status = 1,
    smile_status = 2,
    mouth_status = 3,
    brows_raised_status = 4,
    brows_shifted_status = 5,
    glasses_status = 6,
};

enum class trigger_status_type : std::int32_t { opened = 0, closed = 1, exists = 2, doesnt_exist = 3 };

} // namespace zvl::interfaces
