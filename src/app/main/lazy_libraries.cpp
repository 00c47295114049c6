// The libraries the executable reaches through stand-ins (cmake/lazy_library_stubs.cmake): opened
// at the first call of any of their functions, not with the process. The first call can come from
// any thread; one of them resolves, the others wait.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

extern "C" {

struct TpxLazySymbol
{
    const char *name;
    void **slot;
};

__attribute__((visibility("hidden"))) extern const TpxLazySymbol tpx_lazy_symbols[];
__attribute__((visibility("hidden"))) extern const unsigned tpx_lazy_symbol_count;
__attribute__((visibility("hidden"))) extern const char *const tpx_lazy_libraries[];
__attribute__((visibility("hidden"))) extern const unsigned tpx_lazy_library_count;

__attribute__((visibility("hidden"))) void tpx_lazy_resolve()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // In link order, each with the libraries it needs, as the loader would have at start.
        void *handles[16] = {};
        const unsigned libraries = tpx_lazy_library_count;
        if (libraries > sizeof handles / sizeof *handles)
            std::abort();
        for (unsigned i = 0; i < libraries; ++i) {
            handles[i] = dlopen(tpx_lazy_libraries[i], RTLD_NOW | RTLD_GLOBAL);
            if (!handles[i]) {
                std::fprintf(stderr, "calvora-tellafon: cannot load %s: %s\n",
                             tpx_lazy_libraries[i], dlerror());
                std::abort();
            }
        }
        for (unsigned s = 0; s < tpx_lazy_symbol_count; ++s) {
            void *address = nullptr;
            for (unsigned i = 0; i < libraries && !address; ++i)
                address = dlsym(handles[i], tpx_lazy_symbols[s].name);
            if (!address) {
                std::fprintf(stderr, "calvora-tellafon: %s not found\n", tpx_lazy_symbols[s].name);
                std::abort();
            }
            // Another thread may jump through the slot meanwhile: an aligned pointer store.
            __atomic_store_n(tpx_lazy_symbols[s].slot, address, __ATOMIC_RELEASE);
        }
    });
}
}
