// The parts of the URL Standard's basic URL parser that absolute http, https
// and mailto addresses go through. The state machine is folded into a few
// functions: scheme, authority (user information, host, port), path, query
// and fragment, each applying the standard's percent-encode set for its part.
#include "links/web_url.h"

#include "core/loaded_library.h"
#include "core/text.h"

#include <fmt/format.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace links {
namespace {

// ---------------------------------------------------------------- percent-encode sets

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

// "#" is not in this set: the fragment starts after the first one, and further ones stay as
// written.
bool in_fragment_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

bool in_query_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

// The apostrophe is escaped in http and https queries but stays as it is in a mailto query.
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }

bool in_path_set(unsigned char c) {
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

// The range from "[" to "]" takes in the backslash too. Escaping "@" and ":" keeps the serialised
// user information from being split differently when it is read again.
bool in_userinfo_set(unsigned char c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
           c == '|';
}

// Works byte by byte, so "é" (C3 A9) becomes "%C3%A9". None of the sets above holds "%", which
// means existing escapes pass through and are not encoded twice.
template <typename InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- IPv4

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // The "0x" test has to come before the octal one, as both start with "0". So "0x10" is 16,
    // "010" is 8, and a lone "0" stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // Reached by a bare "0x", which counts as zero.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = core::hex_digit_value(c);
        // The radix test also refuses digits too large for the base, such as the 8 in "08".
        if (digit < 0 || digit >= radix) return std::nullopt;
        // Anything past 2^32 fails later; only keep it from wrapping round.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
    }
    return value;
}

// Yields one part more than there are separators, empty ones included: "a..b" gives "a", "" and
// "b", and empty text gives one empty part. The result is therefore never empty, which callers
// rely on when they use back().
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// Decides whether a name must be read as IPv4; one trailing dot is ignored.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Catches digits that parse_ipv4_number refuses, such as "09" with its invalid octal digit.
    // "example.09" thus goes to parse_ipv4 and is refused there instead of passing as a name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The room left for the last part: 256 with four parts, 2^24 with two, 2^32 with one. The cap
    // of 2^40 in parse_ipv4_number lies above all of these, so a capped value is still refused.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// ---------------------------------------------------------------- IPv6

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reads past the end give -1, so the look-ahead below needs no bounds checks of its own.
    const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // "::" takes up one zero piece at once, and compress remembers the index just after it.
        // The pieces that follow are written from there and moved to the end later.
        compress = ++piece;
    }
    while (at(p) != -1) {
        // Stops a ninth piece before anything is written beyond the array.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave the number of zeros in each gap undecided.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && core::hex_digit_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + core::hex_digit_value(static_cast<char>(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and
            // read them again as decimal. The tail fills two pieces, hence the limit of 6.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
                while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
                    const unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        // Refuses a leading zero: "0" is a valid number here, "01" is not.
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index
                // moves on after the second and the fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ":" may not end the address. "1::" passes because another ":" still follows
            // the first.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. For "1::2" the array holds 1, 0,
        // 2 with piece 3 and compress 2, so one swap puts the 2 at index 7 and leaves zeros
        // between.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" all eight pieces have to be written out.
        return std::nullopt;
    }
    return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison
    // below lets the first of two equally long runs win.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        i += run == 0 ? 1 : run;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before has already written its ":", so one more completes the "::"; at
            // index 0 there is none before and both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// ---------------------------------------------------------------- hosts

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
        case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Applied after percent-decoding, so a "%" found here is one that decoding left or produced, and
// the name is refused.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Such a name is plain ASCII, yet it cannot simply be lower-cased: its encoded label has to be
// checked by the library.
bool has_punycode_label(std::string_view domain) {
    for (const auto label : split(domain, '.')) {
        if (label.size() >= 4 && core::iequals_ascii(label.substr(0, 4), "xn--")) return true;
    }
    return false;
}

// libidn2, opened the first time a name needs it: most addresses are plain
// ASCII, and a linked library would be loaded at every start of the program.
struct Idn2 {
    decltype(&::idn2_to_ascii_8z) to_ascii_8z = nullptr;
    decltype(&::idn2_free) free = nullptr;
};

core::Result<Idn2> open_idn2() {
    // The soname of the ABI the declarations in <idn2.h> describe.
    auto library = TRY(core::LoadedLibrary::open("libidn2.so.0", "the domain name library"));
    Idn2 idn2;
    library.bind("idn2_to_ascii_8z", idn2.to_ascii_8z);
    library.bind("idn2_free", idn2.free);
    TRY(library.complete());
    return idn2;
}

const Idn2* idn2_library() {
    // Initialised once, even with several threads calling. A failure is kept as well, so a missing
    // library is not looked for again.
    static const core::Result<Idn2> library = open_idn2();
    return library.ok() ? &library.value() : nullptr;
}

// UTS #46 ToASCII, non-transitional, as the standard's "domain to ASCII"
// asks; plain ASCII names without punycode labels only need lower-casing.
// Without the library no other name can be checked, so none is taken.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !has_punycode_label(domain)) return core::ascii_lower(domain);
    if (!core::is_valid_utf8(domain)) return std::nullopt;
    const Idn2* idn2 = idn2_library();
    if (!idn2) return std::nullopt;
    char* converted = nullptr;
    if (idn2->to_ascii_8z(domain.c_str(), &converted, IDN2_NONTRANSITIONAL) != IDN2_OK) return std::nullopt;
    // The buffer was allocated by libidn2, so it is copied and then given back through the
    // library's own idn2_free.
    std::string out(converted);
    idn2->free(converted);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> parse_special_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialise_ipv6(*address);
    }
    // Decoding comes before the checks, so an escaped delimiter is judged as the character it
    // stands for: "a%2Fb.com" decodes to "a/b.com" and is refused.
    auto ascii = domain_to_ascii(core::percent_decode(input));
    if (!ascii) return std::nullopt;
    for (const char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// The host form for mailto addresses written with "//". It is neither decoded nor lower-cased and
// may be empty; IPv6 literals are handled as for web hosts.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialise_ipv6(*address);
    }
    for (const char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return percent_encode(input, in_c0_control_set);
}

// ---------------------------------------------------------------- parts

struct Authority {
    std::string username;
    std::string password;
    std::string host;
    std::optional<std::uint16_t> port;
};

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

std::optional<Authority> parse_authority(std::string_view text, std::string_view scheme, bool special) {
    Authority out;
    // The last "@" ends the user information and earlier ones are escaped: "a@b@host" has the
    // username "a%40b".
    if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = text.substr(0, at);
        const auto colon = userinfo.find(':');
        out.username = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
        // Only the first ":" separates the two, so "u:p:q" has the password "p%3Aq".
        if (colon != std::string_view::npos) out.password = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
        text.remove_prefix(at + 1);
        // User information has to be followed by a host.
        if (text.empty()) return std::nullopt;
    }
    // The port follows the last ":" outside an IPv6 literal's brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') in_brackets = true;
        if (text[i] == ']') in_brackets = false;
        // The scan stops at the first ":" outside brackets. In "[::1]:8080" that is the one before
        // 8080; in "h:80:90" the port text is "80:90", which the digit test refuses.
        if (text[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const std::string_view host_text = text.substr(0, colon);
    if (special && host_text.empty()) return std::nullopt;
    auto host = special ? parse_special_host(host_text) : parse_opaque_host(host_text);
    if (!host) return std::nullopt;
    out.host = std::move(*host);
    if (colon != std::string_view::npos) {
        const std::string_view port_text = text.substr(colon + 1);
        if (!std::all_of(port_text.begin(), port_text.end(), is_ascii_digit)) return std::nullopt;
        // An empty port, as in "h:", is accepted and dropped.
        if (!port_text.empty()) {
            unsigned long port = 0;
            for (const char c : port_text) {
                port = port * 10 + static_cast<unsigned long>(c - '0');
                // Testing after each digit keeps a long run of digits from overflowing; leading
                // zeros do no harm, so "0080" is 80.
                if (port > 65535) return std::nullopt;
            }
            // 443 is dropped for https but kept for http. For mailto there is no default, and an
            // empty optional equals no number, so its port is kept.
            if (default_port(scheme) != port) out.port = static_cast<std::uint16_t>(port);
        }
    }
    return out;
}

bool is_single_dot(std::string_view segment) { return segment == "." || core::iequals_ascii(segment, "%2e"); }

// Escaped dots count as dots; otherwise "/a/%2E%2e/b" would keep a step upwards that a browser
// resolves.
bool is_double_dot(std::string_view segment) {
    const std::string lower = core::ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The segments of a hierarchical path; `special` also splits at "\".
std::vector<std::string> parse_path(std::string_view text, bool special) {
    // Dot segments are resolved during the split: for "/a/../b" the "a" is pushed and popped
    // again, leaving "b".
    std::vector<std::string> path;
    const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
    std::size_t start = 0;
    // A leading separator only opens the path.
    if (!text.empty() && is_separator(text.front())) start = 1;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string_view segment = text.substr(start, end - start);
        const bool more = end < text.size();
        if (is_double_dot(segment)) {
            // A ".." at the root has nothing to remove and is ignored.
            if (!path.empty()) path.pop_back();
            // A dot segment at the end leaves an empty segment, which keeps the closing slash:
            // "/a/.." becomes "/".
            if (!more) path.emplace_back();
        } else if (is_single_dot(segment)) {
            if (!more) path.emplace_back();
        } else {
            path.push_back(percent_encode(segment, in_path_set));
        }
        if (!more) break;
        start = end + 1;
    }
    return path;
}

}  // namespace

// Puts "/" before each segment, so a list with one empty segment gives "/" and an empty list gives
// nothing.
std::string WebUrl::path_text() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path) out += "/" + segment;
    return out;
}

// Joins the parts without escaping anything, so they must already be encoded as parse_web_url
// leaves them. A present but empty query or fragment still writes its "?" or "#".
std::string WebUrl::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path_text();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
    // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
    if (text.empty() || !is_ascii_alpha(text.front())) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() && (is_ascii_alpha(text[colon]) || is_ascii_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.')) {
        ++colon;
    }
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;

    WebUrl url;
    url.scheme = core::ascii_lower(text.substr(0, colon));
    const bool special = url.scheme == "http" || url.scheme == "https";
    if (!special && url.scheme != "mailto") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);

    // The fragment and the query end everything before them.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        // Cutting at "#" before looking for "?" leaves a question mark in the fragment alone:
        // "a#b?c" has the fragment "b?c" and no query.
        url.fragment = percent_encode(rest.substr(hash + 1), in_fragment_set);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1), special ? in_special_query_set : in_query_set);
        rest = rest.substr(0, question);
    }

    const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    if (special) {
        // Browsers take any run of slashes or backslashes after "http:" as "//".
        while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
    } else {
        if (rest.empty() || rest.front() != '/') {
            url.opaque_path = percent_encode(rest, in_c0_control_set);
        } else {
            url.path = parse_path(rest, false);
        }
        return url;
    }

    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    auto authority = parse_authority(rest.substr(0, end), url.scheme, special);
    if (!authority) return std::nullopt;
    url.username = std::move(authority->username);
    url.password = std::move(authority->password);
    url.host = std::move(authority->host);
    url.port = authority->port;
    const std::string_view path = rest.substr(end);
    if (special || !path.empty()) url.path = parse_path(path, special);
    return url;
}

}  // namespace links
