// The exported factories of the script-creatable scene objects.

#include "zvl/scene/internal/components/body_tracker.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/components/face_morphing.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/components/hand_tracker.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace {

namespace errors = zvl::scene_errors::scene_factories;

} // namespace

namespace zvl::interfaces {

// Uses the component's own maker function, as parameter::create() does, where the trackers are
// constructed directly.
std::shared_ptr<transformation_3d> transformation_3d::create() { return components::make_transformation(); }

std::shared_ptr<face_tracker> face_tracker::create() { return std::make_shared<components::face_tracker>(); }

std::shared_ptr<hand_tracker> hand_tracker::create() { return std::make_shared<components::hand_tracker>(); }

std::shared_ptr<body_tracker> body_tracker::create() { return std::make_shared<components::body_tracker>(); }

// Picks the component class for the type. The type itself is not passed on to the object.
std::shared_ptr<face_morphing> face_morphing::create(morphing_type type)
{
    switch (type) {
    case morphing_type::beauty:
        return std::make_shared<components::beauty_morphing>();
    // Mesh and lips share one class, so at creation the two results do not differ.
    case morphing_type::mesh:
    case morphing_type::lips:
        return std::make_shared<components::face_morphing>();
    }
    // Reached only by a number outside the enumerators, which a cast can produce. raise() must not
    // return, as no value follows it.
    raise<std::runtime_error>(errors::k_source, errors::k_invalid_morph_line, errors::k_invalid_morph);
}

std::shared_ptr<mesh_instance> mesh_instance::create() { return std::make_shared<components::mesh_instance>(); }

std::shared_ptr<parameter> parameter::create(const std::string& name) { return zvl::make_parameter(name); }

// Belongs to no scene until scene::add_layer() takes it; the name is what scene::get_layer()
// compares.
std::shared_ptr<layer> layer::create(const std::string& name) { return std::make_shared<zvl::layer>(name); }

// Makes the one class that the cast in scene::set_render_list() lets through.
std::shared_ptr<render_list> render_list::create(const std::string& name)
{
    return std::make_shared<zvl::render_list>(name);
}

} // namespace zvl::interfaces
