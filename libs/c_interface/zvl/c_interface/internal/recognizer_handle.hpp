#pragma once

// The record behind a zvl_recognizer handle.

#include <zvl/recognizer/recognizer.hpp>

#include <memory>

struct zvl_recognizer {
    std::unique_ptr<zvl::recognizer> recognizer;
};
