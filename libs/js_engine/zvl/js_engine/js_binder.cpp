/*
 * Implements the non-template half of the binding layer, which the templates in the header call
 * after erasing native types to void pointers and type ids. Values coming from scripts pass
 * through the held pointer checks, which compare the type id before a caller casts the pointer
 * back. Native results leave through make_held_object, which also offers each new object to the
 * innermost handler scope. Failures end in guard_failure, which logs them and may leave a refusal
 * text for the dispatcher. The refusal and the innermost scope are thread-local, so a call and its
 * handler scope must stay on one thread.
 */
#include "zvl/js_engine/js_binder.hpp"
#include "zvl/js_engine/internal/call_refusal.hpp"
#include "zvl/js_engine/internal/handler_views.hpp"
#include "zvl/js_engine/internal/js_engine_errors.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/limit_error.hpp"
#include "zvl/utils/log.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zvl::js::bind {

namespace {

constexpr const char* binder_tag = "js_binder";

// 2^63, the first magnitude outside the signed 64-bit range.
constexpr double two_pow_63 = 9223372036854775808.0;

} // namespace

// Like the other fail functions, this must not return: callers go straight on to use the value
// they have just checked.
void fail_not_object()
{
    raise_assert<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::not_object_line,
                                   js_engine_errors::not_object, js_engine_errors::not_object_condition);
}

void fail_private_null()
{
    raise_assert<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::private_null_line,
                                   js_engine_errors::private_null, js_engine_errors::private_null_condition);
}

void fail_other_class()
{
    raise_assert<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::other_class_line,
                                   js_engine_errors::other_class, js_engine_errors::other_class_condition);
}

void fail_not_array_object()
{
    raise_assert<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::not_array_object_line,
                                   js_engine_errors::not_object, js_engine_errors::not_array_object_condition);
}

void fail_not_string()
{
    raise<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::not_string_line,
                            js_engine_errors::not_string);
}

namespace {

// The held pointer of an object, checked for presence and class.
void* held_of(const object& obj, const void* type_id)
{
    // Presence is tested before class, so a view whose handler has ended reports null private data
    // whichever type was asked for.
    const private_record* record = obj.get_private();
    if (record == nullptr || record->data == nullptr)
        fail_private_null();
    // Type ids are compared for identity, so an object registered for a derived type is not
    // accepted where its base is asked for. Callers cast the result to a shared_ptr of their own
    // type, which a mismatch would turn into a wild read.
    if (record->type_id != type_id)
        fail_other_class();
    return record->data;
}

} // namespace

// For parameters that may be absent: null gives nullptr, while undefined, numbers and other
// non-objects raise.
void* held_pointer(const value& v, const void* type_id)
{
    val_type type = v.type();
    if (type == val_type::null)
        return nullptr;
    if (type != val_type::object)
        fail_not_object();
    return held_of(object{v.ctx(), const_cast<JSObjectRef>(v.get())}, type_id);
}

// For parameters that need an object: null raises here too, unlike in held_pointer.
void* held_value_pointer(const value& v, const void* type_id)
{
    if (v.type() != val_type::object)
        fail_not_object();
    return held_of(object{v.ctx(), const_cast<JSObjectRef>(v.get())}, type_id);
}

void* held_receiver(const object& self, const void* type_id)
{
    // The engine hands callbacks an object receiver; only native callers
    // can pass none.
    if (self.empty())
        fail_private_null();
    return held_of(self, type_id);
}

value make_held_object(context& ctx, const char* class_name, const void* type_id,
                       std::unique_ptr<private_record> record)
{
    if (class_name == nullptr)
        raise<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::unregistered_class_line,
                                js_engine_errors::unregistered_class);
    const context::class_entry* entry = ctx.find_class_of_type(class_name, type_id);
    // Checked here so that an instance never holds an object of another type
    // than its class declares.
    if (entry == nullptr || entry->definition.type_id != type_id) {
        // A registered name may end in an asterisk, which is dropped from the message only:
        // "ruler*" is reported as "ruler". The lookup above used the full name.
        std::string name(class_name);
        if (!name.empty() && name.back() == '*')
            name.pop_back();
        if (entry == nullptr)
            raise<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::binder_no_class_line,
                                    js_engine_errors::no_class + name);
        raise<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::made_other_type_line,
                                js_engine_errors::other_type_head + name + js_engine_errors::other_type_tail);
    }
    value made = ctx.instantiate(*entry, std::move(record)).get().as_value();
    // Offered to the scope before the script sees the object, so a per-frame view cannot escape
    // being tracked.
    handler_views::on_made(ctx, type_id, made);
    return made;
}

namespace {

// Holds one refusal at a time; a later one on the same thread replaces an earlier one that was not
// taken.
thread_local std::optional<std::string> t_call_refusal;

} // namespace

void leave_call_refusal(const char* text) noexcept
{
    // Copying the text can throw, and an exception leaving this noexcept function would end the
    // process.
    try {
        t_call_refusal = std::string(text);
    } catch (...) {
        // Without memory for the text the refusal is only logged.
    }
}

// The exchange empties the slot, so one refusal is not reported again by a later call.
std::optional<std::string> take_call_refusal() noexcept { return std::exchange(t_call_refusal, std::nullopt); }

namespace {

// The innermost open scope of this thread; a context is used by one thread
// at a time, so its handlers run where their scope was opened.
thread_local handler_views* t_innermost = nullptr;

} // namespace

// Links the scope to the one open before it. Scopes must end in reverse order of opening, since
// the destructor simply puts the outer one back.
handler_views::handler_views(context& ctx, std::initializer_list<const void*> type_ids)
    : m_ctx(ctx), m_type_ids(type_ids), m_outer(t_innermost)
{
    t_innermost = this;
}

handler_views::~handler_views()
{
    // Done before the loop, so an object made while views are released cannot be added to
    // m_objects during the iteration.
    t_innermost = m_outer;
    for (value& v : m_objects) {
        object obj = v.to_object();
        // An object tracked twice has no data left at its second entry; the release is skipped,
        // but that entry's own protection is still undone.
        if (private_record* record = obj.get_private(); record != nullptr && record->data != nullptr) {
            // Records made by a registrar own their native object through
            // the finaliser; inline records keep it until finalisation, out
            // of reach of calls.
            if (record->finaliser) {
                // A destructor must not throw, and one failed release must not keep the remaining
                // views alive.
                try {
                    record->finaliser(obj);
                } catch (...) {
                    log_message(severity_level::error, binder_tag, "Exception: %s", "view release failed");
                }
            }
            // From here held_of refuses the object, and release_held finds nothing to delete when
            // the collector later finalises it.
            record->data = nullptr;
        }
        v.unprotect();
    }
}

void handler_views::track(const value& v)
{
    if (v.type() != val_type::object)
        return;
    // The vector lives in native memory the collector does not scan. Without protection, a view
    // the script dropped could be collected before the destructor reaches it.
    v.protect();
    m_objects.push_back(v);
}

void handler_views::on_made(context& ctx, const void* type_id, const value& made)
{
    // Only the innermost scope is considered: if it belongs to another context, the object goes
    // untracked even when an outer scope would match.
    handler_views* scope = t_innermost;
    if (scope == nullptr || &scope->m_ctx != &ctx)
        return;
    for (const void* tracked : scope->m_type_ids)
        if (tracked == type_id) {
            // Returning at the first match keeps a type id listed twice from tracking the object
            // twice.
            scope->track(made);
            return;
        }
}

// Drops the fraction and wraps modulo 2^32: 4294967297 gives 1, 3000000000 gives -1294967296 and
// -1.5 gives -1.
std::int32_t to_int32(double d) noexcept
{
    // Casting a double outside the 64-bit range is undefined, so such values, infinities and NaN
    // give 0 before the cast.
    if (!std::isfinite(d) || std::fabs(d) >= two_pow_63)
        return 0;
    // The 64-bit value goes through unsigned types so that cutting it to its low 32 bits is well
    // defined for negative numbers.
    auto wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN, infinities and values out of range
// give the minimum, which callers must test for; -2^63 itself converts to that same number.
std::int64_t to_int64(double d) noexcept
{
    // The one value no count or identifier takes stands for "no number".
    if (std::isnan(d) || d >= two_pow_63 || d < -two_pow_63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::string string_from_js(const value& v)
{
    std::optional<std::string> text = v.try_to_string();
    if (!text)
        fail_not_string();
    return std::move(*text);
}

std::unordered_map<std::string, std::string>
js_traits<std::unordered_map<std::string, std::string>>::from_js(const value& v)
{
    std::unordered_map<std::string, std::string> out;
    // One property without a string conversion raises and discards the whole map; there is no
    // partial result.
    v.visit_properties(
        [&out](std::string name, const value& property) { out.emplace(std::move(name), string_from_js(property)); });
    return out;
}

// Must be called from inside a catch block: the bare throw below rethrows the current exception to
// sort it by type, and without one the process would end.
value guard_failure(context& ctx) noexcept
{
    try {
        throw;
    } catch (const limit_error& e) {
        log_message(severity_level::error, binder_tag, "Exception: %s", e.what());
        // Only this branch leaves a text for the dispatcher; the other failures are logged and the
        // script just receives undefined.
        leave_call_refusal(e.what());
    } catch (const std::exception& e) {
        log_message(severity_level::error, binder_tag, "Exception: %s", e.what());
    } catch (...) {
        // Not a std::exception: still never crosses the engine.
        log_message(severity_level::error, binder_tag, "Exception: %s", "unknown exception");
    }
    return value::undefined(ctx);
}

void register_definition(module& target, const char* script_name, class_definition&& definition)
{
    class_t cls = target.ctx.register_class(definition);
    target.obj.set_property(script_name, cls.get().as_value());
}

// Ownership passes at the last statement. If a step before it raises, the smart pointer still
// frees the new native object.
void adopt_instance_data(object& instance, std::unique_ptr<void, void (*)(void*)> held)
{
    private_record* record = instance.get_private();
    if (record == nullptr)
        fail_private_null();
    // An instance that already holds an object gives it up first, since overwriting the pointer
    // would leak it.
    if (record->data != nullptr)
        record->finaliser(instance);
    record->data = held.release();
}

void expose_object(module& target, std::string name, const void* type_id, std::unique_ptr<void, void (*)(void*)> held)
{
    const context::class_entry* entry = target.ctx.find_class(name);
    // A missing class is not reported here; the name goes on to make_instance.
    if (entry != nullptr && entry->definition.type_id != type_id)
        raise<std::logic_error>(js_engine_errors::binder_unit, js_engine_errors::exposed_other_type_line,
                                js_engine_errors::other_type_head + name + js_engine_errors::other_type_tail);
    class_t instance = make_instance(target.ctx, name, held.get());
    // Released only after the instance exists, so a failure in make_instance still frees the
    // holder, and afterwards it is not freed twice.
    held.release();
    // Lower-casing waits until the class lookups are done: class "Ruler" is found by that name and
    // its instance is set as "ruler". The unsigned cast is needed because tolower is undefined for
    // negative char values.
    if (!name.empty())
        name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    target.obj.set_property(name, instance.get().as_value());
}

module::module(context& ctx) :ctx(ctx)
{
    object global = ctx.global_object();
    value existing = global.get_property("zvl");
    // Reusing the object lets several modules built on one context add to the same namespace; a
    // number or null stored under the name falls through to a new object.
    if (existing.type() == val_type::object && existing.to_bool()) {
        obj = existing.to_object();
        return;
    }
    obj = object::make_plain(ctx);
    global.set_property("zvl", obj.as_value());
}

} // namespace zvl::js::bind
