#include "zvl/scene/internal/components/body_tracker.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/components/hand_tracker.hpp"

// The three tracker components only hold state; their kind, casts and
// factories sit together here.

namespace zvl::components {

interfaces::component_type face_tracker::get_component_type() const
{
    return interfaces::component_type::face_tracker;
}

std::shared_ptr<interfaces::face_tracker> face_tracker::as_face_tracker()
{
    return share_as<interfaces::face_tracker>(*this);
}

std::shared_ptr<interfaces::component> face_tracker::as_component()
{
    return share_as<interfaces::component>(*this);
}

interfaces::component_type hand_tracker::get_component_type() const
{
    return interfaces::component_type::hand_tracker;
}

std::shared_ptr<interfaces::hand_tracker> hand_tracker::as_hand_tracker()
{
    return share_as<interfaces::hand_tracker>(*this);
}

std::shared_ptr<interfaces::component> hand_tracker::as_component()
{
    return share_as<interfaces::component>(*this);
}

interfaces::component_type body_tracker::get_component_type() const
{
    return interfaces::component_type::body_tracker;
}

std::shared_ptr<interfaces::body_tracker> body_tracker::as_body_tracker()
{
    return share_as<interfaces::body_tracker>(*this);
}

std::shared_ptr<interfaces::component> body_tracker::as_component()
{
    return share_as<interfaces::component>(*this);
}

} // namespace zvl::components

std::shared_ptr<zvl::interfaces::face_tracker> zvl::interfaces::face_tracker::create()
{
    return std::make_shared<components::face_tracker>();
}

std::shared_ptr<zvl::interfaces::hand_tracker> zvl::interfaces::hand_tracker::create()
{
    return std::make_shared<components::hand_tracker>();
}

std::shared_ptr<zvl::interfaces::body_tracker> zvl::interfaces::body_tracker::create()
{
    return std::make_shared<components::body_tracker>();
}
