#pragma once

#include "zvl/scene/internal/entity/serializable_resource.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/passes/pass_descriptor.hpp"

#include <zvl/interfaces/render_target.hpp>
#include <zvl/utils/log.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace zvl {

class fxr_render_engine;

namespace assets {

class attachment;

struct size_2d {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The three colour places before the depth place.
constexpr std::uint32_t max_color_attachments = 3;

// One render pass of the render engine and the attachments it draws into.
// Places 0 to 2 hold colour attachments in the order they were added;
// place 3 holds a fourth colour attachment or the depth attachment,
// whichever came last. The table, the counts and the pass's attachment
// lists change together. Loading thread before the activation, render
// thread afterwards.
class render_target final : public interfaces::render_target,
                            public serializable_resource,
                            public std::enable_shared_from_this<render_target>,
                            logged_object {
public:
    // Creates the pass: the extent, the scale, one sample, no attachments.
    // The base and current sizes are kept for the owner only.
    render_target(std::string name, fxr_render_engine* engine, size_2d extent, size_2d base_size, size_2d current_size,
                  float scale);
    ~render_target() override;

    std::string get_name() const override { return m_name; }
    void set_samples_count(std::int32_t count) override;
    std::int32_t get_samples_count() const override { return m_samples_count; }
    void set_extent(std::int32_t width, std::int32_t height) override;
    std::int32_t get_width() const override { return m_width; }
    std::int32_t get_height() const override { return m_height; }
    void set_scale(float scale) override;
    float get_scale() const override { return m_scale; }
    void add_attachment(const std::shared_ptr<interfaces::image>& image) override;
    void remove_attachment(const std::shared_ptr<interfaces::image>& image) override;
    std::vector<std::shared_ptr<interfaces::image>> get_attachments() const override;
    void request_read_pixel(std::int32_t x, std::int32_t y) override;

    // Re-describes an attachment of the table to the pass after it
    // changed; throws std::logic_error when its type no longer fits its
    // place. An attachment not in the table is ignored.
    void update_attachment(const std::shared_ptr<attachment>& changed);

    void set_force_load(bool value) noexcept { m_force_load = value; }
    void set_force_save(bool value) noexcept { m_force_save = value; }
    bool force_load() const noexcept { return m_force_load; }
    bool force_save() const noexcept { return m_force_save; }
    std::int64_t pass_handle() const noexcept { return m_pass_handle; }
    // The pass's storage is made when it is first drawn or read, not when
    // the effect is built: for targets that only some modes draw.
    void allocate_on_first_use();
    size_2d current_size() const noexcept { return m_current_size; }
    size_2d base_size() const noexcept { return m_base_size; }
    // The engine whose pass this is, for what reads the pass's record.
    fxr_render_engine& render_engine() const noexcept { return *m_render_engine; }

private:
    attachment_descriptor describe(const attachment& target) const;
    int place_of(const attachment* target) const;
    bool engine_built() const;
    void write_pass_geometry();

    std::array<std::shared_ptr<attachment>, 4> m_attachments;
    std::string m_name;
    float m_scale;
    std::int32_t m_width;
    std::int32_t m_height;
    size_2d m_current_size;
    size_2d m_base_size;
    std::int32_t m_samples_count = 1;
    std::uint32_t m_color_count = 0;
    std::uint32_t m_depth_count = 0;
    bool m_force_load = false;
    bool m_force_save = false;
    std::int64_t m_pass_handle = -1;
    fxr_render_engine* m_render_engine;
};

// A render target in shared ownership, for assets that build their own
// passes.
std::shared_ptr<render_target> make_render_target(const char* name, fxr_render_engine* engine, size_2d extent,
                                                  size_2d base_size, size_2d current_size, float scale);

} // namespace assets
} // namespace zvl
