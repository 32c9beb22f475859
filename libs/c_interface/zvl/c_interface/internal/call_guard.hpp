#pragma once

// The error convention of every zvl_ function: NULL checks of the
// arguments in parameter order, then the body inside a handler that turns
// every exception into a zvl_error, so that nothing crosses the boundary.

#include <zvl/c_api/common.h>
#include <zvl/utils/log.hpp>

#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

namespace zvl::c_interface {

// The logger and the message prefix of a family of functions.
struct family {
    const log_tag& tag;
    const char* prefix;
};

// "effect_player_wrap", "effect_player: ".
const family& effect_player_family();
// "recognizer_wrap", "recorgnizer: ".
const family& recognizer_family();

// Stores a new error when the host asked for one; never throws.
void store_error(zvl_error** error, const char* message, const char* type) noexcept;

struct argument {
    const char* name;
    bool is_null;
};

// Reports the first NULL argument ("<name> is NULL", "invalid_argument",
// logged whether or not an error is stored) and returns true when there is
// one.
bool any_null(const family& f, const char* function, zvl_error** error,
              std::initializer_list<argument> arguments) noexcept;

// Translates what the body threw: a standard exception keeps its text and
// its run-time type name, anything else becomes "null" / "unknown"; both
// are logged only when the host asked for the error.
void translate_current_exception(const family& f, zvl_error** error) noexcept;

// Runs body and returns its result, or failure when it throws.
template <class R, class Body>
R guarded(const family& f, zvl_error** error, R failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        translate_current_exception(f, error);
        return failure;
    }
}

template <class Body>
void guarded(const family& f, zvl_error** error, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        translate_current_exception(f, error);
    }
}

} // namespace zvl::c_interface
