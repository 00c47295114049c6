#pragma once

#include <initializer_list>
#include <utility>

// A system library opened when first needed (dlopen) instead of at process start: each library the
// executable names is mapped and relocated before main() runs, with its own dependencies, which
// the first window then waits for. Kept open for the rest of the process.
class RuntimeLibrary
{
public:
    // Opens soname (a library already loaded, e.g. by a GStreamer plugin, is reused) and resolves
    // each named function into its slot. False when the library or one of them is missing; the
    // slots are then left empty.
    static bool open(const char *soname,
                     std::initializer_list<std::pair<const char *, void **>> functions);
};

// Fills the function pointer slot with the symbol's address (the usual dlsym cast, in one place).
template<typename F>
std::pair<const char *, void **> runtimeSymbol(const char *name, F &slot)
{
    return {name, reinterpret_cast<void **>(&slot)};
}
