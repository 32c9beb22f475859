#pragma once

// Script modules: files whose top-level code fills `exports`, loaded by the
// global function "require" once per context.
//
// Module names come from effect content. They resolve only through the
// resource manager's confined lookup: inside the effect's folders (the
// folders of the effect's resource context), relative to the module being
// loaded, and in the library's resource folders; absolute names, URL
// schemes and names that climb out of their folder are refused.

#include "zvl/js_engine/js_value.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::js {

// Module bookkeeping of one script context; lives and dies with it.
struct module_state {
    // File URLs of every module resolved so far, each once, in order.
    std::vector<std::string> loaded_files;
    // Directory URLs of the modules being loaded; the entry point's stays at
    // the bottom for the life of the context.
    std::vector<std::string> directory_stack;
    // Absolute path to exports; every value is protected from the collector
    // until the context goes. A module that failed holds the empty value.
    std::unordered_map<std::string, value> cache;
    // Absolute paths of the modules whose top-level code runs now, outermost
    // first: requiring one of them again is a cycle.
    std::vector<std::string> evaluating;
    // Directory URLs this context put into the effect's resource context;
    // only these are taken out again.
    std::vector<std::string> inserted_directories;
};

namespace engine {

struct resolved_module {
    // Whether resolution pushed the module's directory onto the stack; the
    // caller pops it when the module has loaded.
    bool pushed = false;
    std::string path;
};

// Finds the module file of `module_name` (a relative name with extension)
// and records it: a name relative to the module being loaded wins over one
// found elsewhere. Raises std::invalid_argument for a refused name and
// std::runtime_error (after logging) when nothing is found.
resolved_module resolve_module_path(context& ctx, const std::string& module_name);

} // namespace engine

// The exports of the module file at the absolute `path`, evaluating it on
// first use. A module whose code fails gives the empty value, now and
// later. Raises std::logic_error for a module that is still being
// evaluated (a require cycle) and std::runtime_error when the file cannot
// be read.
value load_module(context& ctx, const std::string& path);

} // namespace zvl::js

namespace zvl {

// Adds the global function "require" (one argument, the module name; ".js"
// is appended to a name without extension) to the context.
void register_js_require(js::context& ctx);

} // namespace zvl
