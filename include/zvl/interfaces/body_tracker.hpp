#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>

namespace zvl::interfaces {

class component;

// Binds an entity to a tracked body: the tracking type (0, landmarks) and
// the index of the body among those the recognizer reports.
class ZVL_SDK_EXPORT body_tracker {
public:
    virtual ~body_tracker() = default;

    virtual std::int32_t get_tracking_type() const = 0;
    virtual void set_tracking_type(std::int32_t type) = 0;
    virtual void set_body_index(std::int32_t index) = 0;
    virtual std::int32_t get_body_index() const = 0;
    virtual std::shared_ptr<component> as_component() = 0;

    // Tracking type 0, body index 0.
    static std::shared_ptr<body_tracker> create();
};

} // namespace zvl::interfaces
