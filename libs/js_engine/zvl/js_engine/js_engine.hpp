#pragma once

#include "zvl/js_engine/js_class.hpp"
#include "zvl/js_engine/js_object.hpp"
#include "zvl/js_engine/js_value.hpp"
#include "zvl/js_engine/process_size.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl {
class resource_context;
}

namespace zvl::js {

struct module_state;

// A registered class of a context: stays at its address while the context
// lives; a registration of the same name replaces its contents.
struct class_entry {
    JSClassRef js_class = nullptr;
    bind::class_definition definition;
    // (call slot, index into definition.methods) sorted by slot, the
    // first row of a name only: a call finds its row without comparing
    // names. Rows whose name has no slot are found by name.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> method_slots;
};

// One script context: its own engine context group and global context, the
// registered classes and the native functions reachable from scripts.
// Used by one thread at a time; nothing here locks. Script errors never
// become native exceptions: they are logged under "java script" and the
// operation yields null or the empty value.
class context {
public:
    using class_entry = js::class_entry;

    // `resources` is the effect's set of extra resource search folders; it
    // must outlive the context.
    explicit context(resource_context& resources);
    ~context();
    context(const context&) = delete;
    context& operator=(const context&) = delete;

    // Evaluates the script; null when it throws (logged) or yields undefined.
    value evaluate_script(const std::string& script, const std::string& source_url = {}, int starting_line = 1);

    // Logs a pending script exception ("JavaScriptCore fatal error: <text>")
    // and returns whether there was one.
    static bool check_exception(JSContextRef ctx, JSValueRef exception);
    // The context that owns an engine context, through the hidden global
    // "zvl.internal.ctx"; null (logged) when there is none.
    static context* from_js_context(JSContextRef ctx);

    JSGlobalContextRef js_context() const noexcept { return m_ctx; }
    object global_object() const noexcept;

    // Makes the engine class of the definition and its class object; a
    // definition of a name already registered replaces the entry.
    class_t register_class(const bind::class_definition& definition);
    const class_entry* find_class(const std::string& name) const noexcept;
    // The class registered under `name` whose native type is `type_id`,
    // remembered by type for later calls until the next registration.
    const class_entry* find_class_of_type(const char* name, const void* type_id);
    // A new object of the class with the class's methods, property
    // placeholders and a private record holding `data`.
    class_t instantiate(const class_entry& entry, void* data);
    // The same with a record made by the caller (its data and finaliser
    // filled in), which the new object owns.
    class_t instantiate(const class_entry& entry, std::unique_ptr<private_record> record);
    // The registered class an object was made from; null for objects of no
    // class and for objects of a class that has been replaced since.
    const class_entry* class_of(JSObjectRef obj) const noexcept;
    // The same for an object's private record already read.
    const class_entry* class_of_record(const private_record* record) const noexcept;
    // Whether the object is a class object or an instance of a class in the
    // table.
    bool is_of_registered_class(JSObjectRef obj) const noexcept;

    // The class whose class object a function was first read from; null for
    // other functions and once that class has been replaced. A static
    // function called detached from its class object reaches its own
    // class's callback through it.
    const class_entry* class_of_function(JSObjectRef function) const noexcept;

    const bind::method_descriptor* find_global_function(std::string_view name) const noexcept;
    void set_global_function(const bind::method_descriptor& method);

    // Script functions that native code calls back later, each once. The
    // stored value is protected until it is called or the context dies.
    std::uint64_t add_pending_callback(const value& fn);
    // Calls and forgets the callback of `key` with `args`; false when the key
    // is unknown (already called).
    bool call_pending_callback(std::uint64_t key, const std::vector<value>& args);
    // Forgets the callback of `key` without calling it (its listener died
    // first); nothing for an unknown key.
    void drop_pending_callback(std::uint64_t key) noexcept;
    std::size_t pending_callback_count() const noexcept { return m_pending_callbacks.size(); }
    // Expires when the context starts dying. Native objects that outlive
    // the context (listeners kept by assets) check it before reaching in.
    std::weak_ptr<const void> life_token() const noexcept { return m_life; }

    // `resources` also lists the effect's folders, which module names
    // resolve in; modules add their directories to it while the context
    // lives.
    resource_context& resources() const noexcept { return m_resources; }
    module_state& modules() noexcept { return *m_modules; }
    // Takes out of the resource context the module directories this context
    // put there and releases the cached module exports; run by the
    // destructor.
    void unregister_module_directories();

    // The longest one call into the scripts may run (an evaluation, a
    // handler, a promise job, a conversion or getter the engine runs for
    // native code): fixed when the context is made, from the process-wide
    // script limits. A call past it is stopped and fails like a throwing
    // script; the context stays usable.
    std::chrono::milliseconds time_limit() const noexcept { return m_time_limit; }
    // Whether something was stopped at the time limit since the last ask.
    bool take_time_limit_hit();
    // Takes up the stop the engine still holds for the next call after
    // stopping a promise job. Every call into the scripts from native code
    // outside them (evaluate_script, object::call, call_if_exists) settles
    // before and after; other native code that calls in settles first.
    void settle() noexcept;
    // Records that native work on the scripts' behalf was cut short at the
    // time limit.
    void note_time_limit_hit() noexcept { m_time_limit_hit = true; }
    // The bytes the script heap holds; slow (the engine collects first).
    std::size_t heap_size();
    // Collects now whatever the scripts no longer reach and finalises it,
    // so that native objects a script has dropped (and the memory they
    // hold) go at once rather than when the engine next collects. From the
    // thread using the context, also inside a native function a script
    // called.
    void collect_garbage();
    // Whether a call was stopped since the last ask because the scripts
    // held more than the script heap limit during it (measured when the
    // process grew by twice the limit). What the scripts kept is then
    // measured again with heap_size.
    bool take_growth_stop() noexcept { return std::exchange(m_growth_stop, false); }

    // Marks a call into the scripts from native code outside them: the
    // time limit and the growth bound count from the outermost one.
    class call_scope {
    public:
        explicit call_scope(context& ctx) noexcept;
        ~call_scope();
        call_scope(const call_scope&) = delete;
        call_scope& operator=(const call_scope&) = delete;

    private:
        context& m_ctx;
    };

    // The script API goes into a context once; true only for the first
    // caller.
    bool claim_api_registration() noexcept { return !std::exchange(m_api_registered, true); }

private:
    static bool stop_at_time_limit(JSContextRef ctx, void* self) noexcept;
    // A call starts with its whole time and no growth measured.
    void restart_call_allowance() noexcept;

    resource_context& m_resources;
    std::unique_ptr<module_state> m_modules;
    bool m_api_registered = false;
    JSContextGroupRef m_group = nullptr;
    JSGlobalContextRef m_ctx = nullptr;
    JSObjectRef m_global = nullptr;
    JSClassRef m_internal_class = nullptr;
    std::unordered_map<std::string, class_entry> m_classes;
    std::unordered_map<JSClassRef, const class_entry*> m_class_by_ref;
    // Engine classes of replaced entries; objects of them may still exist.
    std::vector<JSClassRef> m_retired_classes;
    // Functions of class objects and the engine class they belong to; the
    // functions stay protected while the context lives, so an address is
    // never reused by another object.
    std::unordered_map<JSObjectRef, JSClassRef> m_function_classes;
    // Found by the name a call hands over, without making a string of it.
    struct name_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, bind::method_descriptor, name_hash, std::equal_to<>> m_global_functions;
    // Classes by native type, for results converted to script objects;
    // cleared whenever the table changes.
    std::unordered_map<const void*, const class_entry*> m_class_by_type;
    std::unordered_map<std::uint64_t, value> m_pending_callbacks;
    std::shared_ptr<const void> m_life = std::make_shared<char>();
    std::uint64_t m_next_callback_key = 1;
    std::chrono::milliseconds m_time_limit;
    // The engine asks after each period of a call's processor time whether
    // to stop it; the call is stopped at the last period of the time limit,
    // or earlier when the process has grown by more than m_growth_limit
    // since the first period and the heap then holds more than m_heap_limit.
    int m_periods_per_call = 1;
    double m_period_seconds = 0;
    int m_periods = 0;
    std::size_t m_heap_limit = 0;
    std::size_t m_growth_limit = 0;
    std::size_t m_resident_at_first_period = 0;
    int m_call_depth = 0;
    process_size_reader m_process;
    bool m_time_limit_hit = false;
    bool m_growth_stop = false;
    bool m_stop_pending = false;
};

namespace bind {

// A new object of the class registered under `class_name` (one trailing '*'
// is ignored) holding `data`, which the object owns from then on. Throws
// std::logic_error, leaving `data` to the caller, when no such class is
// registered in the context.
class_t make_instance(context& ctx, std::string class_name, void* data);

} // namespace bind

} // namespace zvl::js
