// Where Google's APIs live. One value names every Google address the Hub
// uses, so a loopback fake can stand in for all of them at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace gslides::client {

// The environment variable that points Google access at a loopback fake;
// honoured only in isolated mode.
inline constexpr std::string_view kGoogleOverrideVariable = "PLOTWRIGHT_EVAL_GOOGLE_URL";

struct GoogleEndpoints {
    std::string slides_api = "https://slides.googleapis.com";
    std::string docs_api = "https://docs.googleapis.com";
    std::string google_api = "https://www.googleapis.com";
    // Editor addresses.
    std::string docs_host = "https://docs.google.com";
    // Pictures are fetched only from these domains (or their subdomains) over
    // content_scheme.
    std::vector<std::string> content_domains = {"googleusercontent.com", "google.com", "googleapis.com"};
    std::string content_scheme = "https";
    // The cloud-storage host: upload addresses on it get no extra headers.
    std::string storage_host = "storage.googleapis.com";

    // Google's published addresses.
    static GoogleEndpoints google() { return {}; }
    // Every API at one loopback origin "http://127.0.0.1:PORT", whose
    // pictures count as Google's.
    static GoogleEndpoints loopback(std::string_view origin);

    std::string slides_base() const { return slides_api + "/v1/presentations"; }
    std::string docs_base() const { return docs_api + "/v1/documents"; }
    std::string drive_base() const { return google_api + "/drive/v3/files"; }
};

// Reads an override value: an http or https origin on a loopback host
// (127.0.0.0/8, localhost, [::1]) with an optional port, nothing after it but
// an optional "/". Anything else is refused with a text that says why.
core::Result<GoogleEndpoints> endpoints_from_override(std::string_view value);

// What start-up uses: Google's own addresses, or in isolated mode a valid
// override. Logs the override it takes, and one it ignores, on "[gslides]".
GoogleEndpoints endpoints_at_start(bool isolated);

}  // namespace gslides::client
