// The two shared secrets of the Hub's local clients, kept as files in the
// product folder: "mcp-token" (the MCP adapter and the doctor present it to
// the local HTTP API) and "browser-bridge-token" (the Chrome extension and
// the PowerPoint add-in present it to the bridge-facing routes).
//
// A token is made once per installation as a random version-4 UUID in its
// lower-case hyphenated form and a newline. Whatever non-empty text a file
// holds (trimmed) is the token: older installations wrote 32 hex digits, and
// deployments may write their own. The file is published whole with a hard
// link, so a reader never sees it half written, and two processes creating
// it at once end with one value. It is not flushed to the disk: a file that
// holds no token (empty or blank, or with control bytes such as the NULs a
// crash may leave) counts as missing and is replaced by a new token.
//
// The token layer checks the MCP token on every request, so ensure_token
// keeps the last value it read with the file's identity (inode, size, times,
// mode): while one stat() shows the same file, no byte is read and nothing
// is changed on disk, and a replaced or edited file counts at once. That
// check is cheap enough for the request path; the first call, which may
// create the file, does a little more. Token values are never logged.
#pragma once

#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace browser_bridge {

inline constexpr const char* kMcpTokenFile = "mcp-token";
inline constexpr const char* kBridgeTokenFile = "browser-bridge-token";
inline constexpr const char* kBridgeTokenHeader = "x-plotwright-bridge-token";
inline constexpr const char* kRequireAuthVariable = "PLOTWRIGHT_MCP_REQUIRE_AUTH";

inline constexpr std::string_view kBridgeTokenUnavailableText = "bridge token unavailable";
inline constexpr std::string_view kInvalidBridgeTokenText = "invalid bridge token";

// Reads the token file `name` in the product folder, creating it first when
// it is missing or holds no token, and makes it private to the user (mode
// 0600) when it was not — through a descriptor that does not follow links,
// so a link named like the file never has its target's mode changed. Only a
// regular file of at most 64 KiB is read. Errors: the product folder's own,
// "failed to create {folder}: {}", "failed to write {name}: {}" and
// "failed to read {name}: {}".
core::Result<std::string> ensure_token(std::string_view name);

core::Result<std::string> ensure_mcp_token();
core::Result<std::string> ensure_bridge_token();

// The MCP token as it stands in its file; absent when the file is missing,
// unreadable or holds no token. Never creates the file.
std::optional<std::string> read_mcp_token();

// Compares a presented token with the expected one in time that does not
// depend on where they differ. An empty expected token matches nothing.
bool token_matches(std::string_view expected, std::string_view presented);

// Why a bridge-facing request is refused: an HTTP status and a plain text.
struct Refusal {
    int status = 0;
    std::string message;
    bool operator==(const Refusal&) const = default;
};

// The header check of the bridge-facing routes. `stored` is the bridge token
// the Hub started with (empty when it has none yet) and `header` the value of
// "x-plotwright-bridge-token", absent when the request has none. Answers
// nothing when the request may pass, 500 "bridge token unavailable" or 401
// "invalid bridge token" otherwise.
std::optional<Refusal> require_bridge_token(std::string_view stored, const std::optional<std::string>& header);

// Whether the MCP token is demanded: false only when
// PLOTWRIGHT_MCP_REQUIRE_AUTH is exactly "0", "no", "NO", "off", "false" or
// "FALSE".
bool mcp_auth_required();

}  // namespace browser_bridge
