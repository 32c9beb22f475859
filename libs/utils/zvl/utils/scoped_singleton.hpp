#pragma once

#include "zvl/utils/errors.hpp"

#include <stdexcept>

namespace zvl {

// The failed checks of scoped_singleton: std::logic_error with the
// system's own reports.
[[noreturn]] void raise_missing_singleton();
[[noreturn]] void raise_second_singleton();

// A process-wide object owned by whoever constructs it: construction
// registers it as the one instance of T, destruction unregisters it, and
// everybody else reaches it through instance(). The pointer is set and
// cleared on the host's set-up thread while nothing else uses T.
template <class T>
class scoped_singleton {
public:
    static T& instance()
    {
        if (*_instance() == nullptr)
            raise_missing_singleton();
        // The object is complete by now, so the downcast is sound.
        return static_cast<T&>(**_instance());
    }

    // Whether an instance exists now; for callers that must not raise.
    static bool exists() { return *_instance() != nullptr; }

protected:
    scoped_singleton()
    {
        scoped_singleton** inst_ptr = _instance();
        if (*inst_ptr != nullptr)
            raise_second_singleton();
        // Stored as the base: T is not constructed yet, so no downcast here.
        *inst_ptr = this;
    }

    virtual ~scoped_singleton() { unregister(); }

    scoped_singleton(const scoped_singleton&) = delete;
    scoped_singleton& operator=(const scoped_singleton&) = delete;

    // Makes the object unreachable ahead of the base destructor, for a T
    // that must be gone from instance() before its own members go.
    void unregister() noexcept
    {
        if (*_instance() == this)
            *_instance() = nullptr;
    }

private:
    static scoped_singleton** _instance()
    {
        static scoped_singleton* ptr = nullptr;
        return &ptr;
    }
};

} // namespace zvl
