// A minimal host of the library through its C interface: sets the library
// up, receives its log records, prints the SDK version line and tears down.
#include <zvl/c_api.h>

#include <cstdio>

namespace {

void print_record(int, const char*, const char* text, void*) { std::fprintf(stderr, "%s\n", text); }

// Prints and frees an error the library stored; true when there was one.
bool failed(zvl_error*& error)
{
    if (error == nullptr)
        return false;
    std::fprintf(stderr, "zvl_sdk error: %s (%s)\n", zvl_error_get_message(error), zvl_error_get_type(error));
    zvl_error_destroy(error);
    error = nullptr;
    return true;
}

} // namespace

int main()
{
    zvl_error* error = nullptr;
    const char* resource_paths[] = {nullptr};
    zvl_utility_manager* manager = zvl_utility_manager_init(resource_paths, &error);
    if (failed(error))
        return 1;
    zvl_utility_manager_set_log_record_callback(manager, print_record, 2, nullptr, &error);
    failed(error);

    char* version = nullptr;
    zvl_get_zuvelo_sdk_version_string(&version, &error);
    bool ok = !failed(error);
    if (ok)
        std::printf("zvl_sdk %s\n", version);
    zvl_memory_free(version);

    zvl_utility_manager_release(manager);
    return ok ? 0 : 1;
}
