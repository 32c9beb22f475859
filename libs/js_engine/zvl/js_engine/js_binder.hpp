#pragma once

// The binding framework: native classes declared to scripts one row per
// member.
//
//     class_registrar<ruler>(module, "Ruler")
//         .method("getValue", fwrapper<&ruler::get_value>{});
//
// Each method row stores a small callback holding only the member pointer;
// the call routine it runs (receiver, arguments, call, result, guard) is
// shared by all members of one class with the same signature.

#include "zvl/js_engine/js_engine.hpp"
#include "zvl/js_engine/js_traits.hpp"

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zvl::js::bind {

// Where registrations go: a context and its module object.
struct module {
    module(context& ctx, object obj) :ctx(ctx), obj(std::move(obj)) {}
    // The global object's "zvl" when it is a truthy object, else a new plain
    // object defined there as "zvl" (read-only, not deletable).
    explicit module(context& ctx);

    context& ctx;
    object obj;
};

// Carries one native function as a template argument: a member function of
// a bound class (const or not) or a free or static function. The flag is
// always false.
template <auto F, bool Flag = false>
struct fwrapper {
    static constexpr auto function = F;
};

// ---- call routines --------------------------------------------------------

template <class... A>
struct type_list {};

template <class F>
struct callable;

#define ZVL_JS_MEMBER_CALLABLE(QUALIFIERS)                                                                             \
    template <class R, class C, class... A>                                                                            \
    struct callable<R (C::*)(A...) QUALIFIERS> {                                                                       \
        using result = R;                                                                                              \
        using owner = C;                                                                                               \
        using params = type_list<A...>;                                                                                \
        static constexpr bool is_member = true;                                                                        \
    };
ZVL_JS_MEMBER_CALLABLE()
ZVL_JS_MEMBER_CALLABLE(const)
ZVL_JS_MEMBER_CALLABLE(noexcept)
ZVL_JS_MEMBER_CALLABLE(const noexcept)
#undef ZVL_JS_MEMBER_CALLABLE

template <class R, class... A>
struct callable<R (*)(A...)> {
    using result = R;
    using owner = void;
    using params = type_list<A...>;
    static constexpr bool is_member = false;
};

template <class R, class... A>
struct callable<R (*)(A...) noexcept> : callable<R (*)(A...)> {};

// Logs the exception being handled ("Exception: %s", tag "js_binder", ERROR)
// and gives undefined: a failed call never reaches the script as an
// exception.
value guard_failure(context& ctx) noexcept;

template <class T>
std::shared_ptr<T> read_receiver(const object& self)
{
    return *static_cast<std::shared_ptr<T>*>(held_receiver(self, type_id_of<T>()));
}

// Converts the arguments left to right (braced initialisation fixes the
// order), calls, converts the result.
template <class R, class... A, std::size_t... I, class Call>
value call_converted(context& ctx, const std::vector<value>& args, type_list<A...>, std::index_sequence<I...>,
                     Call&& call)
{
    std::tuple<std::remove_cvref_t<A>...> converted{
        js_traits<std::remove_cvref_t<A>>::from_js(arg_at(ctx, args, I))...};
    if constexpr (std::is_void_v<R>) {
        std::apply(call, std::move(converted));
        return value::undefined(ctx);
    } else {
        return js_traits<std::remove_cvref_t<R>>::to_js(ctx, std::apply(call, std::move(converted)));
    }
}

// One bound call: receiver (for members, held for the whole call so a
// collection cannot free the native object under it), arguments, call,
// result, all inside the guard.
template <class Self, class F>
value invoke(context& ctx, const object& self, const std::vector<value>& args, F f) noexcept
{
    using traits = callable<F>;
    try {
        auto indices = []<class... A>(type_list<A...>) { return std::index_sequence_for<A...>{}; };
        using params = typename traits::params;
        if constexpr (traits::is_member) {
            std::shared_ptr<Self> receiver = read_receiver<Self>(self);
            return call_converted<typename traits::result>(
                ctx, args, params{}, indices(params{}),
                [&](auto&&... a) -> decltype(auto) { return (receiver.get()->*f)(std::forward<decltype(a)>(a)...); });
        } else {
            return call_converted<typename traits::result>(
                ctx, args, params{}, indices(params{}),
                [&](auto&&... a) -> decltype(auto) { return f(std::forward<decltype(a)>(a)...); });
        }
    } catch (...) {
        return guard_failure(ctx);
    }
}

// The method callback of `f` for receivers holding a Self. The callback's
// type depends on Self and the signature only; `f` travels as data.
template <class Self, class F>
method_callback make_method(F f)
{
    return [f](context& ctx, const object&, object& self, const std::vector<value>& args) {
        return invoke<Self>(ctx, self, args, f);
    };
}

// The method callback of a native function held as data (a factory handed
// over at registration): like a static function's row, it ignores the
// receiver and converts arguments and result inside the guard.
template <class R, class... A>
method_callback make_function_method(std::function<R(A...)> f)
{
    return [f = std::move(f)](context& ctx, const object&, object&, const std::vector<value>& args) noexcept {
        try {
            return call_converted<R>(ctx, args, type_list<A...>{}, std::index_sequence_for<A...>{}, f);
        } catch (...) {
            return guard_failure(ctx);
        }
    };
}

template <auto F, bool Flag>
struct js_traits<fwrapper<F, Flag>> {
    using owner = typename callable<decltype(F)>::owner;

    static method_callback wrap_func(fwrapper<F, Flag>) { return make_method<owner>(F); }
};

// ---- class registration ---------------------------------------------------

// Registers a finished definition: class into the context, class object onto
// the module object. Failure ends the process (the registrar's destructor).
void register_definition(module& target, const char* script_name, class_definition&& definition);

template <class T>
void release_held(object& dying)
{
    if (private_record* record = dying.get_private(); record != nullptr && record->data != nullptr) {
        delete static_cast<std::shared_ptr<T>*>(record->data);
        record->data = nullptr;
    }
}

// Stores a new native object in a freshly constructed script instance.
void adopt_instance_data(object& instance, std::unique_ptr<void, void (*)(void*)> held);

template <class T>
void delete_held(void* held)
{
    delete static_cast<std::shared_ptr<T>*>(held);
}

template <class T, class... Args, std::size_t... I>
void construct_instance(context& ctx, object& instance, const std::vector<value>& args, std::index_sequence<I...>)
{
    std::tuple<Args...> converted{js_traits<Args>::from_js(arg_at(ctx, args, I))...};
    // Value types are aggregates: built with braces where the compiler has
    // no parenthesised aggregate initialisation.
    std::shared_ptr<T> native = std::apply(
        [](auto&&... a) {
            if constexpr (std::is_constructible_v<T, decltype(a)...>)
                return std::make_shared<T>(std::forward<decltype(a)>(a)...);
            else
                return std::make_shared<T>(T{std::forward<decltype(a)>(a)...});
        },
        std::move(converted));
    adopt_instance_data(instance, {new std::shared_ptr<T>(std::move(native)), &delete_held<T>});
}

// Stores `native` as the native object of a freshly constructed instance.
template <class T>
void adopt_native(object& instance, std::shared_ptr<T> native)
{
    adopt_instance_data(instance, {new std::shared_ptr<T>(std::move(native)), &delete_held<T>});
}

// Collects one script class for the native type T and registers it when it
// goes out of scope. `script_name` must have static storage: it becomes T's
// registered class name.
template <class T>
class class_registrar {
public:
    class_registrar(module& target, const char* script_name) : m_target(target), m_name(script_name)
    {
        m_definition.name = script_name;
    }

    ~class_registrar()
    {
        m_definition.finaliser = &release_held<T>;
        m_definition.type_id = type_id_of<T>();
        register_definition(m_target, m_name, std::move(m_definition));
        record_registered_name<T>(m_name);
    }

    class_registrar(const class_registrar&) = delete;
    class_registrar& operator=(const class_registrar&) = delete;

    // A method row: a member of T (or of a base of T), or a static or free
    // function, which ignores the receiver.
    template <auto F, bool Flag>
    class_registrar& method(const char* script_name, fwrapper<F, Flag>)
    {
        using owner = typename callable<decltype(F)>::owner;
        using self = std::conditional_t<std::is_void_v<owner>, void, T>;
        m_definition.methods.push_back({script_name, make_method<self>(F)});
        return *this;
    }

    // A method row with a callback of its own, for results that need
    // shaping before they reach scripts; the callback guards itself.
    class_registrar& method(const char* script_name, method_callback callback)
    {
        m_definition.methods.push_back({script_name, std::move(callback)});
        return *this;
    }

    // A property row over a field of T: reads convert the field, writes
    // store the converted value and are consumed.
    template <class Field, class Owner>
    class_registrar& property(const char* script_name, Field Owner::*field)
    {
        static_assert(std::is_base_of_v<Owner, T>);
        return property(
            script_name,
            [field](context& ctx, const object& self, const std::string&) {
                return js_traits<Field>::to_js(ctx, read_receiver<T>(self).get()->*field);
            },
            [field](context&, const object& self, const std::string&, value v) {
                read_receiver<T>(self).get()->*field = js_traits<Field>::from_js(v);
                return true;
            });
    }

    class_registrar& property(const char* script_name, getter_callback getter, setter_callback setter)
    {
        m_definition.properties.push_back({script_name, std::move(getter), std::move(setter)});
        return *this;
    }

    // Lets scripts construct T with `new`, converting the arguments to Args.
    template <class... Args>
    class_registrar& constructor()
    {
        m_definition.constructor = [](context& ctx, object& instance, const std::vector<value>& args) {
            construct_instance<T, Args...>(ctx, instance, args, std::index_sequence_for<Args...>{});
        };
        return *this;
    }

    // Lets scripts construct T with `new` through a constructor of its own,
    // which must leave the instance holding a T (see make_instance_data).
    class_registrar& constructor(constructor_callback make)
    {
        m_definition.constructor = std::move(make);
        return *this;
    }

private:
    module& m_target;
    const char* m_name;
    class_definition m_definition;
};

// Makes the class registered under `name` hold `instance` without owning it
// (the caller keeps it alive while scripts can run) and sets it on the module
// object under `name` with its first letter lower-cased.
void expose_object(module& target, std::string name, const void* type_id, std::unique_ptr<void, void (*)(void*)> held);

} // namespace zvl::js::bind

namespace zvl {

template <class T>
void expose_instance_to_js(js::bind::module& target, std::string name, T* instance)
{
    auto* held = new std::shared_ptr<T>(instance, [](T*) {});
    js::bind::expose_object(target, std::move(name), js::bind::type_id_of<T>(), {held, &js::bind::delete_held<T>});
}

} // namespace zvl
