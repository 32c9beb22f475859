#pragma once

#include <zvl/interfaces/scene.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

class fxr_render_engine;
class parameters_block;

// What the configuration reader writes into a scene beyond its public
// interface: the render engine that receives the declared parameter
// lists, the scene's named parameter blocks and the action-unit binding
// (the "zvl_AU" list handle, -1 for none, and per slot the action-unit
// number that feeds it, -1 for none).
class configurable_scene : public interfaces::scene {
public:
    virtual fxr_render_engine& get_render_engine() = 0;
    virtual std::unordered_map<std::string, std::shared_ptr<parameters_block>>& parameter_blocks() = 0;
    virtual std::int32_t& action_units_params() = 0;
    virtual std::vector<std::int32_t>& action_units_mapping() = 0;
};

} // namespace zvl
