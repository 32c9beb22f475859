/* A C11 host built from the installed package alone: sets the library up
 * with the installed resource folder (argv[1]), prints the version and
 * releases. */
#include <zvl/c_api.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <resource folder>\n", argv[0]);
        return 2;
    }
    const char* folders[] = {argv[1], NULL};
    zvl_error* error = NULL;
    zvl_utility_manager* manager = zvl_utility_manager_init(folders, &error);
    if (error != NULL) {
        fprintf(stderr, "init failed: %s\n", zvl_error_get_message(error));
        zvl_error_destroy(error);
        return 1;
    }
    char* version = NULL;
    zvl_get_zuvelo_sdk_version_string(&version, &error);
    if (error != NULL || version == NULL) {
        fprintf(stderr, "no version\n");
        zvl_utility_manager_release(manager);
        return 1;
    }
    printf("zvl_sdk %s\n", version);
    zvl_memory_free(version);
    zvl_utility_manager_release(manager);
    return 0;
}
