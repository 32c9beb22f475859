#pragma once

#include <cstdint>
#include <string>

namespace zvl::versions {

// major * 10000000 + minor * 100000 + patch * 1000.
constexpr std::int32_t encode(int major, int minor, int patch)
{
    return major * 10000000 + minor * 100000 + patch * 1000;
}

std::int32_t sdk_version();
// "major.minor.patch-g<commit>".
std::string sdk_version_text();
std::int32_t resources_version();
std::string resources_version_text();

// The last word of "resources-versions.txt" in the resource folders; empty,
// with a WARNING, when the file is not there. Needs the resource manager.
std::string resources_archive_version();
// The archive's version equals the expected one (WARNING when not).
bool check_resources_version();
// The archive's version has the expected major and minor (INFO either way).
bool check_resources_version_ignore_patch();

} // namespace zvl::versions
