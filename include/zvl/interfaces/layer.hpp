#pragma once

#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

// A named set of entities drawn together by a render-list task. Names need
// not be unique: tasks refer to layers by object.
class ZVL_SDK_EXPORT layer {
public:
    virtual ~layer() = default;

    virtual void set_name(const std::string& name) = 0;
    virtual std::string get_name() const = 0;
    // Tasks of an inactive layer are skipped when drawing.
    virtual void set_active(bool active) = 0;
    virtual bool is_active() const = 0;
    virtual void enable_morphing(bool enabled) = 0;
    virtual bool is_morphing_enabled() const = 0;

    // Active, morphing off, no entities.
    static std::shared_ptr<layer> create(const std::string& name);
};

} // namespace zvl::interfaces
