/*
 * Calls a script function by its dotted name with one string argument and returns the result as
 * JSON text. The caller checks the name with is_method_name first; `call` does not repeat that
 * check. It then walks the name from the global object, strips one pair of quotes from the
 * parameter and invokes the function on the object that holds it. A script exception on the way
 * ends the call with an empty string.
 */
#include "zvl/effect_player/internal/effect/script_method_call.hpp"

#include <zvl/js_engine/scripting/script_engine.hpp>
#include <zvl/utils/log.hpp>

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <vector>

namespace zvl::script_method_call {

namespace {

// JSStringCreateWithUTF8CString hands over a reference the caller must release; the deleter does
// so on every return path.
struct js_string_deleter {
    void operator()(OpaqueJSString* s) const noexcept { JSStringRelease(s); }
};
using js_string = std::unique_ptr<OpaqueJSString, js_string_deleter>;

js_string make_string(const std::string& text) { return js_string(JSStringCreateWithUTF8CString(text.c_str())); }

std::vector<std::string> split_name(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "app.ui.show" gives "app", "ui" and "show"; a name without a dot gives itself as the only
    // part.
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(name.substr(start));
    return parts;
}

} // namespace

// One forward scan: the host's name may be long, and a backtracking
// pattern match recurses once per character.
bool is_method_name(std::string_view name)
{
    const auto starts_part = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    };
    const auto continues_part = [&](char c) { return starts_part(c) || (c >= '0' && c <= '9'); };
    bool at_part_start = true;
    for (char c : name) {
        if (at_part_start) {
            if (!starts_part(c))
                return false;
            at_part_start = false;
        } else if (c == '.') {
            at_part_start = true;
        } else if (!continues_part(c)) {
            return false;
        }
    }
    // Still being at a part's start means the name was empty or ended in a dot, as in "app."; both
    // are refused.
    return !at_part_start;
}

std::string unquoted_parameter(const std::string& param)
{
    // Needs two characters, so a lone quote is not taken as both ends. "'a'" becomes "a", while
    // "'a" stays unchanged.
    if (param.size() >= 2) {
        const char first = param.front();
        const char last = param.back();
        if ((first == '"' && last == '"') || (first == '\'' && last == '\''))
            return param.substr(1, param.size() - 2);
    }
    return param;
}

std::string call(scripting::script_engine& engine, const std::string& method, const std::string& param,
                 const log_tag& tag)
{
    JSContextRef ctx = engine.context.js_context();
    JSValueRef exception = nullptr;
    JSObjectRef owner = JSContextGetGlobalObject(ctx);
    JSValueRef target = owner;
    const std::vector<std::string> parts = split_name(method);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // Conversion throws for undefined or null, so a missing link in the chain ends the
            // call here.
            owner = JSValueToObject(ctx, target, &exception);
            if (js::context::check_exception(ctx, exception))
                return {};
        }
        target = JSObjectGetProperty(ctx, owner, make_string(parts[i]).get(), &exception);
        if (js::context::check_exception(ctx, exception))
            return {};
    }
    if (!JSValueIsObject(ctx, target) || !JSObjectIsFunction(ctx, JSValueToObject(ctx, target, nullptr))) {
        log_error(tag, "Could not call JS method. `%s` is not a function.", method.c_str());
        return {};
    }
    JSObjectRef function = JSValueToObject(ctx, target, nullptr);
    const js_string text = make_string(unquoted_parameter(param));
    JSValueRef argument = JSValueMakeString(ctx, text.get());
    // The getters on the way may have been stopped in a promise job.
    engine.context.settle();
    // `owner` is the object the last part was read from, so in "app.show" the function sees `app`
    // as `this`.
    JSValueRef result = JSObjectCallAsFunction(ctx, function, owner, 1, &argument, &exception);
    engine.context.settle();
    if (js::context::check_exception(ctx, exception))
        return {};
    JSStringRef json = JSValueCreateJSONString(ctx, result, 0, &exception);
    if (js::context::check_exception(ctx, exception))
        return {};
    // JSON has no form for undefined or a function, and JavaScriptCore then returns null without
    // an exception.
    if (json == nullptr)
        return "undefined";
    return js::to_std_string(json, true);
}

} // namespace zvl::script_method_call
