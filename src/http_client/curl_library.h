// libcurl, opened when the program first needs it rather than when it starts.
//
// libcurl brings some thirty shared libraries with it (TLS, Kerberos, LDAP,
// SSH, IDN ...), and mapping and relocating them all took about a fifth of
// the desktop Hub's start, before its port file was in place, though nothing
// in the start talks HTTP to the outside world. So the program does not link
// libcurl: the first request or URL parse opens it, runs its process-wide
// set-up once, and every caller then goes through the table of functions
// below. The declarations still come from <curl/curl.h>, so each entry has
// exactly the type of the function it stands for.
#pragma once

#include "core/result.h"

#include <curl/curl.h>

namespace http_client {

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
};

// The library, opened and set up on the first call from any thread; later
// calls answer the same table, or the same error when it could not be
// opened ("could not load the HTTP library (libcurl.so.4): ...").
core::Result<const CurlLibrary*> curl_library();

// Owners of what libcurl hands out, freed through the same table.
struct CurlUrlDeleter {
    const CurlLibrary* curl;
    void operator()(CURLU* url) const { curl->url_cleanup(url); }
};
struct CurlTextDeleter {
    const CurlLibrary* curl;
    void operator()(char* text) const { curl->free(text); }
};

}  // namespace http_client
