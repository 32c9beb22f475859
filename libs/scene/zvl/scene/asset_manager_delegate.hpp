#pragma once

#include <cstdint>
#include <utility>

namespace zvl {

// What the asset manager asks of the effect that owns it.
class asset_manager_delegate {
public:
    virtual ~asset_manager_delegate() = default;

    // Width and height of the current surface; (0, 0) while there is no
    // scene.
    virtual std::pair<std::uint32_t, std::uint32_t> get_surface_size() = 0;
};

} // namespace zvl
