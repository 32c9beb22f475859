#pragma once

// A temporary effect folder with one shader pair ("shared.vert",
// "shared.frag"), read through a caching resource manager.

#include <zvl/utils/resource_manager.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace zvl::bench {

struct effect_folder {
    effect_folder(const std::string& prefix, const std::string& shader_body)
        : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
        std::ofstream(path / "shared.vert") << "void main() {" << shader_body << "}\n";
        std::ofstream(path / "shared.frag") << "void main() {" << shader_body << "}\n";
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.set_use_cache(true);
        context.prefixes.insert("file://" + path.string());
    }
    ~effect_folder() { std::filesystem::remove_all(path); }

    std::filesystem::path path;
    resource_manager resources;
    resource_context context;
};

// The manager stores the player's video player and audio manager; no kind
// made here reaches them.
template <class T>
T& unused()
{
    alignas(16) static unsigned char storage[64] = {};
    return *reinterpret_cast<T*>(storage);
}

} // namespace zvl::bench
