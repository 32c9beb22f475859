#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The script engine's opaque handle types, declared exactly as its C
// interface declares them, so that headers of this library need none of the
// engine's headers.
typedef const struct OpaqueJSContextGroup* JSContextGroupRef;
typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef struct OpaqueJSString* JSStringRef;
typedef struct OpaqueJSClass* JSClassRef;
typedef const struct OpaqueJSValue* JSValueRef;
typedef struct OpaqueJSValue* JSObjectRef;

namespace zvl::js {

class context;
class object;

// The engine's own type numbering. Symbols and big integers, which native
// code never receives on purpose, are `other`.
enum class val_type : int { undefined = 0, null = 1, boolean = 2, number = 3, string = 4, object = 5, other = 6 };

// Most elements a script array may hand to native code; a longer "length" is
// refused instead of being trusted for an allocation.
inline constexpr std::size_t max_array_length = std::size_t{1} << 20;

// A script value and the context it lives in. Non-owning: it stays valid
// while the script heap reaches the value, for the native call that received
// it, or while it is protected. A null reference is the empty value, which
// failed evaluations and calls leave; it reads as undefined everywhere.
class value {
public:
    value() = default;
    value(JSContextRef ctx, JSValueRef val) noexcept : m_ctx(ctx), m_val(val) {}
    // A new script string of the text (up to its first NUL character).
    value(context& ctx, const std::string& text);

    static value null(context& ctx) noexcept;
    static value undefined(context& ctx) noexcept;
    static value boolean(context& ctx, bool b) noexcept;
    static value number(context& ctx, double d) noexcept;

    JSContextRef ctx() const noexcept { return m_ctx; }
    JSValueRef get() const noexcept { return m_val; }
    bool empty() const noexcept { return m_val == nullptr; }

    val_type type() const noexcept;
    bool is_array() const noexcept;
    bool is_function() const noexcept;

    // The language's own conversions, run without surfacing script
    // exceptions: a throwing valueOf gives NaN, truthiness never throws.
    bool to_bool() const noexcept;
    double to_number() const noexcept;
    // ToString as UTF-8, cut at the first NUL character; no value when the
    // conversion throws (symbols, a throwing toString).
    std::optional<std::string> try_to_string() const;
    // ToObject; an empty object for undefined, null and the empty value.
    object to_object() const noexcept;

    // Array-like reading. array_length logs when the value is not an array,
    // reads "length" and throws std::length_error ("vector") for a length
    // that is no number (a missing one included), a negative one or one
    // above max_array_length; values that are not objects have length 0.
    std::size_t array_length() const;
    value element(std::size_t index) const noexcept;

    // The elements 0..length-1. Elements made by getters are only valid while
    // something else keeps them reachable.
    std::vector<value> to_vector() const;
    // Own enumerable properties; logs when the value is not an object and
    // gives an empty map for undefined and null.
    std::unordered_map<std::string, value> to_map() const;
    // The same walk, handing each (name, value) to `visit` as it is read, so
    // that a property made by a getter is used before anything else runs.
    void visit_properties(const std::function<void(std::string name, const value& v)>& visit) const;

    static value make_array(context& ctx, const std::vector<value>& elements);

    // Same type, then: truthiness for booleans, float-precision equality for
    // numbers, text for strings, identity for objects and other values.
    bool operator==(const value& other) const noexcept;

    // Keeps the value alive while native code stores it; every protect needs
    // one unprotect on the same context.
    void protect() const noexcept;
    void unprotect() const noexcept;

private:
    JSContextRef m_ctx = nullptr;
    JSValueRef m_val = nullptr;
};

// Nearest float of a script number; magnitudes beyond the float range
// become infinities instead of overflowing the conversion.
float to_float(double d) noexcept;

// The text of an engine string up to its first NUL character; releases the
// string when `release` is set. A null string gives the empty text.
std::string to_std_string(JSStringRef str, bool release);

} // namespace zvl::js
