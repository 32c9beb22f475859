#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>

namespace zvl::interfaces {

class component;
class hand;

// Binds an entity to a tracked hand. The tracking type is 1 for a ring, 2
// for textured nails, 3 for a watch and 0 otherwise; any value is stored as
// given.
class ZVL_SDK_EXPORT hand_tracker {
public:
    virtual ~hand_tracker() = default;

    virtual void set_hand(const std::shared_ptr<hand>& tracked) = 0;
    virtual std::shared_ptr<hand> get_hand() const = 0;
    virtual std::int32_t get_type() const = 0;
    virtual void set_type(std::int32_t type) = 0;
    virtual std::shared_ptr<component> as_component() = 0;

    // No hand, tracking type 0.
    static std::shared_ptr<hand_tracker> create();
};

} // namespace zvl::interfaces
