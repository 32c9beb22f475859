#include "zvl/js_engine/api/value_types.hpp"

#include "zvl/interfaces/value_records.hpp"

namespace zvl {

void register_vec3(js::bind::module& target)
{
    using interfaces::vec3;

    js::bind::class_registrar<vec3>(target, "Vec3")
        .constructor<float, float, float>()
        .property("x", &vec3::x)
        .property("y", &vec3::y)
        .property("z", &vec3::z);
}

void register_value_types(js::bind::module& target)
{
    register_vec3(target);
}

} // namespace zvl
