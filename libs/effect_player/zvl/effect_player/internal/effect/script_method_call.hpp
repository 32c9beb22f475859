#pragma once

#include <string>
#include <string_view>

namespace zvl {
class log_tag;
namespace scripting {
class script_engine;
}
} // namespace zvl

namespace zvl::script_method_call {

// A dotted chain of script identifiers ("f", "effect.onTap"): the only
// method names the host may call.
bool is_method_name(std::string_view name);

// The host's parameter as the script receives it: a text wrapped in a
// matching pair of double quotes or apostrophes loses them, any other text
// is passed as it is.
std::string unquoted_parameter(const std::string& param);

// Looks the method up property by property from the global object and
// calls it, with its owner as `this`, with one string argument; answers
// the result as JSON.stringify gives it ("undefined" when that gives
// nothing). A lookup, call or stringification that throws is logged by the
// script context, a name that is not a function under `tag`; both answer
// the empty text. The name must be a method name (is_method_name).
std::string call(scripting::script_engine& engine, const std::string& method, const std::string& param,
                 const log_tag& tag);

} // namespace zvl::script_method_call
