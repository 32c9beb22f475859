// Sets the library up with its built-in resources only (the folder the
// package installs beside the library), prints the versions and releases.
#include <zvl/interfaces/frame_data.hpp>
#include <zvl/interfaces/recognizer.hpp>
#include <zvl/interfaces/utility_manager.hpp>

#include <exception>
#include <iostream>

int main()
{
    using zvl::interfaces::utility_manager;
    try {
        utility_manager::initialize({});
        std::cout << "zvl_sdk " << utility_manager::get_zuvelo_sdk_version_string() << "\n";
        std::cout << "resources " << utility_manager::get_zuvelo_sdk_resources_version_archive_string() << "\n";
        const bool resources_match = utility_manager::check_zuvelo_sdk_resources_version();
        // A type of the class interface made through its factory.
        const bool frame_made = zvl::interfaces::frame_data::create() != nullptr;
        utility_manager::release();
        if (!resources_match || !frame_made) {
            std::cerr << "built-in resources not found beside the library or no frame data\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
