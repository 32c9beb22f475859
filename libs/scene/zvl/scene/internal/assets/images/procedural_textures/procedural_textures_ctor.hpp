#pragma once

#include <zvl/interfaces/asset_types.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace zvl {

class fxr_render_engine;
class resource_context;
class video_player;

namespace assets {

class procedural_texture;

// The most camera composers one effect makes. Each holds camera-sized
// targets, a dozen programs and passes of its own; real effects have one
// or two.
inline constexpr std::size_t max_camera_composers = 16;

// The texture of the algorithm; std::runtime_error "Bad procedural texture
// algorithm type." for a value without one. `composers` is the number of
// camera composers the effect has made: another one past
// max_camera_composers throws std::runtime_error "More than 16 camera
// composers in the effect: <name>" before anything is made.
std::shared_ptr<procedural_texture> make_procedural_texture(const std::string& name, fxr_render_engine& engine,
                                                            resource_context* context, video_player& player,
                                                            interfaces::procedural_algorithm_type type,
                                                            std::size_t composers = 0);

} // namespace assets
} // namespace zvl
