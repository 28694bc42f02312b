// A shared library the program opens when it first needs it instead of
// linking it, so that its start does not pay for mapping and relocating it
// and everything it brings along. The caller keeps a table of function
// pointers, each declared with the type of the function it stands for
// (decltype of the header's declaration), and fills it once:
//
//     auto library = TRY(core::LoadedLibrary::open("libcurl.so.4", "the HTTP library"));
//     library.bind("curl_easy_init", table.easy_init);
//     ...
//     TRY(library.complete());
//
// The library stays loaded for the life of the process: what it handed out
// may be freed by any thread at any time.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace core {

class LoadedLibrary {
public:
    // Opens `soname`; `what` names it in the error, as in
    // "could not load the HTTP library (libcurl.so.4): {the loader's reason}".
    static Result<LoadedLibrary> open(const char* soname, std::string_view what);

    // Points `slot` at the library's function `name` (looked up in the
    // library and the libraries it depends on).
    template <typename Function>
    void bind(const char* name, Function& slot) {
        slot = reinterpret_cast<Function>(symbol(name));
    }

    // Success when every bound name was found, else an error naming the
    // first one that was not.
    Status complete() const;

private:
    LoadedLibrary(void* handle, const char* soname, std::string_view what)
        : handle_(handle), soname_(soname), what_(what) {}
    void* symbol(const char* name);

    void* handle_;
    std::string soname_;
    std::string what_;
    std::string missing_;
};

}  // namespace core
