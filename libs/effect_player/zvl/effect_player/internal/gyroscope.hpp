#pragma once

namespace zvl {

// The device's rotation sensor as the player hands it to its effects. No
// sensor is read on this platform: the handle stays null.
class gyroscope {
public:
    void* handle() const noexcept { return m_handle; }

private:
    void* m_handle = nullptr;
};

} // namespace zvl
