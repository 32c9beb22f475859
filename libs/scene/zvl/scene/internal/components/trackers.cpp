/*
 * Implements the create() functions of the face, hand and body tracker interfaces, each returning
 * a new component as its interface, so that callers need not include the concrete classes.
 */
#include "zvl/scene/internal/components/body_tracker.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/components/hand_tracker.hpp"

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
