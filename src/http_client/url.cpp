/*
 * Builds query strings from name-value pairs, percent-encoding both sides, and appends them to a
 * URL that may already carry a query.
 */
#include "http_client/http_client.h"

namespace http_client {

std::string url_encode(std::string_view component) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(component.size() * 3);
    for (const char c : component) {
        // Where char is signed, a byte from 0x80 up would be negative and shift to a negative
        // index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string query_string(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += url_encode(name);
        out += '=';
        out += url_encode(value);
    }
    return out;
}

// Picks the joint from what the URL holds: "/s?a=1" gets "&b=2", while "/s?" and "/s?a=1&" get
// "b=2" directly.
std::string with_query(std::string_view url, const QueryPairs& pairs) {
    std::string out(url);
    if (pairs.empty()) return out;
    if (url.find('?') == std::string_view::npos) {
        out += '?';
    } else if (!url.ends_with('?') && !url.ends_with('&')) {
        out += '&';
    }
    out += query_string(pairs);
    return out;
}

}  // namespace http_client
