// Where the service is, and which addresses the bearer token may travel to.
#include "core/env.h"
#include "core/text.h"
#include "features/features.h"
#include "session/build_settings.h"
#include "session/session.h"

#include <algorithm>

namespace session {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 127.a.b.c written plainly: four decimal parts of one to three digits, each
// at most 255. The spellings browsers would also read as loopback (0x7f.1,
// 2130706433) are refused rather than interpreted.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) return false;
        const int value = std::stoi(std::string(part));
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_loopback_host(std::string_view host) {
    return core::iequals_ascii(host, "localhost") || host == "[::1]" || is_loopback_ipv4(host);
}

bool is_valid_port(std::string_view port) {
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return false;
    return std::stoi(std::string(port)) <= 65535;
}

// The host of an authority "host" or "host:port"; nothing when the port is
// not a port.
std::optional<std::string_view> host_of(std::string_view authority) {
    std::size_t port_colon = std::string_view::npos;
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port_colon = close + 1;
        }
    } else {
        port_colon = authority.find(':');
    }
    if (port_colon == std::string_view::npos) return authority;
    if (!is_valid_port(authority.substr(port_colon + 1))) return std::nullopt;
    return authority.substr(0, port_colon);
}

std::optional<std::string> address_from(const char* variable) {
    auto value = core::env_var(variable);
    if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
    // Slashes and blanks mixed at the end ("/ /") are all dropped, so a value
    // made only of them counts as unset.
    std::string_view address = core::trim_unicode_whitespace(*value);
    while (address.ends_with('/')) address = core::trim_unicode_whitespace(address.substr(0, address.size() - 1));
    if (address.empty()) return std::nullopt;
    return std::string(address);
}

}  // namespace

core::Status check_service_address(std::string_view address) {
    const auto refuse = [&] { return core::fail(fmt::runtime(kInsecureServiceAddressText), address); };
    // Characters that parsers disagree on (a browser reads "\" as "/", curl
    // does not) could make the host we check differ from the host reached.
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '\\' || c == '@') return refuse();
    }
    const std::string lower = core::ascii_lower(address);
    bool secure = false;
    std::string_view rest;
    if (lower.starts_with("https://")) {
        secure = true;
        rest = address.substr(8);
    } else if (lower.starts_with("http://")) {
        rest = address.substr(7);
    } else {
        return refuse();
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto host = host_of(authority);
    if (!host || host->empty()) return refuse();
    if (!secure && !is_loopback_host(*host)) return refuse();
    return {};
}

core::Result<std::string> hub_base_url() {
    auto address = address_from("PLOTWRIGHT_URL");
    if (!address) address = address_from("PLOTWRIGHT_HUB_URL");
    if (!address) address = features::acceptance_channel() ? build::kAcceptanceServiceUrl : build::kProductionServiceUrl;
    TRY(check_service_address(*address));
    return std::move(*address);
}

}  // namespace session
