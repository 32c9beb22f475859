#include "zvl/scene/internal/assets/morphing.hpp"

#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/parameter.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zvl::assets {

namespace {

constexpr const char* k_library = "zvl_shaders/zvl/lib/";
constexpr const char* k_invalid_type = "invalid morph type: ";
// The mesh morph reads the tracked face through the first sampler and the
// rest positions through the second.
constexpr const char* k_uv_morph_sampler = "zvl_UVMORPH";
constexpr const char* k_static_pos_sampler = "zvl_STATICPOS";
constexpr const char* k_weight_suffix = "_weight";

// Warp meshes are drawn with depth so that the sharp copy of a triangle
// wins over its widened copies behind it. Both faces are drawn: the field
// is a flat map of offsets, and the built-in warp meshes are wound against
// the head model, so culling would drop every beauty and lips triangle.
constexpr interfaces::state k_morph_state{interfaces::blending_mode::off, true, true, true, true, false};

const char* program_of(interfaces::morphing_type type)
{
    switch (type) {
    case interfaces::morphing_type::beauty:
    case interfaces::morphing_type::lips:
        return "beauty_morph";
    case interfaces::morphing_type::mesh:
        return "mesh_morph";
    }
    throw std::invalid_argument(k_invalid_type + std::to_string(static_cast<std::int32_t>(type)));
}

std::shared_ptr<material> make_material(const std::string& name, interfaces::morphing_type type, builtin_program texts,
                                        fxr_render_engine* engine)
{
    const char* program = program_of(type);
    const std::string base = std::string(k_library) + program;
    std::vector<std::string> defines;
    if (type == interfaces::morphing_type::mesh)
        defines.push_back("MORPH_WEIGHT " + name + k_weight_suffix + ".x");
    return std::make_shared<material>(base, *engine, std::move(texts.vertex), std::move(texts.fragment), base, base,
                                      std::move(defines));
}

} // namespace

void check_morphing_type(interfaces::morphing_type type) { program_of(type); }

const char* morphing_program(interfaces::morphing_type type) { return program_of(type); }

morphing::morphing(std::string name, interfaces::morphing_type type, builtin_program texts,
                   std::shared_ptr<attachment> static_positions, fxr_render_engine* engine)
    : logged_object(name), m_material(make_material(name, type, std::move(texts), engine)), m_type(type),
      m_name(std::move(name))
{
    m_material->set_state(k_morph_state);
    if (m_type != interfaces::morphing_type::mesh)
        return;
    auto weight = make_parameter(m_name + k_weight_suffix);
    weight->set_vector4({1.0f, 0.0f, 0.0f, 0.0f});
    m_material->add_parameter(weight);
    m_material->add_image(k_uv_morph_sampler, nullptr);
    m_material->add_image(k_static_pos_sampler, std::move(static_positions));
}

morphing::~morphing() = default;

} // namespace zvl::assets
