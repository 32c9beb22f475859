#pragma once

#include <cstddef>

namespace zvl {

// Planes made by make_color_plane_for_overwrite of frame size (64 KiB and
// more) come from a process-wide pool that keeps a few free planes of each
// recent size, so steady frames reuse them instead of faulting in fresh
// pages. This frees the planes kept for reuse; planes still in use are freed
// when they are released. For owners of a frame stream that ends, such as a
// player that goes.
void release_frame_buffers();

// Frame-sized planes the pool had to allocate, over the process's life.
std::size_t frame_buffer_allocations();

} // namespace zvl
