#pragma once

// How native values cross into scripts and back: one js_traits
// specialisation per kind of native type, each with from_js (arguments and
// assigned properties) and to_js (results). Bound methods, constructors and
// property accessors all convert through these, so a script sees the same
// rules whichever class it talks to.

#include "zvl/js_engine/js_engine.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zvl::js::bind {

// ---- type identity and registered class names ------------------------------

template <class T>
struct type_tag {
    static constexpr char id = 0;
};

// A process-unique identity of T; objects of a bound class carry the one of
// the native type they hold, and conversions check it.
template <class T>
const void* type_id_of() noexcept
{
    return &type_tag<std::remove_cv_t<T>>::id;
}

// The script class name T is registered under (a text with static storage);
// null until T's first registration in the process. Effects load on several
// threads at once, so the first registration sets it and later ones leave
// it: every registration of T uses the same name.
template <class T>
__attribute__((visibility("hidden"))) inline std::atomic<const char*> registered_name{nullptr};

template <class T>
const char* registered_name_of() noexcept
{
    return registered_name<T>.load(std::memory_order_acquire);
}

template <class T>
void record_registered_name(const char* name) noexcept
{
    const char* none = nullptr;
    registered_name<T>.compare_exchange_strong(none, name, std::memory_order_acq_rel);
}

// ---- non-template pieces (js_binder.cpp) ----------------------------------

// The failed checks of a conversion; each writes the error report to
// standard error and throws std::logic_error.
[[noreturn]] void fail_not_object();
[[noreturn]] void fail_private_null();
[[noreturn]] void fail_other_class();
[[noreturn]] void fail_not_array_object();
[[noreturn]] void fail_not_string();

// The heap shared pointer held by a bound object of the class whose native
// type is `type_id`: null for the value null; throws for anything else that
// is not such an object.
void* held_pointer(const value& v, const void* type_id);
// The same where null is refused too (a value record to copy).
void* held_value_pointer(const value& v, const void* type_id);
// The same for the receiver of a method or accessor; null fails too.
void* held_receiver(const object& self, const void* type_id);
// The private record of an object made from a native result: the shared
// pointer lives in the record itself, one allocation per object, and goes
// with the record when the engine finalises the object.
template <class T>
struct held_record final : private_record {
    explicit held_record(std::shared_ptr<T> ptr) noexcept : held(std::move(ptr)) { data = &held; }
    std::shared_ptr<T> held;
};

// The private record of an object made from a value result: the copy, its
// shared-pointer control block and the record are one allocation. The
// record holds the block through `held` (an aliasing pointer to the copy)
// and gives that up when the engine deletes the record; native code that
// took a share of the copy keeps the block alive past the object.
template <class T>
struct held_value_record final : private_record {
    explicit held_value_record(const T& record) : copy(record) {}

    static std::unique_ptr<private_record> make(const T& record)
    {
        auto block = std::make_shared<held_value_record>(record);
        held_value_record* made = block.get();
        made->held = std::shared_ptr<T>(std::move(block), &made->copy);
        made->data = &made->held;
        return std::unique_ptr<private_record>(made);
    }

    void operator delete(held_value_record* record, std::destroying_delete_t) noexcept
    {
        // The last share, if it is one, ends the block here; nothing of the
        // record is touched after.
        std::shared_ptr<T> last = std::move(record->held);
    }

    T copy;
    std::shared_ptr<T> held;
};

// A new object of the class registered under `class_name`, whose native type
// must be `type_id`, owning `record` (freed with it when this throws).
value make_held_object(context& ctx, const char* class_name, const void* type_id,
                       std::unique_ptr<private_record> record);

// ToNumber results as integers, without undefined behaviour: NaN, the
// infinities and magnitudes of 2^63 or more give 0 for 32 bits, and the low
// 32 bits of the truncated value otherwise (4294967297 gives 1); for 64 bits
// they give -2^63, whose low 32 bits are that same 0.
std::int32_t to_int32(double d) noexcept;
std::int64_t to_int64(double d) noexcept;
// ToString cut at the first NUL; a throwing conversion fails the call.
std::string string_from_js(const value& v);

// The argument at `index`, undefined past the end.
inline value arg_at(context& ctx, const std::vector<value>& args, std::size_t index) noexcept
{
    return index < args.size() ? args[index] : value::undefined(ctx);
}

// ---- the traits -----------------------------------------------------------

// Primary template: value types (plain copyable records registered as
// script classes, such as vectors and matrices), passed by value.
template <class T, class = void>
struct js_traits {
    static_assert(std::is_class_v<T> && std::is_copy_constructible_v<T>, "no script conversion for this type");

    static T from_js(const value& v)
    {
        // Null names no record to copy.
        return **static_cast<std::shared_ptr<T>*>(held_value_pointer(v, type_id_of<T>()));
    }

    static value to_js(context& ctx, const T& record)
    {
        return make_held_object(ctx, registered_name_of<T>(), type_id_of<T>(), held_value_record<T>::make(record));
    }
};

template <>
struct js_traits<bool> {
    static bool from_js(const value& v) noexcept { return v.to_bool(); }
    static value to_js(context& ctx, bool b) noexcept { return value::boolean(ctx, b); }
};

template <>
struct js_traits<float> {
    static float from_js(const value& v) noexcept { return js::to_float(v.to_number()); }
    static value to_js(context& ctx, float f) noexcept { return value::number(ctx, f); }
};

template <>
struct js_traits<double> {
    static double from_js(const value& v) noexcept { return v.to_number(); }
    static value to_js(context& ctx, double d) noexcept { return value::number(ctx, d); }
};

// Integers of up to 32 bits wrap to their width; 64-bit signed integers
// take -2^63 for a missing, NaN or out-of-range number.
template <class T>
struct js_traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static_assert(sizeof(T) <= 4 || std::is_signed_v<T>, "unsigned 64-bit integers are not converted");

    static T from_js(const value& v) noexcept
    {
        if constexpr (sizeof(T) <= 4)
            return static_cast<T>(to_int32(v.to_number()));
        else
            return static_cast<T>(to_int64(v.to_number()));
    }
    static value to_js(context& ctx, T n) noexcept { return value::number(ctx, static_cast<double>(n)); }
};

// Enumerations convert through their underlying integer; values outside the
// enumeration are not checked.
template <class E>
struct js_traits<E, std::enable_if_t<std::is_enum_v<E>>> {
    using underlying = std::underlying_type_t<E>;
    static E from_js(const value& v) noexcept { return static_cast<E>(js_traits<underlying>::from_js(v)); }
    static value to_js(context& ctx, E e) noexcept
    {
        return js_traits<underlying>::to_js(ctx, static_cast<underlying>(e));
    }
};

template <>
struct js_traits<std::string> {
    static std::string from_js(const value& v) { return string_from_js(v); }
    static value to_js(context& ctx, const std::string& s) { return value(ctx, s); }
};

// Script values pass through unchanged (callbacks, arbitrary data).
template <>
struct js_traits<value> {
    static value from_js(const value& v) noexcept { return v; }
    static value to_js(context&, const value& v) noexcept { return v; }
};

// Objects of bound classes share ownership of their native objects.
template <class T>
struct js_traits<std::shared_ptr<T>> {
    static std::shared_ptr<T> from_js(const value& v)
    {
        void* held = held_pointer(v, type_id_of<T>());
        return held != nullptr ? *static_cast<std::shared_ptr<T>*>(held) : nullptr;
    }

    // A new script object of T's registered class for every conversion,
    // whatever the native object's dynamic type; null for an empty pointer.
    static value to_js(context& ctx, std::shared_ptr<T> ptr)
    {
        if (!ptr)
            return value::null(ctx);
        return make_held_object(ctx, registered_name_of<std::remove_cv_t<T>>(), type_id_of<T>(),
                                std::make_unique<held_record<T>>(std::move(ptr)));
    }
};

template <class E>
struct js_traits<std::vector<E>> {
    // Undefined gives an empty vector; an object is read as an array, each
    // element converted as soon as it is read.
    static std::vector<E> from_js(const value& v)
    {
        val_type type = v.type();
        if (type == val_type::undefined)
            return {};
        if (type != val_type::object)
            fail_not_array_object();
        std::size_t n = v.array_length();
        std::vector<E> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(js_traits<E>::from_js(v.element(i)));
        return out;
    }

    // Elements go into the array as they are made, so that the collector
    // always reaches every one of them.
    static value to_js(context& ctx, const std::vector<E>& items)
    {
        value array = value::make_array(ctx, {});
        object target = array.to_object();
        for (std::size_t i = 0; i < items.size(); ++i)
            target.set_element(i, js_traits<E>::to_js(ctx, items[i]));
        return array;
    }
};

template <class E>
struct js_traits<std::optional<E>> {
    // Undefined gives no value, and so does a failed conversion (its error
    // report is still written).
    static std::optional<E> from_js(const value& v)
    {
        if (v.type() == val_type::undefined)
            return std::nullopt;
        try {
            return js_traits<E>::from_js(v);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    static value to_js(context& ctx, const std::optional<E>& o)
    {
        return o ? js_traits<E>::to_js(ctx, *o) : value::undefined(ctx);
    }
};

template <>
struct js_traits<std::unordered_map<std::string, std::string>> {
    // Own enumerable properties, each value by ToString; a value that is not
    // an object is logged and read through its object form (none for
    // undefined and null, which give an empty map).
    static std::unordered_map<std::string, std::string> from_js(const value& v);
};

} // namespace zvl::js::bind
