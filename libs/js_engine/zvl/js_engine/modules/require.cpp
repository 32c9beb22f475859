// The global function "require".

#include "zvl/js_engine/js_engine.hpp"
#include "zvl/js_engine/internal/modules/modules.hpp"
#include "zvl/utils/log.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace zvl {

namespace {

const log_tag& scripting_tag()
{
    static const log_tag tag("scripting");
    return tag;
}

// Both messages serve two strengths of failure: a wrong number of arguments or a wrong extension
// is only logged, while an argument that cannot become a string throws.
constexpr const char* wrong_argument_count = "`require` accepts 1 string argument";
constexpr const char* wrong_extension = "`require` accepts only .js modules";

// Pops the directory that resolution pushed, however loading ends.
class directory_scope {
public:
    directory_scope(js::module_state& state, bool pushed) : m_state(state), m_pushed(pushed) {}
    ~directory_scope()
    {
        if (m_pushed && !m_state.directory_stack.empty())
            m_state.directory_stack.pop_back();
    }
    directory_scope(const directory_scope&) = delete;
    directory_scope& operator=(const directory_scope&) = delete;

private:
    js::module_state& m_state;
    bool m_pushed;
};

js::value require(js::context& ctx, const js::object&, js::object&, const std::vector<js::value>& args)
{
    // Extra arguments are logged and then ignored: `require("a", "b")` still loads "a". Without
    // arguments the call logs and gives undefined, which also keeps `args[0]` below in range.
    if (args.size() != 1)
        log_error(scripting_tag(), "%s", wrong_argument_count);
    if (args.empty())
        return js::value::undefined(ctx);

    std::optional<std::string> text = args[0].try_to_string();
    if (!text)
        throw std::invalid_argument(std::string(wrong_argument_count));
    std::string name = std::move(*text);
    // Only the last suffix counts: "lib/util" becomes "lib/util.js", "util.js" stays, and
    // "util.min" has the extension ".min", so it is logged and goes on to resolution unchanged.
    std::string extension = std::filesystem::path(name).extension().string();
    if (extension.empty())
        name += ".js";
    else if (extension != ".js")
        log_error(scripting_tag(), "%s", wrong_extension);

    js::engine::resolved_module resolved = js::engine::resolve_module_path(ctx, name);
    // Built before the load, so the pushed directory stays on the stack while the module runs and
    // is popped on return and on a throw alike.
    directory_scope directory(ctx.modules(), resolved.pushed);
    js::value exports = js::load_module(ctx, resolved.path);
    return exports.empty() ? js::value::undefined(ctx) : exports;
}

} // namespace

void register_js_require(js::context& ctx) { ctx.global_object().add_function(ctx, {"require", &require}); }

} // namespace zvl
