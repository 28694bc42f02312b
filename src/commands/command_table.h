// The command table: one row per front-end command, giving its mode, its
// sent parameters, how its input arrives, whether it uses the calling window,
// and its body — or, for a body that belongs to a part of the Hub not built
// yet, which part will bring it. Such rows still read their arguments, so
// the front end sees the same argument errors as it will later, and then
// answer not_available_text(name).
#pragma once

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "commands/raw_input.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

// A body's answer: a JSON value (null unless given), or raw bytes that reach
// the page unchanged.
struct Answer {
    Json value;
    std::optional<std::string> bytes;

    Answer() = default;
    Answer(Json v) : value(std::move(v)) {}
    static Answer raw(std::string b) {
        Answer answer;
        answer.bytes = std::move(b);
        return answer;
    }
};

using Outcome = core::Result<Answer>;

// A JSON result as the command's answer, or its error.
inline Outcome json_answer(core::Result<Json> value) {
    if (!value.ok()) return value.take_error();
    return Answer(std::move(value).value());
}
// A done step answers null, or its error.
inline Outcome json_answer(core::Status done) {
    if (!done.ok()) return done.take_error();
    return Answer{};
}

// One call, as its body sees it.
struct Call {
    AppHandle app;
    std::string command;
    // The calling window; its one web view carries the same label.
    std::string window_label;
    Args args;
    // The raw body and headers, for the command that takes the whole request.
    std::optional<platform::RawBody> raw;
    // The editors' save, read from its body and headers.
    std::optional<PresentationUpload> upload;

    // A managed state the command declares; its absence is an internal fault,
    // since start-up registers every state before the first window exists.
    template <typename T>
    core::Result<T*> state(std::string_view name) const {
        if (T* found = app.states ? app.states->find<T>() : nullptr) return found;
        return core::fail(fmt::format(fmt::runtime(kStateMissingText), name));
    }
};

using SyncBody = Outcome (*)(Call& call);
using AsyncBody = runtime::Task<Outcome> (*)(Call call);

enum class Mode : std::uint8_t { sync, async };

enum class Input : std::uint8_t {
    json,                 // an argument object, read by key
    whole_request,        // the raw body and headers go to the body unread
    presentation_upload,  // the editors' save: bytes, x-preview-ref, x-copy-path
};

enum class Caller : std::uint8_t {
    any,
    window,  // the body uses the calling window, which must exist
};

// The part of the Hub that will bring a row's body. `none` marks a row whose
// body is here now.
enum class Owner : std::uint8_t {
    none,
    popup,          // AppState and chart windows (src/popup): needs nothing else
    popover,        // popovers, over AppState
    clipboard,      // system clipboard text
    drag_export,    // drag-out files of a chart
    page_crash,     // reload after a page's content process ended
    presenter,      // the presenter view
    context_menu,   // native context menus, over AppState
    native_color,   // the native colour panel
    app_menu,       // the application menu's item states
    auth,           // sign-in with the service, the browser opener
    session,        // the signed-in session and its storage
    lifecycle,      // LifecycleState: commands queued for the hub window
    browser_bridge, // the extension and add-in bridge, over AppState
    agent_setup,    // AI clients' settings files and restarts
    tool_dispatch,  // the Hub's own MCP tools, run in process
    chart_files,    // chart save, export and open of this module
    office_files,   // Office document files: decks, fonts, Markdown, editors' saves, slide charts
    pptx_head,      // the PowerPoint file head: Recent files, preview, install guide
    google_heads,   // Google Slides and Docs heads
    google_access,  // Google access tokens and grants
    sharing,        // project sharing and the service proxy
    templates,      // the templates store
    chart_defaults, // chart defaults, template sync and guides
    workspaces,     // projects and conversations
    connectors,     // connector registry and runtime
    editor_relay,   // agents' editor requests
};

std::string_view owner_name(Owner owner);

struct Row {
    std::string_view name;
    Mode mode = Mode::sync;
    std::vector<ArgField> params;
    SyncBody sync_body = nullptr;
    AsyncBody async_body = nullptr;
    Owner pending = Owner::none;
    Input input = Input::json;
    Caller caller = Caller::any;

    bool wired() const { return pending == Owner::none; }
};

// Every command of the front end, in the order of their families.
std::span<const Row> command_table();

// Rows by name, grouped by name length so a call costs comparisons with
// names of its own length only.
class RowIndex {
public:
    explicit RowIndex(std::span<const Row> rows);
    const Row* find(std::string_view name) const;

private:
    std::vector<std::vector<const Row*>> by_length_;
};

// The dispatch of one call over any table (the command table, or a test's).
bool dispatch(const RowIndex& index, const AppHandle& app, platform::InvokeRequest& request,
              platform::Responder& respond);

// The page's answer for a body's outcome. A value that cannot be written as
// JSON (text that is not UTF-8) is refused with the JSON writer's message.
platform::InvokeResponse to_response(Outcome outcome);

}  // namespace commands
