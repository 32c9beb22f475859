#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvl::interfaces {

class image;
class parameter;

enum class blending_mode : std::int32_t {
    off = 0,
    alpha = 1,
    premul_alpha = 2,
    alpha_rgba = 3,
    screen = 4,
    add = 5,
    multiply = 6,
    min = 7,
    max = 8,
};

// The fixed-function render state of a material.
struct state {
    blending_mode blending = blending_mode::off;
    bool z_write = true;
    bool z_test = false;
    bool color_write = false;
    bool back_faces = false; // draw back faces: no culling
    bool coverage = false;   // alpha to coverage

    friend bool operator==(const state&, const state&) = default;
};

// What a mesh is drawn with: shaders, the images they sample by sampler
// name, named parameters, a render state and a topology (0 triangle list,
// 1 triangle strip, 2 line list, 3 point list; other values draw
// triangles). State, topology and new samplers reach the GPU until the
// effect is activated; parameter values and the images of existing
// samplers at any time.
class ZVL_SDK_EXPORT material {
public:
    virtual ~material() = default;

    virtual std::string get_name() const = 0;
    // The parameter must come from parameter::create; adding one twice
    // keeps it once.
    virtual void add_parameter(const std::shared_ptr<parameter>& parameter) = 0;
    virtual std::vector<std::shared_ptr<parameter>> get_parameters() const = 0;
    virtual void remove_parameter(const std::shared_ptr<parameter>& parameter) = 0;
    // The first parameter of that name, or null.
    virtual std::shared_ptr<parameter> find_parameter(const std::string& name) const = 0;
    virtual void set_geometry_topology(std::int32_t topology) = 0;
    virtual std::int32_t get_geometry_topology() const = 0;
    // A blending mode outside 0 to 8 throws std::runtime_error before the
    // activation and leaves the state as it was.
    virtual void set_state(const state& state) = 0;
    virtual state get_state() const = 0;
    // Binds the image to the sampler of that name, adding the sampler when
    // it is new; a null image leaves the sampler without a texture.
    virtual void add_image(const std::string& sampler, const std::shared_ptr<image>& image) = 0;
    // The images of all samplers in sampler order, null entries included.
    virtual std::vector<std::shared_ptr<image>> get_images() const = 0;
    // Before the activation the sampler goes away; afterwards it stays
    // without an image, so the other samplers keep their slots.
    virtual void remove_image(const std::string& sampler) = 0;
    virtual std::vector<std::string> get_samplers() const = 0;
    // The vertex and fragment shader texts the render engine holds.
    virtual std::pair<std::string, std::string> get_shader_sources() const = 0;
};

} // namespace zvl::interfaces
