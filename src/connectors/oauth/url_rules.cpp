// URLs of any scheme, read as the URL Standard reads them. The links module
// parses the schemes the Hub hands to a browser; every other scheme is
// parsed here by lending it the grammar of one of those: ws and wss are
// http and https with the same default ports, ftp is http with port 21 as
// its default, and every scheme that is not special follows the same rules
// as mailto. The origin is a tuple only for the special schemes but file.
#include "connectors/oauth/url_rules.h"

#include "core/text.h"
#include "http_client/curl_library.h"
#include "links/web_url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace connectors::oauth {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

// Leading and trailing C0 controls and spaces go, and so does every tab and
// line break inside.
std::string clean_input(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// The length of the scheme before ":", or 0 when the text has none.
std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_ascii_alpha(text.front())) return 0;
    std::size_t end = 1;
    while (end < text.size() && (is_ascii_alnum(text[end]) || text[end] == '+' || text[end] == '-' || text[end] == '.')) {
        ++end;
    }
    return end < text.size() && text[end] == ':' ? end : 0;
}

std::optional<links::WebUrl> parse_as(std::string_view stand_in, std::string_view rest) {
    return links::parse_web_url(std::string(stand_in) + ":" + std::string(rest));
}

// ftp read through http: port 80 is ftp's only when it was written, which
// the https reading shows; port 21 is ftp's default.
std::optional<links::WebUrl> parse_ftp(std::string_view rest) {
    auto url = parse_as("http", rest);
    if (!url) return std::nullopt;
    if (!url->port) {
        const auto with_tls = parse_as("https", rest);
        if (with_tls && with_tls->port == 80) url->port = 80;
    } else if (*url->port == 21) {
        url->port.reset();
    }
    return url;
}

std::optional<links::WebUrl> parse_scheme(const std::string& scheme, std::string_view rest) {
    if (scheme == "http" || scheme == "https") return parse_as(scheme, rest);
    if (scheme == "ws") return parse_as("http", rest);
    if (scheme == "wss") return parse_as("https", rest);
    if (scheme == "ftp") return parse_ftp(rest);
    if (scheme == "file") {
        // A file URL always has a host, empty when none is written.
        const bool has_authority = rest.starts_with("//") || rest.starts_with("\\\\");
        std::string path(rest.substr(has_authority ? 2 : 0));
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!has_authority && !path.starts_with('/')) path.insert(0, "/");
        return parse_as("mailto", "//" + path);
    }
    return parse_as("mailto", rest);
}

bool has_tuple_origin(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// The serialised host names this computer: "localhost", [::1], or an IPv4
// address in 127.0.0.0/8, which the parser writes as numbers only; a name
// such as "127.example.com" is anyone's.
bool is_loopback_host(std::string_view host) {
    const bool ipv4 = std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    return host == "localhost" || host == "[::1]" || (ipv4 && host.starts_with("127."));
}

bool form_unescaped(unsigned char c) {
    return is_ascii_alnum(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_';
}

}  // namespace

core::Result<ParsedUrl> parse_url(std::string_view text) {
    const std::string input = clean_input(text);
    const std::size_t length = scheme_length(input);
    if (length == 0) return core::fail(std::string(kRelativeUrlText));
    ParsedUrl out;
    out.scheme = core::ascii_lower(std::string_view(input).substr(0, length));
    auto url = parse_scheme(out.scheme, std::string_view(input).substr(length + 1));
    if (!url) return core::fail(std::string(kInvalidUrlText));
    url->scheme = out.scheme;
    out.href = url->href();
    out.host = url->host;
    out.loopback = url->host && is_loopback_host(*url->host);
    out.port = url->port;
    out.path = url->path_text();
    out.query = url->query;
    out.origin = "null";
    if (has_tuple_origin(out.scheme) && url->host) {
        out.origin = out.scheme + "://" + *url->host;
        if (url->port) out.origin += ":" + std::to_string(*url->port);
    }
    return out;
}

Pairs parse_form(std::string_view query) {
    Pairs pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view item = query.substr(start, end - start);
        if (!item.empty()) {
            const auto equals = item.find('=');
            const std::string_view name = item.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? "" : item.substr(equals + 1);
            pairs.emplace_back(core::to_utf8_lossy(core::percent_decode(name, core::PlusSign::space)),
                               core::to_utf8_lossy(core::percent_decode(value, core::PlusSign::space)));
        }
        start = end + 1;
    }
    return pairs;
}

std::string form(const Pairs& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto encode = [](std::string& out, std::string_view text) {
        for (const unsigned char c : core::to_utf8_lossy(text)) {
            if (form_unescaped(c)) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

bool sends_in_clear(const ParsedUrl& url) { return url.scheme == "http" && !url.loopback; }

namespace {

// Scheme, host and port as the HTTP library reads a URL; the port always
// given, the default one included. Nothing when it refuses the text.
struct LibraryReading {
    std::string scheme;
    std::string host;
    std::string port;
};

std::optional<std::string> curl_part(const http_client::CurlLibrary& curl, CURLU* url, CURLUPart part, unsigned flags) {
    char* raw = nullptr;
    if (curl.url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
    const std::unique_ptr<char, http_client::CurlTextDeleter> owned(raw, {&curl});
    return std::string(raw);
}

// Nothing as well when the library cannot be loaded: a URL no one could
// read is not one the rules accept.
std::optional<LibraryReading> library_reading(const std::string& text) {
    const auto library = http_client::curl_library();
    if (!library.ok()) return std::nullopt;
    const http_client::CurlLibrary& curl = **library;
    const std::unique_ptr<CURLU, http_client::CurlUrlDeleter> url(curl.url(), {&curl});
    if (!url || curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // A zone id ("%25eth0") is a second way of naming where the request goes
    // that the URL rules have no word for.
    if (curl_part(curl, url.get(), CURLUPART_ZONEID, 0)) return std::nullopt;
    auto scheme = curl_part(curl, url.get(), CURLUPART_SCHEME, 0);
    auto host = curl_part(curl, url.get(), CURLUPART_HOST, 0);
    auto port = curl_part(curl, url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return LibraryReading{core::ascii_lower(*scheme), core::ascii_lower(*host), std::move(*port)};
}

// The authority as written: after "scheme://", up to the path, query or
// fragment.
std::string_view written_authority(std::string_view text) {
    const std::size_t start = text.find("://");
    if (start == std::string_view::npos) return {};
    const std::string_view rest = text.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// Characters the two readers take differently: a browser reads "\" as "/"
// where curl keeps it, and user info, blanks and controls in the authority
// are where one reader's host ends and the other's begins.
bool written_plainly(std::string_view text) {
    if (text.find('\\') != std::string_view::npos) return false;
    for (const char c : written_authority(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '@') return false;
    }
    return true;
}

// IPv6 addresses have many spellings ("[::ffff:127.0.0.1]" is
// "[::ffff:7f00:1]"): they are compared as the addresses they are.
bool same_host(const std::string& ours, const std::string& library) {
    if (ours == library) return true;
    if (!ours.starts_with('[') || !library.starts_with('[') || !ours.ends_with(']') || !library.ends_with(']')) {
        return false;
    }
    in6_addr a{};
    in6_addr b{};
    const std::string first = ours.substr(1, ours.size() - 2);
    const std::string second = library.substr(1, library.size() - 2);
    return ::inet_pton(AF_INET6, first.c_str(), &a) == 1 && ::inet_pton(AF_INET6, second.c_str(), &b) == 1 &&
           std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_place(const ParsedUrl& url, const LibraryReading& reading) {
    const std::string default_port = url.scheme == "https" ? "443" : "80";
    const std::string port = url.port ? std::to_string(*url.port) : default_port;
    return reading.scheme == url.scheme && url.host && same_host(*url.host, reading.host) && reading.port == port;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string_view refusal_text(AddressRefusal refusal) {
    return refusal == AddressRefusal::in_clear ? kClearAddressText : kUnreadableAddressText;
}

CheckedAddress check_address(std::string_view text, Carries carries) {
    CheckedAddress out;
    const std::string input = clean_input(text);
    if (!written_plainly(input)) return out;
    auto parsed = parse_url(input);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host) return out;
    // What is sent is the href; the text as written must still be one the
    // library takes and reads to the same place, so that no reader of the
    // stored text can be led elsewhere. A name written in Unicode is
    // compared through its href only, the library not converting it.
    const auto sent = library_reading(parsed->href);
    const auto written = library_reading(input);
    if (!sent || !written || !same_place(*parsed, *sent)) return out;
    if (is_ascii(input) && !same_place(*parsed, *written)) return out;
    if (carries == Carries::secret && sends_in_clear(*parsed)) {
        out.refusal = AddressRefusal::in_clear;
        return out;
    }
    out.url = std::move(*parsed);
    return out;
}

}  // namespace connectors::oauth
