#pragma once

#include "zvl/scene/internal/entity/serializable_resource.hpp"

#include <zvl/fxr/shader_text.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvl {

class fxr_render_engine;
class frame_data;
class parameters_block;

namespace assets {

class image;

// Instances one draw of a material may ask for, on every road that sets
// the count (the configuration, a glTF model's material description, a
// script); the count comes from effect content.
inline constexpr std::int32_t k_max_instance_count = 65536;

// The instances one draw of the material encodes: a count of 0 draws once.
inline std::uint64_t drawn_instances(std::int32_t instance_count)
{
    return instance_count > 1 ? static_cast<std::uint64_t>(instance_count) : 1;
}

// A pipeline of the render engine: registered once at construction, then
// kept in step with the material's samplers and parameters. Every image a
// material samples lists the material among its users until the material
// stops sampling it or is destroyed. Loading thread before the activation,
// render thread afterwards.
class material : public interfaces::material,
                 public serializable_resource,
                 logged_object,
                 public std::enable_shared_from_this<material> {
public:
    // The shader texts are the sources themselves; the base paths only
    // name them (".vert" and ".frag" are appended unless they are empty).
    material(std::string name, fxr_render_engine& engine, ::zvl::fxr::shader_text vertex_source,
             ::zvl::fxr::shader_text fragment_source, const std::string& vertex_base_path,
             const std::string& fragment_base_path, std::vector<std::string> defines);
    material(std::string name, fxr_render_engine& engine, std::string vertex_source, std::string fragment_source);
    material(const char* name, fxr_render_engine& engine, std::string vertex_source, std::string fragment_source);
    ~material() override;

    std::string get_name() const override { return m_name; }
    void add_parameter(const std::shared_ptr<interfaces::parameter>& parameter) override;
    std::vector<std::shared_ptr<interfaces::parameter>> get_parameters() const override;
    void remove_parameter(const std::shared_ptr<interfaces::parameter>& parameter) override;
    std::shared_ptr<interfaces::parameter> find_parameter(const std::string& name) const override;
    void set_geometry_topology(std::int32_t topology) override;
    std::int32_t get_geometry_topology() const override { return m_topology; }
    void set_state(const interfaces::state& state) override;
    interfaces::state get_state() const override { return m_state; }
    void add_image(const std::string& sampler, const std::shared_ptr<interfaces::image>& image) override;
    std::vector<std::shared_ptr<interfaces::image>> get_images() const override;
    void remove_image(const std::string& sampler) override;
    std::vector<std::string> get_samplers() const override;
    // The pipeline position of a sampler name, without copying the names.
    std::optional<std::uint32_t> sampler_position(std::string_view sampler) const;
    std::pair<std::string, std::string> get_shader_sources() const override;

    // Once per frame, render thread.
    virtual void update(const frame_data& frame);

    std::int64_t pipeline_handle() const noexcept { return m_pipeline_handle; }
    const std::string& vertex_path() const noexcept { return m_vertex_path; }
    const std::string& fragment_path() const noexcept { return m_fragment_path; }
    const std::vector<std::string>& defines() const noexcept { return m_defines; }
    // Between 0 and k_max_instance_count: the setters' callers check it.
    std::int32_t instance_count() const noexcept { return m_instance_count; }
    void set_instance_count(std::int32_t count) noexcept { m_instance_count = count; }
    // Set once a material description of the effect has been applied.
    bool configured() const noexcept { return m_configured; }
    void set_configured(bool configured) noexcept { m_configured = configured; }
    const std::shared_ptr<parameters_block>& parameters() const noexcept { return m_parameters; }

protected:
    fxr_render_engine& render_engine() const noexcept { return m_render_engine; }

private:
    struct sampler_entry {
        std::string name;
        std::shared_ptr<interfaces::image> image;
    };

    // Leaves the image's users unless another sampler still holds it.
    void leave(const std::shared_ptr<interfaces::image>& image);
    bool engine_built() const;

    std::shared_ptr<parameters_block> m_parameters;
    std::vector<sampler_entry> m_samplers; // position = sampler index in the pipeline
    std::int32_t m_topology = 0;
    interfaces::state m_state;
    std::string m_name;
    std::int64_t m_pipeline_handle = -1;
    fxr_render_engine& m_render_engine;
    std::string m_vertex_path;
    std::string m_fragment_path;
    std::int32_t m_instance_count = 0;
    bool m_configured = false;
    std::vector<std::string> m_defines;
};

// The image behind an interface pointer: null for null, and
// std::invalid_argument for an image the asset manager did not make.
image* asset_image_of(const std::shared_ptr<interfaces::image>& image);

} // namespace assets
} // namespace zvl
