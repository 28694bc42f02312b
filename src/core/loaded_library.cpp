#include "core/loaded_library.h"

#include <dlfcn.h>

namespace core {

Result<LoadedLibrary> LoadedLibrary::open(const char* soname, std::string_view what) {
    // Its own symbols stay out of the global scope: nothing else in the
    // program should bind to them by accident.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail("could not load {} ({}): {}", what, soname, ::dlerror());
    return LoadedLibrary(handle, soname, what);
}

void* LoadedLibrary::symbol(const char* name) {
    void* found = ::dlsym(handle_, name);
    if (!found && missing_.empty()) missing_ = name;
    return found;
}

Status LoadedLibrary::complete() const {
    if (!missing_.empty()) return fail("could not load {} ({}): it has no {}", what_, soname_, missing_);
    return {};
}

}  // namespace core
