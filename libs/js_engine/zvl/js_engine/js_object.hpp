#pragma once

#include "zvl/js_engine/js_class.hpp"
#include "zvl/js_engine/js_value.hpp"

#include <string>
#include <vector>

namespace zvl::js {

// A script object and its context; non-owning like `value`.
class object {
public:
    object() = default;
    object(JSContextRef ctx, JSObjectRef obj) noexcept : m_ctx(ctx), m_obj(obj) {}
    // An object whose private record the caller has already read (the
    // receiver of a call): get_private answers from it without asking the
    // engine again. A record is never replaced while its object lives.
    object(JSContextRef ctx, JSObjectRef obj, private_record* record) noexcept
        : m_ctx(ctx), m_obj(obj), m_record(record)
    {}
    virtual ~object() = default;
    object(const object&) = default;
    object& operator=(const object&) = default;

    JSContextRef ctx() const noexcept { return m_ctx; }
    JSObjectRef get() const noexcept { return m_obj; }
    bool empty() const noexcept { return m_obj == nullptr; }
    value as_value() const noexcept;

    // A new plain object (no class, no private data).
    static object make_plain(context& ctx) noexcept;

    // Defines the property read-only and not deletable; returns whether a
    // script exception was reported.
    bool set_property(const std::string& name, const value& v) const;
    // The property's value; undefined when absent.
    value get_property(const std::string& name) const;
    // Sets element `index` (an ordinary, writable property).
    void set_element(std::size_t index, const value& v) const;
    // Sets a new empty object as a plain (writable, deletable) property: the
    // placeholder of a declared class property.
    void add_object(const std::string& name) const;
    // Sets a native function named after the descriptor, read-only and not
    // deletable. On an object of no registered class the descriptor also
    // enters the context's global function table.
    void add_function(context& ctx, const bind::method_descriptor& method) const;

    // Stores a new private record holding `data`; logs and drops the record
    // (without touching `data`) when the object cannot carry private data.
    void set_private(void* data, bind::finaliser_callback finaliser, const void* type_id = nullptr) const;
    private_record* get_private() const noexcept;

    // Calls `fn` with no receiver; the empty value when it is not a function
    // or throws (the exception is logged).
    static value call(context& ctx, const value& fn, const std::vector<value>& args);
    // Calls the global function `name` with the global object as receiver;
    // null, calling nothing, when the global object has no such property.
    static value call_if_exists(context& ctx, const std::string& name, const std::vector<value>& args);

protected:
    JSContextRef m_ctx = nullptr;
    JSObjectRef m_obj = nullptr;
    private_record* m_record = nullptr;
};

// A class object or a new instance, as registration and instance making
// return them.
class class_t {
public:
    class_t() = default;
    explicit class_t(object obj) : m_object(std::move(obj)) {}
    virtual ~class_t() = default;

    const object& get() const noexcept { return m_object; }

private:
    object m_object;
};

} // namespace zvl::js
