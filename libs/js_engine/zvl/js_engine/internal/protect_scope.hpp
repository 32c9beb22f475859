#pragma once

#include "zvl/js_engine/js_value.hpp"

#include <vector>

namespace zvl::js {

// Protects values for the length of a scope: arguments and callbacks that
// live only in native memory, which the collector does not scan, across
// script that may run a collection.
class protect_scope {
public:
    protect_scope() = default;
    protect_scope(const protect_scope&) = delete;
    protect_scope& operator=(const protect_scope&) = delete;
    ~protect_scope()
    {
        for (const value& v : m_values)
            v.unprotect();
    }

    void add(const value& v)
    {
        m_values.push_back(v);
        v.protect();
    }

private:
    std::vector<value> m_values;
};

} // namespace zvl::js
