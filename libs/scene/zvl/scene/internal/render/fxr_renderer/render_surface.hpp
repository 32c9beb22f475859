#pragma once

namespace zvl {

// The host's Metal render surface: device, command queue and layer, in
// that order. Only the Metal back end reads it.
struct render_surface {
    void* device = nullptr;
    void* command_queue = nullptr;
    void* layer = nullptr;
};

} // namespace zvl
