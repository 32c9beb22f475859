#pragma once

#include "zvl/scene/internal/scene/frame_draws.hpp"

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
    // Pixels the list counted for the copy into the blit target when it
    // was set, given back when another replaces it.
    std::uint64_t counted_copy_pixels = 0;
};

// The most commands one frame of a render list may encode. Effects draw
// tens to hundreds of meshes a frame; at about 7 microseconds of encoding
// and submission per draw this many already take half a second, so a list
// past it is refused rather than drawn.
inline constexpr std::uint64_t k_max_frame_draw_commands = 65536;

// The most mesh instances one frame of a render list may draw: one material
// at the largest instance count (65536 instances a draw) besides a frame of
// single draws at the command bound. An instance costs a draw's vertex work
// again, so a frame of many instanced draws is refused as a frame of many
// draws is.
inline constexpr std::uint64_t k_max_frame_instances = 2 * k_max_frame_draw_commands;

// The most vertices one frame of a render list may run through the vertex
// stage: a draw's index elements (its vertices without indices) once per
// instance, summed over every draw of every task. llvmpipe took 18 to 27 ns
// a vertex for frames of a 30000-vertex model drawn at 512 instances (an
// 8-core machine under load), so a frame at the bound takes about 0.4 s,
// near the half second of the command bound. The bound admits the largest
// mesh the library ships, the face mesh of 19,434 index elements, at 863
// instances, and a quad at the largest instance count in every draw the
// instance bound admits.
inline constexpr std::uint64_t k_max_frame_vertices = std::uint64_t{1} << 24;

// The most pixels one frame of a render list may touch outside its draws:
// the attachments each pass begin clears (a multisampled one sample by
// sample), what the pass's end does (a multisampled colour resolved sample
// by sample, the mip chain of an attachment with mipmaps made again) and
// the destination of each copy into a blit target. llvmpipe
// took about 0.6 ns a pixel cleared (15 begins of 4096-pixel squares, 60
// of 2048-pixel squares of four attachments) and 0.5 ns a pixel copied
// (14 copies of 4096-pixel squares) on an 8-core machine under load, so a
// frame at the bound takes 0.15 to 0.3 s, within the vertex bound's 0.4 s.
// It admits 32 passes the size of a 3840 x 2160 output, each begun once a
// frame, or 16 of them with a cleared depth attachment too: what effects of
// tens of surface-sized passes ask for at 4K.
inline constexpr std::uint64_t k_max_frame_pixels = std::uint64_t{1} << 28;

// What an entity adds to each task drawing a layer it is in: one command per
// sub-geometry of its mesh instance's mesh, drawing the instances of the
// material set for it; nothing without a mesh instance of ours.
frame_draws shown_draws(const entity& member);

class render_list final : public interfaces::render_list, public std::enable_shared_from_this<render_list> {
public:
    explicit render_list(std::string name) : m_name(std::move(name)) {}

    void set_name(const std::string& name) override { m_name = name; }
    std::string get_name() const override { return m_name; }
    std::int32_t get_tasks_count() const override;
    // Refused, leaving the list as it was, when the list's frame would pass
    // a frame bound; the task's target is counted at its size now (see
    // frame_pixels).
    std::int32_t add_task(const std::shared_ptr<interfaces::layer>& drawn,
                          const std::shared_ptr<interfaces::render_target>& target,
                          const std::optional<std::vector<std::string>>& sub_geometries) override;
    // Refused past k_max_frame_pixels, leaving the task as it was.
    void set_task_blit_target(const std::shared_ptr<interfaces::render_target>& blit_target,
                              std::int32_t task_index) override;
    std::shared_ptr<interfaces::layer> get_task_layer(std::int32_t task_index) const override;
    std::vector<std::string> get_task_sub_geometries(std::int32_t task_index) const override;
    std::shared_ptr<interfaces::render_target> get_task_target(std::int32_t task_index) const override;
    void clear() override;

    // add_task without the frame bounds, for a reader that checks the list
    // once it is complete.
    std::int32_t append_task(const std::shared_ptr<interfaces::layer>& drawn,
                             const std::shared_ptr<interfaces::render_target>& target,
                             const std::optional<std::vector<std::string>>& sub_geometries);

    // Commands one frame of the list may encode: one per task (its pass and
    // copies) and one per sub-geometry of each mesh shown in the task's
    // layer, whether visible or not, as scripts change that between frames.
    // Kept as tasks are added and the layers' members change, never counted
    // by walking the layers.
    std::uint64_t frame_draw_commands() const { return m_draws.commands; }
    // Mesh instances those commands may draw.
    std::uint64_t frame_instances() const { return m_draws.instances; }
    // Vertices those instances may draw.
    std::uint64_t frame_vertices() const { return m_draws.vertices; }
    // Pixels its pass begins and copies may touch (see pass_pixels): the
    // begin of each task whose target differs from the one before, as
    // though every task's layer were active, and each task's copy into its
    // blit target. Each target is counted as its pass was described when
    // the task or the blit target was set, a size derived from the output
    // at the effect's size then; the encoder charges the frame again at
    // the sizes the back end draws.
    std::uint64_t frame_pixels() const { return m_pixels; }
    // Throws std::runtime_error naming the list when the frame passes
    // k_max_frame_draw_commands, k_max_frame_instances,
    // k_max_frame_vertices or k_max_frame_pixels.
    void check_frame_draw_commands() const;

    // For a layer drawn by `tasks` of the list's tasks whose members drew
    // `from` and would draw `to`: check_layer_change throws as
    // check_frame_draw_commands when that would take the frame past a
    // bound it had not passed; apply_layer_change counts the change.
    void check_layer_change(std::uint64_t tasks, const frame_draws& from, const frame_draws& to) const;
    void apply_layer_change(std::uint64_t tasks, const frame_draws& from, const frame_draws& to) noexcept;

    // Marks the task as declared by the effect configuration. Throws as
    // the accessors do.
    void mark_configured_task(std::int32_t task_index);

    // The tasks in drawing order, for the render engine.
    const std::vector<render_task>& tasks() const { return m_tasks; }

private:
    // The index as a position; throws std::logic_error when there is no
    // such task.
    std::size_t checked(std::int32_t task_index) const;
    // Pixels a begin of the target's pass counts when a task drawing into
    // it comes next.
    std::uint64_t next_begin_pixels(const std::shared_ptr<interfaces::render_target>& target) const;
    std::int32_t push_task(const std::shared_ptr<interfaces::layer>& drawn,
                           const std::shared_ptr<interfaces::render_target>& target,
                           const std::optional<std::vector<std::string>>& sub_geometries, std::uint64_t begin_pixels);

    std::vector<render_task> m_tasks;
    frame_draws m_draws;
    std::uint64_t m_pixels = 0;
    std::string m_name;
};

} // namespace zvl
