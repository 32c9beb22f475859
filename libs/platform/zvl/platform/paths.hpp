#pragma once

#include <string>

namespace zvl::platform {

// The running executable's path (from /proc/self/exe); empty when unknown.
std::string executable_path();

// The path of the loaded module (shared library or executable) that holds
// `address`; empty when the loader does not know it.
std::string module_path(const void* address);

// The user's caches folder, "<home>/.cache" with the home folder taken from
// the password database (not from the environment); empty when unknown.
std::string user_caches_folder();

} // namespace zvl::platform
