/*
 * Reads Chrome policy from several source formats into one PolicyLists and reduces that to a
 * single verdict. Each parser returns its own lists, add_policy merges them, and
 * classify_chrome_policy judges the merged result, so it has to run after the last merge. The
 * functions keep no state between calls. The same build configuration supplies the store id and
 * update address for the verdict and the id for the store page.
 */
#include "chrome_policy/policy.h"

#include "chrome_policy/web_store_config.h"
#include "core/json.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace chrome_policy {
namespace {

constexpr std::string_view kForceList = "ExtensionInstallForcelist";
constexpr std::string_view kBlockList = "ExtensionInstallBlocklist";
constexpr std::string_view kChromeDomain = "com.google.chrome";
constexpr std::size_t kExtensionIdLength = 32;

std::string_view trimmed(std::string_view text) { return core::trim_unicode_whitespace(text); }

bool is_blank(std::string_view text) { return trimmed(text).empty(); }

void add_trimmed(std::vector<std::string>& list, std::string_view entry) {
    if (const auto value = trimmed(entry); !value.empty()) list.emplace_back(value);
}

// A member name of the numbered form: decimal digits, an optional "+" first,
// within 32 bits.
std::optional<std::uint32_t> list_index(std::string_view name) {
    // std::from_chars takes no leading plus sign, so it is removed first. "+7" gives 7, while
    // "++7" still fails.
    if (name.starts_with('+')) name.remove_prefix(1);
    std::uint32_t index = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    // Parsing has to use up the whole name: "1a" stops before the "a" and is refused, and
    // 4294967296 is out of range for 32 bits.
    if (name.empty() || error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return index;
}

std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> list;
    for (;;) {
        // At the last entry `cut` is npos and substr takes the rest. For "a, b\n,c" the pieces are
        // "a", " b", "" and "c", which leave a, b and c in the list.
        const auto cut = text.find_first_of(",\n");
        add_trimmed(list, text.substr(0, cut));
        if (cut == std::string_view::npos) return list;
        text.remove_prefix(cut + 1);
    }
}

std::vector<std::string> numbered_entries(const core::Json& object) {
    std::vector<std::pair<std::uint32_t, std::string>> numbered;
    for (const auto& [name, value] : object.items()) {
        const auto index = list_index(name);
        // A member with another kind of name or value is skipped by itself; the remaining members
        // still count.
        if (!index || !value.is_string() || is_blank(value.get_ref<const std::string&>())) continue;
        numbered.emplace_back(*index, std::string(trimmed(value.get_ref<const std::string&>())));
    }
    // Sorting by number puts "2" before "10", which text order would reverse. The stable sort
    // keeps members with equal numbers, such as "1" and "+1", in the order they were read.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> list;
    for (auto& [index, entry] : numbered) list.push_back(std::move(entry));
    return list;
}

// Follows member names downwards and stops at the first one that is missing, so callers need just
// one null check for the whole path.
const core::Json* at_path(const core::Json& value, std::initializer_list<std::string_view> path) {
    const core::Json* node = &value;
    for (const auto name : path) {
        node = core::json_member(node, name);
        if (!node) return nullptr;
    }
    return node;
}

bool names_text(const core::Json* value) {
    return value && value->is_string() && !is_blank(value->get_ref<const std::string&>());
}

// Chrome writes extension ids with the sixteen letters a to p.
bool is_id_letter(char c) { return c >= 'a' && c <= 'p'; }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// An extension id followed by ";" at `at`, with at least one byte after it.
bool id_pair_starts_at(std::string_view text, std::size_t at) {
    // Needs 34 bytes: 32 for the id, one for the semicolon and one for the address. `at` must not
    // lie past the end of the text, or the unsigned subtraction wraps.
    if (text.size() - at < kExtensionIdLength + 2) return false;
    const auto id = text.substr(at, kExtensionIdLength);
    return std::all_of(id.begin(), id.end(), is_id_letter) && text[at + kExtensionIdLength] == ';';
}

// A force-install entry that names the Hub's extension from the Web Store.
bool forces_store_extension(std::string_view entry) {
    // The first semicolon divides id from address. An entry without one names no update address
    // and so does not count as the Hub's.
    const auto semicolon = entry.find(';');
    if (semicolon == std::string_view::npos) return false;
    const auto id = trimmed(entry.substr(0, semicolon));
    const auto update = trimmed(entry.substr(semicolon + 1));
    // The id is compared without regard to ASCII case, the update address exactly.
    return id.size() == kExtensionIdLength && core::iequals_ascii(id, web_store_config::kStoreId) &&
           update == web_store_config::kUpdateAddress;
}

}  // namespace

std::string_view to_text(ChromeManagement management) {
    switch (management) {
        case ChromeManagement::unmanaged: return "unmanaged";
        case ChromeManagement::managed_by_other: return "managed_by_other";
        case ChromeManagement::managed_by_hub: return "managed_by_hub";
    }
    // Reached only by a value outside the enumerators, which the switch lets through.
    return "unmanaged";
}

std::string_view to_text(ExtensionInstallOffer offer) {
    return offer == ExtensionInstallOffer::none ? "none" : "web_store";
}

ExtensionInstallOffer install_offer(bool extension_installed) {
    return extension_installed ? ExtensionInstallOffer::none : ExtensionInstallOffer::web_store;
}

void add_policy(PolicyLists& into, const PolicyLists& more) {
    // Duplicates are kept, which does not change the verdict. `more` has to be a different object
    // from `into`, because a vector cannot insert a range of its own elements.
    into.forced_extensions.insert(into.forced_extensions.end(), more.forced_extensions.begin(),
                                  more.forced_extensions.end());
    into.blocked_extensions.insert(into.blocked_extensions.end(), more.blocked_extensions.begin(),
                                   more.blocked_extensions.end());
    into.cloud_managed = into.cloud_managed || more.cloud_managed;
    into.unreadable_profile = into.unreadable_profile || more.unreadable_profile;
}

std::vector<std::string> string_list(const core::Json* value) {
    if (!value) return {};
    if (value->is_string()) return split_entries(value->get_ref<const std::string&>());
    if (value->is_object()) return numbered_entries(*value);
    // Entries of an array that are not strings are skipped. A number, a boolean or null as the
    // value itself leaves the list empty.
    std::vector<std::string> list;
    if (value->is_array()) {
        for (const auto& entry : *value) {
            if (entry.is_string()) add_trimmed(list, entry.get_ref<const std::string&>());
        }
    }
    return list;
}

PolicyLists parse_policy_json(const core::Json& value) {
    PolicyLists lists;
    lists.forced_extensions = string_list(core::json_member(&value, kForceList));
    lists.blocked_extensions = string_list(core::json_member(&value, kBlockList));
    return lists;
}

PolicyLists parse_profiles_show(std::string_view output) {
    PolicyLists lists;
    const std::string text = core::to_utf8_lossy(output);
    // The domain constant is in lower case, so the output is lowered for this search. Without a
    // mention the result stays empty and unreadable_profile stays false.
    if (core::ascii_lower(text).find(kChromeDomain) == std::string::npos) return lists;
    // Entries stand in the output as quoted strings ("<id>;<address>"), so
    // an address ends at white space or at its closing quote.
    std::size_t at = 0;
    // `at` moves by one byte or to `end`, which is at most the text's size, so the subtraction
    // cannot wrap.
    while (text.size() - at >= kExtensionIdLength + 2) {
        if (!id_pair_starts_at(text, at)) {
            ++at;
            continue;
        }
        const std::size_t address_at = at + kExtensionIdLength + 1;
        std::size_t end = address_at;
        while (end < text.size() && !is_ascii_space(text[end]) && text[end] != '"') ++end;
        const auto address = trimmed(std::string_view(text).substr(address_at, end - address_at));
        // The scheme check tells a real entry from 32 matching letters that merely stand before a
        // semicolon. After a miss the scan moves on by one byte, after a hit it resumes behind the
        // address.
        if (address.starts_with("http://") || address.starts_with("https://")) {
            lists.forced_extensions.push_back(text.substr(at, kExtensionIdLength) + ";" + std::string(address));
            at = end;
        } else {
            ++at;
        }
    }
    // Chrome is mentioned at this point, so finding no entry means that a profile exists whose
    // rules are unknown.
    lists.unreadable_profile = lists.forced_extensions.empty();
    return lists;
}

bool local_state_is_cloud_managed(const core::Json& value) {
    const core::Json* enterprise = at_path(value, {"management", "platform", "enterprise_managed"});
    // Only a boolean true counts. Any other value falls through to the two tokens, either of which
    // is enough when it is a string that is not blank.
    if (enterprise && enterprise->is_boolean() && enterprise->get<bool>()) return true;
    return names_text(at_path(value, {"browser", "cloud_management", "enrollment_token"})) ||
           names_text(at_path(value, {"browser", "cloud_management", "dm_token"}));
}

ChromeManagement classify_chrome_policy(const PolicyLists& lists) {
    // These flags outrank the lists: a forced Hub entry cannot make up for a source that someone
    // else controls or that could not be read.
    if (lists.cloud_managed || lists.unreadable_profile) return ChromeManagement::managed_by_other;
    // One blocked entry that is not blank is enough, whichever extension it names.
    if (std::any_of(lists.blocked_extensions.begin(), lists.blocked_extensions.end(),
                    [](const std::string& entry) { return !is_blank(entry); })) {
        return ChromeManagement::managed_by_other;
    }
    bool forces_hub = false;
    for (const auto& entry : lists.forced_extensions) {
        if (is_blank(entry)) continue;
        // A single foreign entry decides the verdict, even next to the Hub's own: a list with both
        // gives managed_by_other.
        if (!forces_store_extension(entry)) return ChromeManagement::managed_by_other;
        forces_hub = true;
    }
    // Without a forced entry that is not blank, nothing concerns extensions and Chrome counts as
    // unmanaged.
    return forces_hub ? ChromeManagement::managed_by_hub : ChromeManagement::unmanaged;
}

std::string_view store_extension_id() { return web_store_config::kStoreId; }

std::string_view web_store_update_address() { return web_store_config::kUpdateAddress; }

std::string web_store_page_address() {
    return std::string(web_store_config::kWebAddress) + "/detail/" + std::string(web_store_config::kStoreId);
}

}  // namespace chrome_policy
