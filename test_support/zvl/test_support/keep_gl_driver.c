/*
 * Linked into the programs that make GL contexts in the ThreadSanitizer
 * build only. The sanitizer ignores what Mesa's driver does through the
 * called_from_lib suppressions, and it ends the process when a library so
 * named is unloaded, as EGL's termination unloads the driver. Every
 * eglInitialize of the program comes here first: once the real one has
 * loaded the driver, the driver is made to stay for the life of the
 * process (its own libraries stay with it).
 */
#define _GNU_SOURCE
#include <EGL/egl.h>

#include <dlfcn.h>
#include <link.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

typedef EGLBoolean(EGLAPIENTRY* initialize_proc)(EGLDisplay, EGLint*, EGLint*);

enum { max_drivers = 8 };

struct driver_names {
    char* names[max_drivers];
    int count;
};

/* Names only: loading inside the walk would wait for the loader's lock. */
static int note_driver(struct dl_phdr_info* info, size_t size, void* data)
{
    static const char suffix[] = "_dri.so";
    struct driver_names* found = data;
    const char* name = info->dlpi_name;
    size_t length = name != NULL ? strlen(name) : 0;
    (void)size;
    if (length >= sizeof suffix - 1 && strcmp(name + length - (sizeof suffix - 1), suffix) == 0 &&
        found->count < max_drivers) {
        char* copy = strdup(name);
        if (copy != NULL)
            found->names[found->count++] = copy;
    }
    return 0;
}

EGLBoolean EGLAPIENTRY eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor)
{
    initialize_proc next = (initialize_proc)dlsym(RTLD_NEXT, "eglInitialize");
    EGLBoolean initialized = next != NULL && next(display, major, minor);
    if (initialized) {
        struct driver_names found = {{NULL}, 0};
        dl_iterate_phdr(note_driver, &found);
        for (int i = 0; i < found.count; ++i) {
            /* Already loaded: this only marks it as never to be unloaded. */
            dlopen(found.names[i], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            free(found.names[i]);
        }
    }
    return initialized;
}
