/*
 * Merges organisation and user connectors into one Resolved form, judges user connectors against
 * the policy and makes slugs from names. An organisation connector takes its settings from the
 * policy and its preferences from the store, joined by the id that org_id builds. A refusal check
 * stops at the first rule that fails: custom connectors, then local commands, then the allowlist.
 * Nothing here keeps state, so a result depends only on the arguments.
 */
#include "connectors/resolve.h"

#include "core/text.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>

namespace connectors {

namespace {

constexpr std::size_t kSlugBytes = 20;
constexpr std::string_view kFallbackSlug = "connector";

Resolved from_org(const OrgConnector& org, const Store& store) {
    Resolved r;
    r.id = org_id(org.id);
    r.name = org.name;
    r.kind = Kind::http;
    r.url = org.url;
    r.auth = org.auth;
    r.header_name = org.header_name;
    r.header_value = org.header_value;
    r.oauth_client_id = org.oauth_client_id;
    // The client secret is carried over only together with a client id.
    if (org.oauth_client_id) r.oauth_client_secret = org.oauth_client_secret;
    // Never switched by the user: off unless the organisation requires it.
    if (const auto saved = store.org_prefs.find(r.id); saved != store.org_prefs.end()) {
        r.prefs = saved->second;
    } else {
        r.prefs.enabled = org.required;
    }
    // Overrides a saved choice: with required true and a saved enabled of false, the connector is
    // on. The other saved preferences stay as they were.
    if (org.required) r.prefs.enabled = true;
    r.org = true;
    r.required = org.required;
    return r;
}

// Leaves header_value and oauth_client_secret unset, since a user's secret values are kept in the
// secrets map. The org and required flags keep their default of false.
Resolved from_user(const StoredConnector& c) {
    Resolved r;
    r.id = c.id;
    r.name = c.name;
    r.kind = c.kind;
    r.url = c.url;
    r.command = c.command;
    r.args = c.args;
    r.env_keys = c.env_keys;
    r.auth = c.auth;
    r.header_name = c.header_name;
    // An empty client id is treated as none, so later steps need to test only for presence.
    if (c.oauth_client_id && !c.oauth_client_id->empty()) r.oauth_client_id = c.oauth_client_id;
    r.imported_from = c.imported_from;
    r.prefs = c.prefs;
    return r;
}

// Not std::isalnum: the slug must not depend on the process's locale. The
// name is lower-cased before it is read.
bool is_ascii_lower_or_digit(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'); }

// Every character stands for itself but `*`, which stands for any run of
// characters without a line break.
std::string pattern_expression(std::string_view pattern) {
    std::string expression;
    std::size_t start = 0;
    // After a trailing star, start equals the size; substr accepts that and gives an empty last
    // literal. "npx *" thus becomes the quoted "npx ", then the wildcard, then nothing.
    while (start <= pattern.size()) {
        const std::size_t star = pattern.find('*', start);
        const std::string_view literal = pattern.substr(start, star == std::string_view::npos ? star : star - start);
        // Quoting keeps a dot a plain dot: "a.b*" matches "a.bc" but not "axbc".
        expression += RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
        if (star == std::string_view::npos) break;
        expression += "[^\\n]*";
        start = star + 1;
    }
    return expression;
}

bool pattern_matches(std::string_view pattern, const std::string& text) {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    const RE2 expression(pattern_expression(trimmed(pattern)), options);
    // A pattern RE2 cannot compile matches nothing, so it can never let a connector through.
    if (!expression.ok()) return false;
    // The whole text must match, so the pattern "npx" does not cover "npx server"; that takes "npx
    // *".
    return RE2::FullMatch(text, expression);
}

}  // namespace

// Refused connectors stay in the list, which lets state_dto show them as blocked.
std::vector<Resolved> resolve_all(const Store& store, const Policy& policy) {
    std::vector<Resolved> all;
    all.reserve(policy.connectors.size() + store.connectors.size());
    for (const auto& org : policy.connectors) all.push_back(from_org(org, store));
    for (const auto& connector : store.connectors) all.push_back(from_user(connector));
    return all;
}

std::optional<std::string> refusal(const Policy& policy, Kind kind, const std::optional<std::string>& url,
                                   const std::optional<std::string>& command, const std::vector<std::string>& args) {
    if (!policy.allow_custom) return std::string(kOnlyOrgConnectorsText);
    if (kind == Kind::stdio && !policy.allow_local) return std::string(kNoLocalConnectorsText);
    // An empty allowlist sets no limit; it does not mean that nothing is allowed.
    if (policy.allowlist.empty()) return std::nullopt;
    // A local connector is matched by its command line, arguments included, and any other by its
    // URL. A missing value becomes empty text, which a pattern such as "*" still matches.
    const std::string text =
        trimmed(kind == Kind::stdio ? command_line(command.value_or(""), args) : url.value_or(""));
    const bool allowed = std::any_of(policy.allowlist.begin(), policy.allowlist.end(),
                                     [&](const std::string& pattern) { return pattern_matches(pattern, text); });
    if (allowed) return std::nullopt;
    return std::string(kNotOnAllowlistText);
}

// Joins runs of ASCII letters and digits with single underscores: "My App (2)" gives "my_app_2",
// and "Café 1" gives "caf_1".
std::string slug_for(std::string_view name, const std::vector<std::string>& taken) {
    const std::string lowered = core::lower_unicode(name);
    std::string slug;
    bool gap = false;
    for (std::size_t pos = 0; pos < lowered.size();) {
        const auto ch = core::decode_utf8(lowered, pos);
        // At least one byte is consumed each time, so the loop ends even if decoding reports a
        // length of zero.
        const std::size_t length = std::max<std::size_t>(ch.length, 1);
        const bool kept = length == 1 && is_ascii_lower_or_digit(ch.value);
        if (kept) {
            // The underscore waits for the next kept character, so leading and trailing runs of
            // other characters add none.
            if (gap && !slug.empty()) slug += '_';
            slug += static_cast<char>(ch.value);
            gap = false;
        } else {
            gap = true;
        }
        pos += length;
    }
    // The slug is pure ASCII at this point, so cutting by bytes cannot split a character.
    if (slug.size() > kSlugBytes) slug.resize(kSlugBytes);
    if (slug.empty()) slug = kFallbackSlug;
    const auto is_taken = [&](const std::string& candidate) {
        return std::find(taken.begin(), taken.end(), candidate) != taken.end();
    };
    if (!is_taken(slug)) return slug;
    // Counts up from 2: with "connector" and "connector2" taken, the result is "connector3". The
    // number is added after the cut, so a numbered slug may be longer than kSlugBytes.
    for (std::uint64_t number = 2;; ++number) {
        std::string candidate = slug + std::to_string(number);
        if (!is_taken(candidate)) return candidate;
    }
}

std::optional<std::string> refusal(const Policy& policy, const Resolved& connector) {
    // Has to come first, because a policy with allow_custom off would otherwise refuse the
    // organisation's connectors as well.
    if (connector.org) return std::nullopt;
    return refusal(policy, connector.kind, connector.url, connector.command, connector.args);
}

}  // namespace connectors
