// Which page may call which command.
//
// Pages reach native code through named commands of two kinds: the Hub's own
// commands (dispatched by the command surface) and the shell's built-in
// plug-in commands, named "plugin:" + plug-in + "|" + command. The Hub
// declares one capability for its windows; resolved, it is the permission
// table that the application context carries. The shell asks check_command()
// before any command runs and answers a refusal with its text unchanged.
//
// The rules in short: a built-in command passes only when an allowed grant
// under its full name matches the content kind and the window's label; the
// Hub's own commands pass for local content without a lookup (the Hub
// declares no permissions for them) and are refused to remote pages, since
// the table never names them.
#pragma once

#include "core/result.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_config {

// Rejection texts; "{}" is the full command name as the page called it.
inline constexpr std::string_view kNotAllowedByAcl = "Command {} not allowed by ACL";
// For the dispatcher, when no handler takes a name that passed the check.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";

std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The shell's internal command through which a page pulls the data of an IPC
// channel it was handed. The channel itself is the authorisation (a page only
// knows the ids it was given), so it passes without a table lookup.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// ---------------------------------------------------------------- names

struct CommandName {
    bool builtin = false;
    // For built-in names: the text up to the first "|" after "plugin:", and
    // the rest (both empty when there is no "|").
    std::string_view plugin;
    std::string_view command;
};

// Every name that begins "plugin:" is built in; everything else is the Hub's.
CommandName classify_command(std::string_view name);

// ---------------------------------------------------------------- the table

enum class Content { local, remote };

struct Grant {
    // Which content the grant covers. The Hub only ever grants to local
    // content; a remote grant would need address patterns, which this table
    // does not carry.
    Content context = Content::local;
    // Glob patterns ("*" is any run of characters, possibly empty), sorted.
    std::vector<std::string> windows;
    // Patterns for web-view labels; none are declared.
    std::vector<std::string> webviews;
    bool operator==(const Grant&) const = default;
};

// Full command name to its grants, ordered by name.
using GrantMap = std::map<std::string, std::vector<Grant>, std::less<>>;

// Read-only for the whole run. Scopes are not represented: no grant of the
// Hub carries one.
struct PermissionTable {
    GrantMap allowed;
    GrantMap denied;
    // Whether the Hub declared permissions for its own commands. When off
    // (as it is), they pass for local content without a lookup.
    bool app_permissions_declared = false;
};

// ---------------------------------------------------------------- the capability

// One permission as the capability lists it: a namespace ("core:window",
// "store"), its identifier there ("default", "allow-close"), and the
// commands it allows. The plug-in part of the command names is the namespace
// without a leading "core:".
struct Permission {
    std::string name_space;
    std::string identifier;
    std::vector<std::string> commands;
};

struct Capability {
    std::vector<std::string> windows;  // window label patterns, as declared
    std::vector<Permission> permissions;
};

// What the Hub declares for its windows "main", "chart-*", "popover-*" and
// "presenter": 118 built-in commands, local content only. Four commands are
// reached by two permissions (the event set plus allow-emit/allow-listen,
// the window set plus allow-is-fullscreen/allow-is-maximized) and so get two
// identical grants, which change nothing.
const Capability& hub_capability();

// Turns the capability into the table: one grant per command a permission
// allows (a command reached twice gets two), each with the capability's
// window patterns sorted and the local context. Fails when a window pattern
// is not valid (see check_window_pattern), naming it.
core::Result<PermissionTable> resolve_capability(const Capability& capability);

// ---------------------------------------------------------------- patterns

// A window pattern is a non-empty run of label characters (ASCII letters and
// digits, "-", "/", ":", "_") and "*". Other glob syntax ("?", "[...]",
// "{a,b}", "\") is refused rather than read literally, so a pattern never
// means something other than it appears to.
core::Result<void> check_window_pattern(std::string_view pattern);

// Whole-text match where "*" stands for any run of characters, "/" included,
// and every other character for itself (case-sensitive).
bool glob_match(std::string_view pattern, std::string_view text);

// ---------------------------------------------------------------- the check

// The check of one call, made before anything runs. Each window hosts one web
// view with the window's label, so the label is matched against both the
// window and the web-view patterns. Fails with not_allowed_text(command).
core::Result<void> check_command(const PermissionTable& table, std::string_view command,
                                 std::string_view window_label, bool local_content);

// ---------------------------------------------------------------- content

// The Hub's own URL schemes: the embedded front end and the slide pictures.
inline constexpr std::string_view kAppScheme = "hubwindow";
inline constexpr std::string_view kSlideScheme = "pwslide";

// What counts as the Hub's own (local) content: a page served from one of
// these schemes, or lying under the front end's configured address.
struct LocalContentRules {
    std::vector<std::string> schemes;          // lower-case, without ":"
    std::optional<std::string> frontend_address;  // e.g. a development server; none in this build
};

// This build's rules: the schemes "hubwindow" and "pwslide", and no front-end
// address (pages always come from the compiled-in assets).
LocalContentRules hub_local_content();

// Classifies the calling page by its address. Anything that cannot be read
// as "scheme:..." is remote: a doubt never grants local rights.
bool is_local_content(std::string_view page_url, const LocalContentRules& rules);
inline bool is_local_content(std::string_view page_url) { return is_local_content(page_url, hub_local_content()); }

}  // namespace app_config
