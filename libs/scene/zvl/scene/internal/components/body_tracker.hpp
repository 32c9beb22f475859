/*
 * Stores a tracking type and a body index for a body tracker component; both are plain values kept
 * as given, with no range check.
 */
#pragma once

#include "zvl/scene/internal/components/component_of.hpp"

#include <zvl/interfaces/body_tracker.hpp>

namespace zvl::components {

class body_tracker final
    : public component_of<body_tracker, interfaces::body_tracker, interfaces::component_type::body_tracker> {
public:
    // Shares ownership with the existing owners, so the component must already be held by a
    // shared_ptr.
    std::shared_ptr<interfaces::body_tracker> as_body_tracker() override { return as_kind(); }

    std::int32_t get_tracking_type() const override { return m_tracking_type; }
    void set_tracking_type(std::int32_t type) override { m_tracking_type = type; }
    void set_body_index(std::int32_t index) override { m_body_index = index; }
    std::int32_t get_body_index() const override { return m_body_index; }

private:
    std::int32_t m_tracking_type = 0;
    std::int32_t m_body_index = 0;
};

} // namespace zvl::components
