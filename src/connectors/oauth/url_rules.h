// The URL rules the connectors use: absolute URLs of any scheme with their
// scheme and origin, and form-urlencoded query pairs, as browsers read them.
#pragma once

#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace connectors::oauth {

struct ParsedUrl {
    // Lower case, without ":".
    std::string scheme;
    // The serialised URL.
    std::string href;
    // The ASCII serialisation of the origin ("null" for an opaque one).
    std::string origin;
    // Host as serialised, and whether it is a loopback address.
    std::optional<std::string> host;
    bool loopback = false;
    std::string path;
    std::optional<std::string> query;
};

// An absolute URL, or the parser's message.
core::Result<ParsedUrl> parse_url(std::string_view text);

// The query's pairs, decoded: "+" is a space, percent escapes decoded.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);

}  // namespace connectors::oauth
