/*
 * Turns failures inside the library into things a C host can read: an error object in the caller's
 * out-parameter and a log line under the tag and prefix of the function family. Null arguments are
 * caught by any_null before the real work, while exceptions go through
 * translate_current_exception. Both store the error before they log, so a failing log call cannot
 * lose it.
 */
#include "zvl/c_interface/internal/call_guard.hpp"

#include "zvl/c_interface/internal/handles.hpp"

#include <cstdlib>
#include <new>
#include <typeinfo>

namespace zvl::c_interface {

namespace {

// Both loggers exist from library load to process exit.
const log_tag effect_player_tag{"effect_player_wrap"};
const log_tag recognizer_tag{"recognizer_wrap"};
// Objects in one source file are initialised in order of declaration, so the tags must stay above
// the families that use them.
const family effect_player{effect_player_tag, "effect_player: "};
const family recognizer{recognizer_tag, "recorgnizer: "};

} // namespace

const family& effect_player_family() { return effect_player; }

const family& recognizer_family() { return recognizer; }

void store_error(zvl_error** error, const char* message, const char* type) noexcept
{
    if (error != nullptr)
        *error = zvl_error_create(message, type);
}

bool any_null(const family& f, const char* function, zvl_error** error,
              std::initializer_list<argument> arguments) noexcept
{
    // Only the first null in the list is reported, so the order of the arguments decides the
    // message.
    for (const argument& a : arguments) {
        if (!a.is_null)
            continue;
        try {
            std::string message = std::string(a.name) + " is NULL";
            store_error(error, message.c_str(), "invalid_argument");
            log_error(f.tag, "%s%s() %s", f.prefix, function, message.c_str());
        } catch (...) {
            // Out of memory while reporting: the call still fails.
        }
        return true;
    }
    return false;
}

void translate_current_exception(const family& f, zvl_error** error) noexcept
{
    if (error == nullptr)
        return;
    try {
        // Rethrows the exception being handled to find its type, so this must be called from
        // within a catch block; elsewhere it would end the process.
        throw;
    } catch (const std::exception& e) {
        store_error(error, e.what(), typeid(e).name());
        try {
            log_error(f.tag, "%s%s", f.prefix, e.what());
        } catch (...) {
        }
    } catch (...) {
        store_error(error, "null", "unknown");
        try {
            log_error(f.tag, "%sunknown", f.prefix);
        } catch (...) {
        }
    }
}

} // namespace zvl::c_interface

extern "C" {

zvl_error* zvl_error_create(const char* message, const char* type)
{
    try {
        return new zvl_error{message ? message : "", type ? type : ""};
    } catch (...) {
        // No exception may cross into C, so running out of memory gives null.
        return nullptr;
    }
}

const char* zvl_error_get_message(const zvl_error* error) { return error ? error->message.c_str() : ""; }

const char* zvl_error_get_type(const zvl_error* error) { return error ? error->type.c_str() : ""; }

void zvl_error_destroy(zvl_error* error) { delete error; }

void zvl_memory_free(void* memory) { std::free(memory); }

} // extern "C"
