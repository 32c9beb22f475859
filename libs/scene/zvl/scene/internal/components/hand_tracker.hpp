/*
 * Holds the hand assigned to a hand tracker component and a numeric type, both stored as given and
 * handed back unchanged.
 */
#pragma once

#include "zvl/scene/internal/components/component_of.hpp"

#include <zvl/interfaces/hand_tracker.hpp>

namespace zvl::components {

class hand_tracker final
    : public component_of<hand_tracker, interfaces::hand_tracker, interfaces::component_type::hand_tracker> {
public:
    // Needs the component to be owned by a shared_ptr already, since the result shares that
    // ownership.
    std::shared_ptr<interfaces::hand_tracker> as_hand_tracker() override { return as_kind(); }

    void set_hand(const std::shared_ptr<interfaces::hand>& tracked) override { m_hand = tracked; }
    std::shared_ptr<interfaces::hand> get_hand() const override { return m_hand; }
    std::int32_t get_type() const override { return m_type; }
    void set_type(std::int32_t type) override { m_type = type; }

private:
    // Null until set_hand() is called; shared, so the hand lives at least as long as it is
    // assigned here.
    std::shared_ptr<interfaces::hand> m_hand;
    std::int32_t m_type = 0;
};

} // namespace zvl::components
