#pragma once

#include "zvl/js_engine/js_value.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zvl::js {

struct class_entry;

namespace bind {

// Callback of a native method or function: the context, the function object
// being called, the receiver (`this`) and the arguments. Must not throw:
// the wrappers of the binding framework catch everything.
using method_callback =
    std::function<value(context&, const object& callee, object& self, const std::vector<value>& args)>;
// Property accessors; the name lets one accessor serve several properties.
using getter_callback = std::function<value(context&, const object& self, const std::string& name)>;
using setter_callback = std::function<bool(context&, const object& self, const std::string& name, value v)>;
// Fills a new instance (which already carries an empty private record).
using constructor_callback = std::function<void(context&, object& instance, const std::vector<value>& args)>;
// Releases an instance's data; called while the engine finalises the object,
// so it may read the private record but must not use the context.
using finaliser_callback = std::function<void(object&)>;

struct method_descriptor {
    std::string name;
    method_callback callback;
};

struct property_descriptor {
    std::string name;
    getter_callback getter;
    setter_callback setter;
};

// One script class: what a context needs to make the engine class, its
// class object and its instances.
struct class_definition {
    std::string name;
    std::vector<property_descriptor> properties;
    std::vector<method_descriptor> methods;
    constructor_callback constructor; // empty: scripts cannot construct the class
    finaliser_callback finaliser;
    // Identity of the native type the instances hold (see type_id_of); null
    // for classes whose data is not a held native object.
    const void* type_id = nullptr;
};

} // namespace bind

// Private data of every object that a context makes from a registered class
// (and of the hidden context object). Owned by the script object; freed when
// the engine finalises it, after the finaliser ran.
struct private_record {
    private_record() = default;
    private_record(const private_record&) = delete;
    private_record& operator=(const private_record&) = delete;
    // Records that hold their native object inline (bind::held_record)
    // release it here.
    virtual ~private_record() = default;

    void* data = nullptr;
    bind::finaliser_callback finaliser;
    // Native type held by `data` (bind::class_definition::type_id).
    const void* type_id = nullptr;
    // Context and engine class the object was made from; dispatch finds the
    // class entry by them without a look-up through the global object.
    context* owner = nullptr;
    JSClassRef js_class = nullptr;
    // The owner's entry of that class, which holds another engine class
    // once the class has been registered again.
    const class_entry* entry = nullptr;
    // Set on class objects: they carry methods but no instance.
    bool is_class_object = false;
};

} // namespace zvl::js
