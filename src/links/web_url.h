// Reading a link the way a browser reads it (the WHATWG URL Standard), for
// the schemes the Hub ever hands to a browser: http, https and mailto.
//
// A document may hold any text as a link; what reaches the browser must be
// what the browser itself would make of it, so that "HTTP://Example.COM",
// "https:\\\\host" or "http://0x7f.1/" are judged by the host and scheme the
// browser would go to, not by how the text happens to be spelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links {

struct WebUrl {
    std::string scheme;                  // lower case: "http", "https" or "mailto"
    std::string username;                // percent-encoded as serialised
    std::string password;
    std::optional<std::string> host;     // serialised: a lower-case domain, dotted IPv4 or "[v6]"
    std::optional<std::uint16_t> port;   // absent also when it is the scheme's default
    std::vector<std::string> path;       // segments of a hierarchical path
    std::optional<std::string> opaque_path;  // "mailto:" addresses
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The address as the standard serialises it.
    std::string href() const;
    // The path as serialised ("/a/b", or the opaque path).
    std::string path_text() const;
};

// Parses an absolute URL whose scheme is http, https or mailto. Nothing for
// any other scheme, for a relative reference and for text the standard
// rejects (a bad host, port or IP address).
std::optional<WebUrl> parse_web_url(std::string_view text);

}  // namespace links
