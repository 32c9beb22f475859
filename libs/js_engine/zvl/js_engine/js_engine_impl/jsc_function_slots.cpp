// One engine callback per distinct native function name, so that a call
// knows the name it was made for without reading the function's "name"
// property through the engine (which costs more than the call itself).

#include "zvl/js_engine/internal/jsc.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace zvl::js::jsc {

namespace {

// Distinct function names of the whole script API fit several times over;
// names beyond it use the callback that reads "name".
constexpr std::size_t slot_count = 1024;

// Names of the slots in use; set once, under the mutex, before any function
// of the slot exists, and never changed or freed afterwards.
std::array<std::atomic<const std::string*>, slot_count> g_slot_names{};

template <std::size_t K>
JSValueRef slot_call(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc, const JSValueRef argv[],
                     JSValueRef* exception)
{
    const std::string* name = g_slot_names[K].load(std::memory_order_acquire);
    return dispatch_named_call(*name, K, ctx, function, self, argc, argv, exception);
}

template <std::size_t... K>
constexpr std::array<JSObjectCallAsFunctionCallback, slot_count> make_slot_table(std::index_sequence<K...>)
{
    return {&slot_call<K>...};
}

constexpr std::array<JSObjectCallAsFunctionCallback, slot_count> g_slot_callbacks =
    make_slot_table(std::make_index_sequence<slot_count>{});

} // namespace

call_slot call_slot_for(const std::string& name)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, std::uint32_t> slot_by_name;
    std::lock_guard lock(mutex);
    if (auto it = slot_by_name.find(name); it != slot_by_name.end())
        return {g_slot_callbacks[it->second], it->second};
    const auto slot = static_cast<std::uint32_t>(slot_by_name.size());
    if (slot >= slot_count)
        return {dispatch_call, no_slot};
    // Process-wide like the registered class names: kept to the end.
    auto* kept = new std::string(name);
    g_slot_names[slot].store(kept, std::memory_order_release);
    slot_by_name.emplace(name, slot);
    return {g_slot_callbacks[slot], slot};
}

} // namespace zvl::js::jsc
