#pragma once

#include <set>

namespace zvl {

// Type ids of the expensive features (segmentations, retouching) that a
// frame processed several times leaves out of all but its last passes, so
// the face tracker settles before they run.
const std::set<unsigned long>& light_pass_exclusions();

} // namespace zvl
