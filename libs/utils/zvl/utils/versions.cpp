/*
 * Reports the version built into the library and compares it with the one found in the resource
 * folders. The expected numbers and texts come from version_info, while the archive's version is
 * read afresh through the resource manager on each call, so that manager must exist first. Both
 * checks build on resources_archive_version and report a mismatch through their return value and
 * the log.
 */
#include "zvl/utils/versions.hpp"

#include "zvl/utils/resource_manager.hpp"
#include "zvl/version_info.hpp"

#include <istream>

namespace zvl::versions {
namespace {

const log_tag& utility_manager_tag()
{
    static const log_tag tag("utility_manager");
    return tag;
}

} // namespace

std::int32_t sdk_version() { return encode(version_info::sdk_major, version_info::sdk_minor, version_info::sdk_patch); }

std::string sdk_version_text() { return version_info::sdk_version_text; }

// Version 7.14.0, for instance, gives 70000000 + 1400000 + 0 = 71400000.
std::int32_t resources_version()
{
    return encode(version_info::resources_major, version_info::resources_minor, version_info::resources_patch);
}

std::string resources_version_text() { return version_info::resources_version_text; }

std::string resources_archive_version()
{
    auto resource =
        scoped_singleton<resource_manager>::instance().open_resource("resources-versions.txt", false, {}, false);
    if (!resource) {
        log_warning(utility_manager_tag(),
                    "The provided archive of resources does not include the version. The Zuvelo SDK can’t validate "
                    "the version of resources against the expected version of resources. Please contact support.");
        return {};
    }
    std::istream& in = resource->open_for_read();
    std::string word;
    std::string last;
    // Splitting on white space ignores a trailing newline. A file with no words yields the empty
    // string, as a missing one does, but without the warning.
    while (in >> word)
        last = word;
    resource->close();
    return last;
}

bool check_resources_version()
{
    std::string archive = resources_archive_version();
    if (archive == version_info::resources_version_text)
        return true;
    log_warning(utility_manager_tag(), "Current resources version: %s, expected version: %s", archive.c_str(),
                version_info::resources_version_text);
    return false;
}

bool check_resources_version_ignore_patch()
{
    std::string archive = resources_archive_version();
    std::string expected = version_info::resources_version_text;
    // Cutting at the last dot drops the patch: "7.14.3" and an expected "7.14.0" both leave
    // "7.14". An empty or dotless archive version has nothing to cut and counts as a mismatch.
    size_t dot = archive.rfind('.');
    if (dot != std::string::npos && archive.substr(0, dot) == expected.substr(0, expected.rfind('.'))) {
        log_info(utility_manager_tag(), "Current resources version: %s", archive.c_str());
        return true;
    }
    log_info(utility_manager_tag(), "Current resources version: %s, expected version: %s", archive.c_str(),
             expected.c_str());
    return false;
}

} // namespace zvl::versions
