#pragma once

#include <zvl/sdk_export.h>

#include <string>
#include <unordered_map>

namespace zvl::interfaces {

// An event an effect raised, with its named text parameters; called on the
// thread that published it.
class ZVL_SDK_EXPORT effect_event_listener {
public:
    virtual ~effect_event_listener() = default;
    virtual void on_effect_event(const std::string& name,
                                 const std::unordered_map<std::string, std::string>& params) = 0;
};

// An effect became the running one; called with its URL on the thread that
// activated it ("" for the built-in empty effect).
class ZVL_SDK_EXPORT effect_activated_listener {
public:
    virtual ~effect_activated_listener() = default;
    virtual void on_effect_activated(const std::string& url) = 0;
};

// Kept by the effect manager; nothing is reported to it.
class ZVL_SDK_EXPORT hint_listener {
public:
    virtual ~hint_listener() = default;
};

} // namespace zvl::interfaces
