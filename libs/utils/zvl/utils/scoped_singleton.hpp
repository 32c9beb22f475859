#pragma once

#include "zvl/utils/errors.hpp"

#include <stdexcept>

namespace zvl {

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
            raise_assert<std::logic_error>("libs/utils/zvl/utils/scoped_singleton", 18,
                                           "You are trying to use singleton which doesn't exist.", "*_instance()");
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
            raise_assert<std::logic_error>("libs/utils/zvl/utils/scoped_singleton", 32,
                                           "You are trying to create the second instance of the singleton.",
                                           "*inst_ptr == nullptr");
        // Stored as the base: T is not constructed yet, so no downcast here.
        *inst_ptr = this;
    }

    virtual ~scoped_singleton()
    {
        if (*_instance() == this)
            *_instance() = nullptr;
    }

    scoped_singleton(const scoped_singleton&) = delete;
    scoped_singleton& operator=(const scoped_singleton&) = delete;

private:
    static scoped_singleton** _instance()
    {
        static scoped_singleton* ptr = nullptr;
        return &ptr;
    }
};

} // namespace zvl
