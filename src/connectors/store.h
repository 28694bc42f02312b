// The user's connectors (external MCP servers the Hub's chat may call), the
// preferences for the organisation's connectors, and the organisation policy
// as last saved: all of it in "connectors.json" in the application-data
// folder, read and rewritten whole.
//
// Secret values (header values, environment values, OAuth tokens) never go
// into this file; secrets.h keeps them under the same connector ids.
//
// Every read-change-write of the file goes through change_stored() with
// ConnectorsState::store_lock held; readers that change nothing take no
// lock. Nothing keeps a Store between operations.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connectors {

inline constexpr std::string_view kStoreFileName = "connectors.json";
inline constexpr std::string_view kSaveFailedText = "Could not save connectors: {}";

// Written and read as these exact lower-case words wherever they appear in JSON.
enum class Kind : std::uint8_t { http, stdio };
enum class AuthKind : std::uint8_t { none, header, oauth };

std::string_view kind_text(Kind kind);
std::string_view auth_text(AuthKind auth);
// Nothing for any other text ("HTTP" included).
std::optional<Kind> parse_kind(std::string_view text);
std::optional<AuthKind> parse_auth(std::string_view text);

struct Prefs {
    bool enabled = true;
    std::vector<std::string> disabled_tools;
    std::vector<std::string> always_allow;

    // Whether the tool is switched off, or runs without asking; names are
    // compared exactly.
    bool disables(std::string_view tool) const;
    bool always_allows(std::string_view tool) const;

    bool operator==(const Prefs&) const = default;
};

inline constexpr std::string_view kUserIdPrefix = "u-";
inline constexpr std::string_view kOrgIdPrefix = "org-";

// An organisation connector's id: "org-" and its number.
std::string org_id(std::uint64_t id);

// One user connector; its id is "u-" and 10 lower-case hexadecimal digits.
struct StoredConnector {
    std::string id;
    std::string name;
    Kind kind = Kind::http;
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::vector<std::string> env_keys;
    std::optional<std::string> url;
    AuthKind auth = AuthKind::none;
    std::optional<std::string> header_name;
    std::optional<std::string> oauth_client_id;
    std::optional<std::string> imported_from;
    Prefs prefs;

    bool operator==(const StoredConnector&) const = default;
};

// A connector the organisation set up; always reached over HTTP. Its
// header value and client secret live in memory only: the store never
// writes them.
struct OrgConnector {
    std::uint64_t id = 0;
    std::string name;
    std::string url;
    AuthKind auth = AuthKind::none;
    std::optional<std::string> header_name;
    std::optional<std::string> header_value;
    std::optional<std::string> oauth_client_id;
    std::optional<std::string> oauth_client_secret;
    bool required = false;

    bool operator==(const OrgConnector&) const = default;
};

struct Policy {
    bool allow_custom = true;
    bool allow_local = true;
    std::vector<std::string> allowlist;
    std::vector<OrgConnector> connectors;
    bool managed = false;

    bool operator==(const Policy&) const = default;
};

struct Store {
    std::vector<StoredConnector> connectors;
    // Keyed by "org-{id}".
    std::map<std::string, Prefs> org_prefs;
    std::optional<Policy> policy;

    bool operator==(const Store&) const = default;
};

// The policy as the store writes it: every key, the organisation connectors'
// secrets left out.
core::Json policy_to_stored_json(const Policy& policy);
// The file's text: pretty-printed with two spaces, every key, no final newline.
std::string store_text(const Store& store);
// Nothing when the text is not a valid store (see read_store).
std::optional<Store> parse_store(std::string_view text);

// Never fails: a missing folder or file, an unreadable file or one that does
// not parse reads as the empty store. For readers that change nothing.
Store read_store();
// Replaces the file with `store`: text that does not read as a store is kept
// aside first; something that cannot be read at all is left as it is and
// the write fails naming it. The folder's own error, the file system's when
// the folder cannot be made, or kSaveFailedText.
core::Status write_store(const Store& store);
// One read-change-write of the file, with store_lock held, on a thread that
// may block: the lock shared with other Hubs on this home is taken, the
// store read (failing, as write_store does, on a file that cannot be read),
// `change` applied, and the store written when it answers true.
core::Status change_stored(const std::function<core::Result<bool>(Store&)>& change);

// The command and its arguments joined by single spaces, unquoted.
std::string command_line(std::string_view command, const std::vector<std::string>& args);
// Trimmed of Unicode white space; nothing when nothing is left.
std::optional<std::string> clean(const std::optional<std::string>& text);
// The same trim, empty when nothing is left.
std::string trimmed(std::string_view text);

// The user connector with that id, or null.
StoredConnector* find_user(Store& store, std::string_view id);

// Whether a server found elsewhere equals a stored user connector: the same
// address, or the same command line; texts compared byte for byte.
bool already_stored(const Store& store, const std::optional<std::string>& url, const std::optional<std::string>& command,
                    const std::vector<std::string>& args);

}  // namespace connectors
