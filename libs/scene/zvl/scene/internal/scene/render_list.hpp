#pragma once

#include <zvl/interfaces/render_list.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvl {

class entity;

// One draw of a layer into a render target. Layer and target are never
// null: add_task refuses them, so the encoder can read both.
struct render_task {
    std::shared_ptr<interfaces::layer> drawn;
    std::shared_ptr<interfaces::render_target> target;
    // When set, the colour result is copied into it after the task's pass.
    std::shared_ptr<interfaces::render_target> blit_target;
    // When present, only these sub-geometries of the layer's meshes.
    std::optional<std::vector<std::string>> sub_geometries;
    // Set on the tasks an effect configuration declares; add_task leaves
    // it clear.
    std::uint64_t reserved = 0;
};

// The most commands one frame of a render list may encode. Effects draw
// tens to hundreds of meshes a frame; at about 7 microseconds of encoding
// and submission per draw this many already take half a second, so a list
// past it is refused rather than drawn.
inline constexpr std::uint64_t k_max_frame_draw_commands = 65536;

// The draw commands an entity adds to each task drawing a layer it is in:
// the sub-geometries of its mesh instance's mesh, 0 without one.
std::uint64_t shown_sub_geometries(const entity& member);

class render_list final : public interfaces::render_list, public std::enable_shared_from_this<render_list> {
public:
    explicit render_list(std::string name) : m_name(std::move(name)) {}

    void set_name(const std::string& name) override { m_name = name; }
    std::string get_name() const override { return m_name; }
    std::int32_t get_tasks_count() const override;
    std::int32_t add_task(const std::shared_ptr<interfaces::layer>& drawn,
                          const std::shared_ptr<interfaces::render_target>& target,
                          const std::optional<std::vector<std::string>>& sub_geometries) override;
    void set_task_blit_target(const std::shared_ptr<interfaces::render_target>& blit_target,
                              std::int32_t task_index) override;
    std::shared_ptr<interfaces::layer> get_task_layer(std::int32_t task_index) const override;
    std::vector<std::string> get_task_sub_geometries(std::int32_t task_index) const override;
    std::shared_ptr<interfaces::render_target> get_task_target(std::int32_t task_index) const override;
    void clear() override { m_tasks.clear(); }

    // add_task without the frame bound, for a reader that checks the list
    // once it is complete.
    std::int32_t append_task(const std::shared_ptr<interfaces::layer>& drawn,
                             const std::shared_ptr<interfaces::render_target>& target,
                             const std::optional<std::vector<std::string>>& sub_geometries);

    // Commands one frame of the list may encode: one per task (its pass and
    // copies) and one per sub-geometry of each mesh shown in the task's
    // layer, whether visible or not, as scripts change that between frames.
    std::uint64_t frame_draw_commands() const;
    // Throws std::runtime_error naming the list when frame_draw_commands()
    // passes k_max_frame_draw_commands.
    void check_frame_draw_commands() const;

    // Marks the task as declared by the effect configuration. Throws as
    // the accessors do.
    void mark_configured_task(std::int32_t task_index);

    // The tasks in drawing order, for the render engine.
    const std::vector<render_task>& tasks() const { return m_tasks; }

private:
    // The index as a position; throws std::logic_error when there is no
    // such task.
    std::size_t checked(std::int32_t task_index) const;

    std::vector<render_task> m_tasks;
    std::string m_name;
};

} // namespace zvl
