/*
 * Loads a shared library and fills the caller's function slots by name, all or nothing: one
 * missing symbol clears every slot, leaving no half-filled table behind.
 */
#include "runtime_library.h"

#include <dlfcn.h>

bool RuntimeLibrary::open(const char *soname,
                          std::initializer_list<std::pair<const char *, void **>> functions)
{
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    for (const auto &[name, slot] : functions) {
        *slot = dlsym(handle, name);
        if (!*slot) {
            for (const auto &[unused, filled] : functions)
                *filled = nullptr;
            return false;
        }
    }
    return true;
}
