/*
 * Merges what a browser profile reports into the tables of the shared bridge state, and takes the
 * profile's entries out again when its connection ends. A report is laid over the stored record:
 * most members it leaves out keep their stored value, and account values that fail a check are
 * treated as not given. Each table has its own mutex, and the functions here release one before
 * they take the next, so related tables can briefly disagree. The route table ties session ids to
 * their profile, and drop_ce_profile relies on it to find the sessions to remove.
 */
#include "browser_bridge/extension_sessions.h"

#include "core/text.h"
#include "crypto/crypto.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <locale.h>
#include <utility>
#include <vector>

namespace browser_bridge {

namespace {

// The comparison in valid_email is strict, so the longest address that passes has 254 bytes; the
// colour limit below is inclusive.
constexpr std::size_t kMaxEmailBytes = 255;
constexpr std::size_t kMaxRgbColorBytes = 39;

// Since a missing value falls back to the stored one, a later report can replace an optional
// member but cannot clear it.
template <typename T>
std::optional<T> present(const std::optional<T>& reported, const std::optional<T>& stored) {
    return reported ? reported : stored;
}

// A reported text that is missing or empty keeps the stored one.
std::string kept_text(const std::optional<std::string>& reported, const std::string* stored,
                      std::string_view fallback) {
    if (reported && !reported->empty()) return *reported;
    // A stored text wins over the fallback even when it is empty, so the fallback is reached only
    // when there is no earlier record.
    if (stored) return *stored;
    return std::string(fallback);
}

std::string valid_email(const std::optional<std::string>& email) {
    if (!email) return {};
    std::string text = core::ascii_lower(core::trim_unicode_whitespace(*email));
    const bool counts = text.size() < kMaxEmailBytes && text.find('@') != std::string::npos &&
                        text.find(' ') == std::string::npos;
    return counts ? text : std::string();
}

bool is_hex_color(std::string_view text) {
    // Four bytes is the "#abc" form and seven the "#aabbcc" form. The length test also has to come
    // first, because front() on an empty view is undefined.
    if (text.size() != 4 && text.size() != 7) return false;
    if (text.front() != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return core::hex_digit_value(c) >= 0; });
}

bool is_rgb_color(std::string_view text) {
    if (!text.starts_with("rgb(") || !text.ends_with(")") || text.size() > kMaxRgbColorBytes) return false;
    // What stands between the brackets is not parsed as numbers. Bytes beyond ASCII are refused,
    // and so are the semicolon and braces, which end a declaration or a block in CSS.
    return std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || c == ';' || c == '{' || c == '}';
    });
}

std::string valid_color(const std::optional<std::string>& color) {
    if (!color) return {};
    const std::string_view text = core::trim_unicode_whitespace(*color);
    return is_hex_color(text) || is_rgb_color(text) ? std::string(text) : std::string();
}

// Letters beyond ASCII count too, so the character tables of a UTF-8 locale
// are asked; without one only ASCII letters and digits are recognised.
locale_t utf8_locale() {
    // Created once on first use and kept for the life of the process. newlocale returns null when
    // the system lacks this locale, so the caller tests the handle before using it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Finds the first letter or digit and returns it in upper case, passing over punctuation, spaces
// and malformed bytes. "(élan" gives "É" with the UTF-8 locale and "L" without it; a text with no
// letter or digit gives nothing.
std::optional<std::string> initial_of(std::string_view text) {
    const locale_t locale = utf8_locale();
    for (std::size_t at = 0; at < text.size();) {
        const core::Utf8Char decoded = core::decode_utf8(text, at);
        if (decoded.length == 0) {  // a byte that begins no well-formed sequence
            // Moving on by one byte lets decoding pick up again at the next well-formed character;
            // adding the zero length would loop forever.
            ++at;
            continue;
        }
        at += decoded.length;
        const char32_t cp = decoded.value;
        if (cp < 0x80) {
            const auto c = static_cast<unsigned char>(cp);
            if (std::isalnum(c)) return std::string(1, static_cast<char>(std::toupper(c)));
            continue;
        }
        if (locale && iswalnum_l(static_cast<wint_t>(cp), locale)) {
            std::string upper;
            core::append_utf8(upper, static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale)));
            return upper;
        }
    }
    return std::nullopt;
}

}  // namespace

// drop_ce_profile finds a profile's tabs by the part of the key up to and including the colon, so
// the two must change together.
std::string ce_tab_key(const std::string& bridge_id, std::int64_t tab_id) {
    return fmt::format("{}:{}", bridge_id, tab_id);
}

core::Result<TabPayload> read_tab_payload(const core::Json& payload) {
    const core::Json copy = payload;
    return TRY_OR(parse_tab_payload(copy), "invalid tab payload: {}");
}

void upsert_tab(BrowserBridgeState& state, const std::string& bridge_id, const TabPayload& tab, bool register_new) {
    std::lock_guard lock(state.tabs.mutex);
    const std::string key = ce_tab_key(bridge_id, tab.tab_id);
    const auto found = state.tabs.value.find(key);
    const BrowserTabRecord* stored = found == state.tabs.value.end() ? nullptr : &found->second;
    if (!stored && !register_new) return;

    // The record is completed before the table is touched, because `stored` points into the entry
    // about to be replaced. A missing isActive counts as active here, whatever the stored tab
    // said, whereas upsert_session keeps the stored flag.
    BrowserTabRecord record{
        .bridge_id = bridge_id,
        .presentation_id = tab.presentation_id,
        .title = kept_text(tab.title, stored ? &stored->title : nullptr, ""),
        .url = kept_text(tab.url, stored ? &stored->url : nullptr, ""),
        .slide_id = present(tab.slide_id, stored ? stored->slide_id : std::nullopt),
        .tab_id = tab.tab_id,
        .last_seen_ms = state.now(),
        .is_active = tab.is_active.value_or(true),
    };
    state.tabs.value.insert_or_assign(key, std::move(record));
}

void remove_tab(BrowserBridgeState& state, const std::string& bridge_id, std::int64_t tab_id) {
    std::lock_guard lock(state.tabs.mutex);
    state.tabs.value.erase(ce_tab_key(bridge_id, tab_id));
}

// Lookup, revision check, limit check and write happen under one hold of the session lock, so no
// other report can slip in between them. The checks come before the first change, which is why a
// refused report leaves the table as it was.
core::Result<std::optional<std::string>> upsert_session(BrowserBridgeState& state, const std::string& bridge_id,
                                                        const SessionPayload& session, bool register_new) {
    std::string id;
    {
        std::lock_guard lock(state.ce_sessions.mutex);
        auto& sessions = state.ce_sessions.value;
        const std::uint64_t now = state.now();
        // A generated id matches no stored session, so an update without an id is dropped below,
        // while a registration without one creates a session.
        id = session.session_id && !session.session_id->empty() ? *session.session_id : crypto::uuid_v4();

        // A copy rather than a pointer, so the old values stay usable through the erasures and the
        // put that follow.
        std::optional<CeSessionRecord> stored;
        if (const CeSessionRecord* found = sessions.find(id)) stored = *found;
        if (!stored && !register_new) return std::nullopt;
        // An equal revision is still taken: with 5 stored, 4 is dropped and 5 is merged. A report
        // without a revision reads as 0 and is dropped once a higher one is stored.
        if (stored && session.revision < stored->revision) return std::nullopt;

        // A tab carries one registered chart per profile.
        std::vector<std::string> replaced;
        if (register_new && session.tab_id) {
            replaced = sessions.on_tab(bridge_id, *session.tab_id);
            // The session being registered may already be on this tab; it must not count as
            // replaced by itself.
            std::erase(replaced, id);
        }
        // A session stored under another profile counts as an addition, since the put below moves
        // it to this one.
        const bool adds = !stored || stored->owner_id != bridge_id;
        // Sessions about to be replaced are taken off the count, so a profile at the limit can
        // still register a new chart on a tab that already carries one.
        if (adds && sessions.count_owned_by(bridge_id) - replaced.size() >= kMaxSessionsPerConnection) {
            return core::fail(too_many_sessions_text());
        }
        for (const auto& other : replaced) sessions.erase(other);

        sessions.put(CeSessionRecord{
            .tab_id = present(session.tab_id, stored ? stored->tab_id : std::nullopt),
            .owner_id = bridge_id,
            .session_id = id,
            .title = kept_text(session.title, stored ? &stored->title : nullptr, kExtensionChartTitle),
            .chart_type = present(session.chart_type, stored ? stored->chart_type : std::nullopt),
            .presentation_id = present(session.presentation_id, stored ? stored->presentation_id : std::nullopt),
            .slide_id = present(session.slide_id, stored ? stored->slide_id : std::nullopt),
            .revision = std::max(session.revision, stored ? stored->revision : 0),
            .last_seen_ms = now,
            .is_active = session.is_active.value_or(stored ? stored->is_active : true),
            .ready = session.ready.value_or(stored ? stored->ready : false),
        });
        // Only an explicit true deactivates the profile's other sessions; a flag that merely
        // defaulted to true leaves them alone.
        if (session.is_active == true) sessions.deactivate_others(bridge_id, id);
    }
    std::lock_guard lock(state.ce_session_routes.mutex);
    state.ce_session_routes.value.insert_or_assign(id, bridge_id);
    return std::optional<std::string>(std::move(id));
}

void remove_session(BrowserBridgeState& state, const std::string& session_id) {
    {
        std::lock_guard lock(state.ce_sessions.mutex);
        state.ce_sessions.value.erase(session_id);
    }
    std::lock_guard lock(state.ce_session_routes.mutex);
    state.ce_session_routes.value.erase(session_id);
}

void mark_ce_session_ready(BrowserBridgeState& state, const std::string& session_id, bool ready) {
    std::lock_guard lock(state.ce_sessions.mutex);
    state.ce_sessions.value.mark_ready(session_id, ready, state.now());
}

CeProfileMark ce_profile_mark(BrowserBridgeState& state, const std::string& bridge_id) {
    std::lock_guard lock(state.ce_profile_marks.mutex);
    auto& marks = state.ce_profile_marks.value;
    if (const auto found = marks.find(bridge_id); found != marks.end()) return found->second;
    // The number of marks already made picks the next letter and colour. drop_ce_profile leaves
    // marks in place, so a profile that reconnects finds its old one.
    CeProfileMark mark = new_profile_mark(marks.size());
    marks.emplace(bridge_id, mark);
    return mark;
}

void apply_ce_profile_account(BrowserBridgeState& state, const std::string& bridge_id,
                              const std::optional<std::string>& name, const std::optional<std::string>& email,
                              const std::optional<std::string>& color) {
    const std::string account_email = valid_email(email);
    const std::string account_name = name ? std::string(core::trim_unicode_whitespace(*name)) : std::string();
    // A colour alone says nothing about who is signed in.
    if (account_name.empty() && account_email.empty()) return;

    // The name is preferred; otherwise the address up to its '@' is used, which valid_email has
    // made sure exists. A name without any letter or digit yields no initial, and the stored label
    // then stays.
    const std::optional<std::string> initial =
        initial_of(!account_name.empty() ? std::string_view(account_name)
                                         : std::string_view(account_email).substr(0, account_email.find('@')));
    const std::string account_color = valid_color(color);
    {
        std::lock_guard lock(state.ce_connections.mutex);
        if (const auto found = state.ce_connections.value.find(bridge_id); found != state.ce_connections.value.end()) {
            auto& record = found->second;
            if (!account_email.empty()) record.account_email = account_email;
            if (!account_name.empty()) record.account_name = account_name;
            if (initial) record.label = *initial;
            if (!account_color.empty()) record.color = account_color;
        }
    }
    // The mark is updated as well as the connection record because it outlives the connection.
    // Neither table gains an entry here.
    std::lock_guard lock(state.ce_profile_marks.mutex);
    if (const auto found = state.ce_profile_marks.value.find(bridge_id); found != state.ce_profile_marks.value.end()) {
        if (initial) found->second.label = *initial;
        if (!account_color.empty()) found->second.color = account_color;
    }
}

void drop_ce_profile(BrowserBridgeState& state, const std::string& bridge_id, const std::string& connection_id) {
    {
        std::lock_guard lock(state.ce_connections.mutex);
        const auto found = state.ce_connections.value.find(bridge_id);
        // A newer connection of the same profile took over: what is recorded
        // is its, not ours to drop.
        if (found == state.ce_connections.value.end() || found->second.connection_id != connection_id) return;
        state.ce_connections.value.erase(found);
    }
    {
        // The colon keeps profile "p1" from also matching the tabs of "p12".
        const std::string prefix = bridge_id + ":";
        std::lock_guard lock(state.tabs.mutex);
        std::erase_if(state.tabs.value, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    }
    // Ids are collected under the route lock and their sessions erased afterwards under the
    // session lock, which avoids holding both.
    std::vector<std::string> routed;
    {
        std::lock_guard lock(state.ce_session_routes.mutex);
        std::erase_if(state.ce_session_routes.value, [&](const auto& entry) {
            if (entry.second != bridge_id) return false;
            routed.push_back(entry.first);
            return true;
        });
    }
    {
        std::lock_guard lock(state.ce_sessions.mutex);
        for (const auto& id : routed) state.ce_sessions.value.erase(id);
    }
    state.pending_calls.connection_ended(bridge_id);
    // This takes the connection lock itself, so it has to run after the first block has released
    // it.
    refresh_ce_flags(state);
}

void refresh_ce_flags(BrowserBridgeState& state) {
    std::lock_guard lock(state.ce_connections.mutex);
    const auto& connections = state.ce_connections.value;
    const bool any_reconciling =
        std::any_of(connections.begin(), connections.end(), [](const auto& entry) { return entry.second.reconciling; });
    // Both flags are stored while the lock is held, so a slower refresh cannot overwrite a newer
    // result with an older one. With no connection at all, syncing is true.
    state.extension_connected.store(!connections.empty());
    state.syncing.store(connections.empty() || any_reconciling);
}

}  // namespace browser_bridge
