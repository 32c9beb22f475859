#pragma once

#include <zvl/interfaces/hand.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace zvl::assets {

// A tracked hand: a name, a mesh and the gesture of the current frame.
class hand final : public interfaces::hand {
public:
    explicit hand(std::string name = {}) : m_name(std::move(name)) {}

    std::string get_name() const override { return m_name; }
    void set_mesh(const std::shared_ptr<interfaces::mesh>& hand_mesh) override { m_mesh = hand_mesh; }
    std::shared_ptr<interfaces::mesh> get_mesh() const override { return m_mesh; }
    std::int32_t get_gesture() const override { return m_gesture; }

    // The hands updater's once a frame; scripts only read it.
    void set_gesture(std::int32_t gesture) noexcept { m_gesture = gesture; }
    // True the first time only: a mesh that cannot take the joints is
    // reported once a hand, not every frame.
    bool first_joints_warning() noexcept { return !std::exchange(m_joints_warned, true); }

private:
    std::string m_name;
    std::shared_ptr<interfaces::mesh> m_mesh;
    std::int32_t m_gesture = 0;
    bool m_joints_warned = false;
};

} // namespace zvl::assets
