// Addresses taken apart by libcurl's own URL parser, so the Hub judges an
// address exactly as the transfer that follows will read it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace gslides::client {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 in brackets; empty when none
    std::string port;    // as written; empty when none
    std::string path;
    std::string query;  // raw, without "?", not decoded; empty when none
    bool has_query = false;
    bool has_user = false;
    bool has_fragment = false;
};

// The parser's description of the fault when the text is no absolute URL.
core::Result<UrlParts> parse_url(std::string_view text);

}  // namespace gslides::client
