#include "http_client/curl_library.h"

#include "core/loaded_library.h"

namespace http_client {
namespace {

core::Result<CurlLibrary> open_library() {
    // The soname of the ABI the declarations in <curl/curl.h> describe.
    auto library = TRY(core::LoadedLibrary::open("libcurl.so.4", "the HTTP library"));
    CurlLibrary curl;
    library.bind("curl_easy_init", curl.easy_init);
    library.bind("curl_easy_cleanup", curl.easy_cleanup);
    library.bind("curl_easy_reset", curl.easy_reset);
    library.bind("curl_easy_setopt", curl.easy_setopt);
    library.bind("curl_easy_getinfo", curl.easy_getinfo);
    library.bind("curl_easy_perform", curl.easy_perform);
    library.bind("curl_easy_strerror", curl.easy_strerror);
    library.bind("curl_slist_append", curl.slist_append);
    library.bind("curl_slist_free_all", curl.slist_free_all);
    library.bind("curl_free", curl.free);
    library.bind("curl_url", curl.url);
    library.bind("curl_url_cleanup", curl.url_cleanup);
    library.bind("curl_url_set", curl.url_set);
    library.bind("curl_url_get", curl.url_get);
    library.bind("curl_url_strerror", curl.url_strerror);
    decltype(&::curl_global_init) global_init = nullptr;
    library.bind("curl_global_init", global_init);
    TRY(library.complete());
    // The process-wide set-up curl asks for before any handle exists and
    // while no other thread uses the library, which holds here: no one has
    // the table yet.
    const CURLcode code = global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) return core::fail("could not start the HTTP library: {}", curl.easy_strerror(code));
    return curl;
}

}  // namespace

core::Result<const CurlLibrary*> curl_library() {
    // A function-local static is initialised exactly once even when several
    // threads make their first request together.
    static const core::Result<CurlLibrary> library = open_library();
    if (!library.ok()) return core::fail(library.error());
    return &library.value();
}

}  // namespace http_client
