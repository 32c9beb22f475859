#pragma once

#include "zvl/scene/internal/components/component_base.hpp"

#include <zvl/interfaces/component_type.hpp>

#include <memory>

namespace zvl::components {

// The bases of a concrete component of kind K, in the order every kind
// has them: the common base, the kind's interface and the self-reference
// the casts share ownership through. The kind overrides its own cast with
// as_kind().
template <class Self, class Kind, interfaces::component_type K>
class component_of : public component_base, public Kind, public std::enable_shared_from_this<Self> {
public:
    interfaces::component_type get_component_type() const override { return K; }

    std::shared_ptr<interfaces::component> as_component() override
    {
        return std::shared_ptr<interfaces::component>(this->shared_from_this());
    }

protected:
    std::shared_ptr<Kind> as_kind() { return std::shared_ptr<Kind>(this->shared_from_this()); }
};

} // namespace zvl::components
