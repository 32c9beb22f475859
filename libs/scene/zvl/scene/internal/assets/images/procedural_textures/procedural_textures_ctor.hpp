#pragma once

#include <zvl/interfaces/asset_types.hpp>

#include <memory>
#include <string>

namespace zvl {

class fxr_render_engine;
class resource_context;
class video_player;

namespace assets {

class procedural_texture;

// The texture of the algorithm; std::runtime_error "Bad procedural texture
// algorithm type." for a value without one.
std::shared_ptr<procedural_texture> make_procedural_texture(const std::string& name, fxr_render_engine& engine,
                                                            resource_context* context, video_player& player,
                                                            interfaces::procedural_algorithm_type type);

} // namespace assets
} // namespace zvl
