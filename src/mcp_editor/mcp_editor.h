// The editor relay: agents' file, project and office tool calls carried into
// the Hub's editor, which runs in the hub window's front end.
//
// One relayed call: the file (or project folder) is placed in its project and
// in that project's MCP tool-call conversation, the hub window is shown
// without taking the focus, and "mcp-editor-call" is raised again every
// `Timings::reemit` until the front end takes the request (mcp_editor_ack).
// The front end's answer (mcp_editor_reply) becomes the call's result; no
// answer by the deadline is a time-out. Every call that got as far as being
// announced is written into the conversation's log, time-outs included.
//
// Calls on one canonical path run strictly one after another, from before the
// window is shown to after the log entry is queued (log_queue.h), so the log
// keeps their order; calls on other paths run side by side. The three tables below are process-wide, each behind its own mutex,
// held for one lookup or change only, never across a wait or an emission.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "popup/forward.h"
#include "runtime/forward.h"
#include "workspaces/mcp_log.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Shell;
}

namespace mcp_editor {

using core::Json;

namespace event_names {
inline constexpr std::string_view call = "mcp-editor-call";
inline constexpr std::string_view log_appended = "mcp-log-appended";
inline constexpr std::string_view workspaces_changed = "workspaces-changed";
inline constexpr std::string_view file_rewritten = "mcp-file-rewritten";
}  // namespace event_names

inline constexpr std::string_view kUnknownActionText = "Unknown action {}.";
inline constexpr std::string_view kNotAbsoluteText = "file_path must be an absolute path; got {}.";
inline constexpr std::string_view kNulInPathText = "file_path must not hold a NUL character.";
inline constexpr std::string_view kNotAFolderText = "folder must be a project folder in Hub; {} is not a folder.";
inline constexpr std::string_view kMarkdownText = workspaces::kMarkdownRefusedText;
inline constexpr std::string_view kNoFileText = "No file at {}.";
inline constexpr std::string_view kNotTakenText = "Hub's main window did not take the request. Open {} and call again.";
inline constexpr std::string_view kProjectNotAppliedText =
    "Not applied: nobody answered in Hub in time. Ask the user to click Apply in the project's MCP tool calls "
    "conversation, then call again.";
inline constexpr std::string_view kEditorLateText = "Hub's editor did not finish in time. The file stays open in Hub; call again.";
inline constexpr std::string_view kWindowClosedText = "Hub's main window closed before answering.";
inline constexpr std::string_view kFailedText = "Failed.";

// Results and arguments longer than this are shortened in the log.
inline constexpr std::size_t kClipCharacters = 600;

// The eight actions: six on a file, two on a project folder.
bool is_action(std::string_view action);
bool is_folder_action(std::string_view action);

// How long the relay waits. Tests shorten them.
struct Timings {
    // Until the front end takes a request, it is announced again this often.
    std::chrono::milliseconds reemit{1500};
    // How long a request waits for its answer.
    std::chrono::milliseconds deadline{55'000};
    // A project change waits for the user's Apply.
    std::chrono::milliseconds project_deadline{300'000};
};

// What the relay uses of the application: the shell for events, the windows'
// state for the hub window, and Recent files for a presentation it creates.
struct App {
    platform::Shell& shell;
    popup::AppState& windows;
    Timings timings{};
    std::function<void(const std::filesystem::path&)> remember_file{};
};

struct Request {
    std::string action;
    std::string file_path;  // as received
    std::optional<std::string> tool;
    Json args;  // null when not given
    std::optional<std::string> template_name;
};

// One relayed request: the front end's answer (an object gets `file_path`
// and `workspace`), or the error text.
runtime::Task<core::Result<Json>> run(App app, Request request);

// After a route changed a file: true when the editor was asked to open it,
// false when it already showed it and was told it was rewritten.
runtime::Task<core::Result<bool>> reveal_edited_file(App app, std::string file_path);

// The front end's commands. Both return at once; an unknown id is ignored.
void mcp_editor_ack(std::string_view request_id);
void mcp_editor_reply(std::string_view request_id, Json reply);

// Waits until the log entry of every call answered so far is written (or its
// write failed); false when `limit` passed first. An answer does not wait for
// its entry: tests and the Hub's exit do.
bool wait_for_log(std::chrono::milliseconds limit);

// At most 600 characters, then "…".
std::string clip(std::string_view text);

}  // namespace mcp_editor
