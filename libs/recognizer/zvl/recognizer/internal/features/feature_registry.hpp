#pragma once

// The built-in features, in dependency order: every entry comes after the
// entries it depends on, so the recognizer can lay a frame out in table
// order.

#include <zvl/recognizer/recognizer.hpp>

#include <optional>
#include <vector>

namespace zvl::features {

struct builtin_feature {
    // What an instance's get_name returns (also its log tag).
    const char* name;
    // The public id that selects it; entries without one are reached only
    // as dependencies.
    std::optional<interfaces::feature_id> public_id;
    recognizer::feature_registry_entry entry;
};

// The 57 rows, built on first use.
const std::vector<builtin_feature>& builtin_features();

} // namespace zvl::features
