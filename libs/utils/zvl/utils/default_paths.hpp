#pragma once

#include "zvl/utils/url.hpp"

#include <functional>
#include <string>

namespace zvl::default_paths {

// The folder queries of the system.
std::string temp_folder();
// The host executable's folder, canonical, ending with "/".
std::string executable_folder();
// The user's caches folder; empty when unknown.
std::string caches_folder();

// The built-in resources: "zvl-resources" beside the library, unless a test
// (or a host with another layout) pointed it elsewhere.
std::string builtin_resources_folder();
// An empty text restores the folder beside the library.
void set_builtin_resources_folder(std::string folder);

// The table of folders by key: 0 the temporary folder, 1 the executable's
// folder, 2 the caches folder followed by "/zuvelo_sdk" (created on every
// call; empty when there is no caches folder). Raises std::bad_function_call
// for another key.
Url get(int key);

// Replaces the function behind a key (an empty function removes it); lets
// tests stand in for the executable's folder.
void set(int key, std::function<std::string()> folder);
// Restores the table of start-up.
void reset();

} // namespace zvl::default_paths
