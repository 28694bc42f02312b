// The URL rules the connectors use: absolute URLs of any scheme with their
// scheme and origin, and form-urlencoded query pairs, as browsers read them.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace connectors::oauth {

inline constexpr std::string_view kRelativeUrlText = "relative URL without a base";
inline constexpr std::string_view kInvalidUrlText = "invalid URL";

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
    // Absent when it is the scheme's default.
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
};

// An absolute URL, or the parser's message (kRelativeUrlText when the text
// has no scheme, kInvalidUrlText when the rest is not a URL of its scheme).
core::Result<ParsedUrl> parse_url(std::string_view text);

// Whether a secret sent to this address would cross the network unencrypted:
// plain http to anything but this computer.
bool sends_in_clear(const ParsedUrl& url);

// Why an address is not used for a request.
enum class AddressRefusal {
    // Not an http or https URL, refused by either URL reader, read by the
    // two to different places, or written with parts the two read apart
    // (a backslash, user info, blanks or controls in the authority).
    unreadable,
    // Plain http to anything but this computer, for a request that carries
    // a secret.
    in_clear,
};

enum class Carries { nothing, secret };

inline constexpr std::string_view kUnreadableAddressText =
    "the address is not an http or https URL that reads the same everywhere";
inline constexpr std::string_view kClearAddressText =
    "the address would carry a secret unencrypted; plain http is only for this computer";
std::string_view refusal_text(AddressRefusal refusal);

// The one check before any request of the connectors: the address as both
// this module's URL rules and the HTTP library read it. Requests go to the
// checked URL's href, never to the text as written.
struct CheckedAddress {
    std::optional<ParsedUrl> url;
    AddressRefusal refusal = AddressRefusal::unreadable;
};
CheckedAddress check_address(std::string_view text, Carries carries);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The query's pairs, decoded: "+" is a space, percent escapes decoded.
Pairs parse_form(std::string_view query);

// application/x-www-form-urlencoded: names and values percent-encoded, a
// space as "+", pairs joined by "&".
std::string form(const Pairs& pairs);

}  // namespace connectors::oauth
