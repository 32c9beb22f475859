#pragma once

#include "zvl/js_engine/js_binder.hpp"

namespace zvl {

// Declares the value types of the script API on the module: classes whose
// objects each own a copy of one record, constructed with `new` from one
// argument per field and read and written by property. Runs once per
// script context, before anything that returns such a record is called.
void register_value_types(js::bind::module& target);

// The registration block of one value type.
void register_vec3(js::bind::module& target);

} // namespace zvl
