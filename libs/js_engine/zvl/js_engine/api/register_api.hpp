#pragma once

#include "zvl/js_engine/api/api_factories.hpp"
#include "zvl/js_engine/js_binder.hpp"

#include <array>

namespace zvl {

// Fills the module object of a new script context with the script API:
// the enums, classes and value types, each as one block, in the order of
// api::api_blocks. Runs once per context (a second call does nothing), on
// the thread that builds the script binding, before any effect script runs.
// The factories are copied into the classes that make objects with them.
void register_api(js::bind::module& target, const api_factories& factories);

} // namespace zvl

namespace zvl::api {

struct enum_table;

enum class block_kind { enumeration, script_class, value_type };

// One registration block. Classes and value types whose bindings are not
// built yet have no build function and are skipped; their names keep their
// place in the order.
struct api_block {
    const char* name;
    block_kind kind;
    const enum_table* enumeration;
    void (*build)(js::bind::module& target, const api_factories& factories);
};

inline constexpr std::size_t api_block_count = 76;

extern const std::array<api_block, api_block_count> api_blocks;

bool is_built(const api_block& block) noexcept;

} // namespace zvl::api
