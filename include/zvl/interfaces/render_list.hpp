#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvl::interfaces {

class layer;
class render_target;

// The ordered draw tasks of a scene: each draws a layer into a render
// target, optionally only some sub-geometries, optionally followed by a
// copy of the result into a blit target.
class ZVL_SDK_EXPORT render_list {
public:
    virtual ~render_list() = default;

    virtual void set_name(const std::string& name) = 0;
    virtual std::string get_name() const = 0;
    virtual std::int32_t get_tasks_count() const = 0;
    // Appends a task and returns its index. Throws std::invalid_argument,
    // appending nothing, when the layer or the target is null.
    virtual std::int32_t add_task(const std::shared_ptr<layer>& drawn, const std::shared_ptr<render_target>& target,
                                  const std::optional<std::vector<std::string>>& sub_geometries) = 0;

    // The accessors below throw std::logic_error "task_index <
    // m_tasks.size()" for an index that is negative or not below the task
    // count.
    virtual void set_task_blit_target(const std::shared_ptr<render_target>& blit_target, std::int32_t task_index) = 0;
    virtual std::shared_ptr<layer> get_task_layer(std::int32_t task_index) const = 0;
    // Empty when the task draws every sub-geometry.
    virtual std::vector<std::string> get_task_sub_geometries(std::int32_t task_index) const = 0;
    virtual std::shared_ptr<render_target> get_task_target(std::int32_t task_index) const = 0;
    virtual void clear() = 0;

    static std::shared_ptr<render_list> create(const std::string& name);
};

} // namespace zvl::interfaces
