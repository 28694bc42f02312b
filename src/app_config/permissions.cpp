/*
 * Decides whether a page's command may run, and whether that page counts as local content.
 * resolve_capability turns the declared capability into a table of grants keyed by full command
 * name; check_command then looks a call up there by name, window label and content kind.
 * is_local_content works from the page's address alone, and its answer is meant as the
 * local_content argument of check_command. The functions keep no state, so the table passed in is
 * the sole source of grants.
 */
#include "app_config/permissions.h"

#include "core/text.h"

#include <algorithm>

namespace app_config {
namespace {

bool is_pattern_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_' || c == '*';
}

bool grant_matches(const Grant& grant, std::string_view label, bool local_content) {
    // The content kind must agree before a label is looked at, so a local grant never serves a
    // remote page, whatever its patterns. A grant with both pattern lists empty matches nothing.
    if ((grant.context == Content::local) != local_content) return false;
    const auto matches = [&](const std::string& pattern) { return glob_match(pattern, label); };
    return std::any_of(grant.windows.begin(), grant.windows.end(), matches) ||
           std::any_of(grant.webviews.begin(), grant.webviews.end(), matches);
}

bool any_grant_matches(const GrantMap& map, std::string_view command, std::string_view label, bool local_content) {
    const auto found = map.find(command);
    if (found == map.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const Grant& grant) { return grant_matches(grant, label, local_content); });
}

bool is_scheme_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) {
    return is_scheme_start(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<std::string> scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    // A colon at position 0 would leave an empty scheme, and front() below needs at least one
    // character.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto scheme = url.substr(0, colon);
    if (!is_scheme_start(scheme.front()) || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) {
        return std::nullopt;
    }
    // Lower-cased because the rules list schemes in lower case: "HubWindow:x" is found as
    // "hubwindow".
    return core::ascii_lower(scheme);
}

// "http://localhost:1420" covers itself and what lies below it, not
// "http://localhost:14200".
bool lies_under(std::string_view url, std::string_view address) {
    // An empty address is a prefix of every URL and would make all pages local, so it covers none.
    if (address.empty() || !url.starts_with(address)) return false;
    // An address that ends in "/" already stops at a boundary; otherwise the next character must
    // open a path, query or fragment.
    if (url.size() == address.size() || address.back() == '/') return true;
    const char next = url[address.size()];
    return next == '/' || next == '?' || next == '#';
}

}  // namespace

std::string not_allowed_text(std::string_view command) {
    return core::replace_all(kNotAllowedByAcl, "{}", command);
}

std::string not_found_text(std::string_view command) { return core::replace_all(kCommandNotFound, "{}", command); }

CommandName classify_command(std::string_view name) {
    if (!name.starts_with(kPluginPrefix)) return {};
    const auto rest = name.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    // Still marked built in, so a name such as "plugin:window" needs a grant and does not pass as
    // one of the Hub's own commands.
    if (bar == std::string_view::npos) return {true, {}, {}};
    return {true, rest.substr(0, bar), rest.substr(bar + 1)};
}

core::Result<void> check_window_pattern(std::string_view pattern) {
    if (pattern.empty()) return core::fail("window pattern \"\" is not valid: it is empty");
    for (const char c : pattern) {
        if (!is_pattern_char(c)) {
            return core::fail("window pattern \"{}\" is not valid: '{}' is neither a label character nor \"*\"",
                              pattern, c);
        }
    }
    return {};
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy scan with one back-track point: on a mismatch the last "*" takes
    // one more character. Linear in practice, never exponential.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a "*" in the text cannot use up the pattern's
        // "*" as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Retries just after the last "*", which now covers one more character. With "*ab" on
            // "aab", the "b" fails at index 1, the scan resumes with "a" at index 1, and the match
            // succeeds.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

core::Result<PermissionTable> resolve_capability(const Capability& capability) {
    std::vector<std::string> windows = capability.windows;
    for (const auto& pattern : windows) TRY(check_window_pattern(pattern));
    std::sort(windows.begin(), windows.end());

    PermissionTable table;
    const Grant grant{Content::local, windows, {}};
    for (const auto& permission : capability.permissions) {
        std::string_view plugin = permission.name_space;
        // "core:window" with command "close" becomes "plugin:window|close"; "store" keeps its
        // name.
        if (plugin.starts_with("core:")) plugin.remove_prefix(5);
        for (const auto& command : permission.commands) {
            table.allowed[fmt::format("{}{}|{}", kPluginPrefix, plugin, command)].push_back(grant);
        }
    }
    return table;
}

core::Result<void> check_command(const PermissionTable& table, std::string_view command,
                                 std::string_view window_label, bool local_content) {
    // Stands before the denied lookup too, so no table entry can block it.
    if (command == kChannelFetchCommand) return {};
    const bool builtin = classify_command(command).builtin;
    if (!builtin && local_content && !table.app_permissions_declared) return {};
    // Denied grants are consulted first, so a denial wins over an allowed grant for the same
    // command and window. With no match in either map the call is refused.
    if (any_grant_matches(table.denied, command, window_label, local_content)) {
        return core::fail(not_allowed_text(command));
    }
    if (any_grant_matches(table.allowed, command, window_label, local_content)) return {};
    return core::fail(not_allowed_text(command));
}

LocalContentRules hub_local_content() {
    return {{std::string(kAppScheme), std::string(kSlideScheme)}, std::nullopt};
}

bool is_local_content(std::string_view page_url, const LocalContentRules& rules) {
    if (rules.frontend_address && lies_under(page_url, *rules.frontend_address)) return true;
    const auto scheme = scheme_of(page_url);
    if (!scheme) return false;
    return std::find(rules.schemes.begin(), rules.schemes.end(), *scheme) != rules.schemes.end();
}

}  // namespace app_config
