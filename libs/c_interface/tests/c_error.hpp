#pragma once

#include <zvl/c_api.h>

#include <string>

namespace zvl::test {

// The error a call stored, destroyed when the test is done with it.
struct c_error {
    zvl_error* error = nullptr;
    ~c_error() { zvl_error_destroy(error); }
    zvl_error** operator&() { return &error; }
    std::string message() const { return error ? zvl_error_get_message(error) : ""; }
    std::string type() const { return error ? zvl_error_get_type(error) : ""; }
    void clear()
    {
        zvl_error_destroy(error);
        error = nullptr;
    }
};

} // namespace zvl::test
