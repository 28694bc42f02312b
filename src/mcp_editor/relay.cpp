/*
 * Carries one agent call from its raw path to its logged answer, and lets a route that changed a
 * file show it in the editor. `run` places the call on the blocking pool, takes the lock of the
 * canonical path, gets the window on screen, then announces the request and waits. The waiting
 * side and the front end's commands meet in the pending table, where the request id leads to the
 * one-shot sender. The path's lock is held until the log entry is queued, so entries of one path
 * keep the order of their calls. `reveal_edited_file` consults the set of shown paths that `run`
 * fills, and goes through `run` itself when the path is not in it.
 */
#include "mcp_editor/mcp_editor.h"

#include "core/clock.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "mcp_editor/log_queue.h"
#include "mcp_editor/tables.h"
#include "paths/paths.h"
#include "platform/shell.h"
#include "popover/popover.h"
#include "popup/app_state.h"
#include "pptx_preview/file_facts.h"
#include "runtime/runtime.h"
#include "workspaces/mcp_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <utility>

namespace mcp_editor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 6> kFileActions{"open", "call", "save", "tools", "close", "create"};
constexpr std::string_view kProjectCall = "project_call";
constexpr std::string_view kOfficeCall = "office_call";
constexpr std::string_view kCreate = "create";
constexpr std::string_view kOpen = "open";
constexpr std::string_view kWaitingFor = "the hub window";

// A missing member and one that is not a string both read as empty text.
std::string text_or_empty(const Json& object, std::string_view key) {
    const Json* value = core::json_member(&object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

Json member_or_null(const Json& object, std::string_view key) {
    const Json* value = core::json_member(&object, key);
    return value ? *value : Json(nullptr);
}

// The path trimmed of Unicode white space; text that is not UTF-8 is left as
// it is and fails as a path later.
std::string trimmed_path(const std::string& received) {
    if (!core::is_valid_utf8(received)) return received;
    return std::string(core::trim_unicode_whitespace(received));
}

void emit(const App& app, std::string_view event, const Json& payload) { app.shell.emit(event, payload); }

// The name the call goes by in the log.
std::string log_tool(const Request& request) {
    // Examples: "open" is logged as "open_file", "call" with tool "replace" as "replace", and
    // "call" without a tool as "call_file". "tools" is taken first because the general pattern
    // would make it "tools_file".
    if (request.action == "tools") return "file_tools";
    const bool names_its_tool = request.action == "call" || is_folder_action(request.action);
    if (names_its_tool && request.tool) return *request.tool;
    return fmt::format("{}_file", request.action);
}

// `text` holds the result when `ok` is true and the error message otherwise.
struct Outcome {
    bool ok = false;
    std::string text;
};

// Success needs "ok" to be the boolean true: {"ok": "true"} without an "error" string becomes a
// failure reading "Failed.". A relay error, such as a time-out, is logged with its own text.
Outcome outcome_of(const core::Result<Json>& answer) {
    if (!answer.ok()) return {false, answer.error()};
    const Json* ok = core::json_member(&*answer, "ok");
    if (ok && ok->is_boolean() && ok->get<bool>()) return {true, text_or_empty(*answer, "text")};
    const Json* error = core::json_member(&*answer, "error");
    if (error && error->is_string()) return {false, error->get<std::string>()};
    return {false, std::string(kFailedText)};
}

// Tells only that the answer carries an "image_png" string, so the log can note a picture without
// storing it.
bool has_picture(const core::Result<Json>& answer) {
    if (!answer.ok()) return false;
    const Json* image = core::json_member(&*answer, "image_png");
    return image && image->is_string();
}

// Where the call stands once it is placed.
struct Placed {
    std::filesystem::path canonical;
    // Kept whole, since later steps read "workspace_id", "workspace_root" and "created_workspace"
    // from it.
    Json place;
    std::string conversation_id;
    // The place's own "path" text, used as the file's name in the log; a folder action is logged
    // as "project" instead.
    std::string file_label;
};

// The path trimmed, when it is absolute; errors show the path as received.
// The system reads a path up to its first NUL, so a path holding one would
// name another file than the one checked and reported: it is refused.
core::Result<std::string> absolute_path(const std::string& received) {
    if (received.find('\0') != std::string::npos) return core::fail(std::string(kNulInPathText));
    std::string trimmed = trimmed_path(received);
    if (!std::filesystem::path(trimmed).is_absolute()) {
        return core::fail(fmt::format(fmt::runtime(kNotAbsoluteText), received));
    }
    return trimmed;
}

// The trimmed absolute path made canonical. Asks the file system.
core::Result<std::filesystem::path> canonical_path(const std::string& trimmed, const std::string& received) {
    std::error_code error;
    // Resolves links and dot segments, and fails when the path does not exist. The error_code form
    // reports this without throwing, and any failure becomes the "No file at" text.
    std::filesystem::path canonical = std::filesystem::canonical(trimmed, error);
    if (error) return core::fail(fmt::format(fmt::runtime(kNoFileText), received));
    return canonical;
}

core::Result<std::filesystem::path> resolved_path(const std::string& received) {
    const std::string trimmed = TRY(absolute_path(received));
    return canonical_path(trimmed, received);
}

// On the blocking pool, since each step asks the file system: the path
// checked, the file made for "create", made canonical and placed in its
// project.
core::Result<Placed> place_call(const Request& request, const std::function<void(const std::filesystem::path&)>& remember) {
    const std::string trimmed = TRY(absolute_path(request.file_path));
    const bool folder = is_folder_action(request.action);
    if (folder) {
        std::error_code error;
        // With the error_code form a missing or unreadable path gives false instead of throwing,
        // so it gets the same refusal as a plain file.
        if (!std::filesystem::is_directory(trimmed, error)) {
            return core::fail(fmt::format(fmt::runtime(kNotAFolderText), request.file_path));
        }
    } else if (pptx_preview::is_markdown(trimmed)) {
        return core::fail(std::string(kMarkdownText));
    }
    // Must come before the path is made canonical, which fails for a file that does not exist yet.
    // The Markdown check above has already run, so a refused path leaves no new file behind.
    if (request.action == kCreate) {
        auto remember_new = [&remember](const std::filesystem::path& made) {
            // The callback is optional in `App`, and calling an empty std::function would throw.
            if (remember) remember(made);
        };
        TRY(workspaces::create_pane_file(remember_new, trimmed, request.template_name));
    }
    const std::filesystem::path canonical = TRY(canonical_path(trimmed, request.file_path));
    Json place = TRY(folder ? workspaces::mcp_project_place(canonical) : workspaces::mcp_place(canonical));
    Placed placed{canonical, std::move(place), {}, {}};
    placed.conversation_id = text_or_empty(placed.place, "conversation_id");
    placed.file_label = text_or_empty(placed.place, "path");
    return placed;
}

// Built once and sent unchanged with every announcement, so repeats carry the same "requestId". An
// absent tool or workspace id is sent as null.
Json call_payload(const Request& request, const Placed& placed, const std::string& request_id) {
    return Json{{"requestId", request_id},
                {"action", request.action},
                {"workspaceId", member_or_null(placed.place, "workspace_id")},
                {"conversationId", placed.conversation_id},
                {"path", placed.canonical.string()},
                {"tool", core::json_or_null(request.tool)},
                {"args", request.args}};
}

// A request's place in the pending table, from its announcement to its end:
// it leaves the table however the wait ends, also when the task is dropped.
struct PendingEntry {
    std::string id = crypto::uuid_v4();

    // The id is made before this body runs, so it can serve as the key. The entry starts as not
    // yet taken.
    explicit PendingEntry(runtime::OneshotSender<Json> responder) {
        auto& table = pending::P();
        std::lock_guard lock(table.mutex);
        table.value[id] = Pending{std::move(responder), false};
    }
    // Once the entry is gone, a late acknowledgement or reply finds no such id and is ignored.
    ~PendingEntry() {
        auto& table = pending::P();
        std::lock_guard lock(table.mutex);
        table.value.erase(id);
    }
    PendingEntry(const PendingEntry&) = delete;
    PendingEntry& operator=(const PendingEntry&) = delete;
};

// Announced until taken, then awaited until the deadline.
runtime::Task<core::Result<Json>> await_answer(const App& app, const Request& request, const std::string& request_id,
                                               const Json& payload, const runtime::OneshotReceiver<Json>& receiver) {
    // Only "project_call" waits for the user's Apply, 300 s by default. "office_call" also works
    // on a folder but keeps the 55 s deadline.
    const bool project = request.action == kProjectCall;
    const Clock::time_point deadline =
        Clock::now() + (project ? app.timings.project_deadline : app.timings.deadline);
    for (;;) {
        // The flag is copied out under the lock, so that the event below is emitted with the table
        // free.
        bool acked = false;
        {
            auto& table = pending::P();
            std::lock_guard lock(table.mutex);
            if (auto found = table.value.find(request_id); found != table.value.end()) acked = found->second.acked;
        }
        if (!acked) emit(app, event_names::call, payload);
        // Clamped at zero, so a deadline already passed ends the wait here instead of giving a
        // negative slice.
        const auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
        if (remaining == Clock::duration::zero()) {
            // The error tells which half failed: nobody took the request, or it was taken and not
            // answered in time.
            if (!acked) co_return core::fail(fmt::format(fmt::runtime(kNotTakenText), paths::kProductName));
            co_return core::fail(std::string(project ? kProjectNotAppliedText : kEditorLateText));
        }
        // The last slice is cut to the deadline. With the defaults, 36 slices of 1,500 ms use up
        // 54,000 ms and the next one lasts about 1,000 ms.
        const runtime::Duration slice = std::min<runtime::Duration>(remaining, app.timings.reemit);
        std::string waiting_for(kWaitingFor);
        auto receiving = receiver.receive(slice, std::move(waiting_for));
        auto answer = co_await std::move(receiving);
        if (answer.ok()) co_return std::move(*answer);
        // A sender dropped without a reply can never answer, so the wait ends at once. Any other
        // error, such as a slice running out, goes round the loop, which announces again only
        // while the request is not taken.
        if (answer.error() == runtime::kReplyDroppedText) co_return core::fail(std::string(kWindowClosedText));
    }
}

Json log_entry(const Request& request, const Placed& placed, const core::Result<Json>& answer,
               Clock::time_point started) {
    const Outcome outcome = outcome_of(answer);
    // The writer replaces bytes that are not UTF-8, so the arguments always
    // have a text.
    const std::string args = core::to_compact_json(request.args);
    // Counted from the start of `run`, so placing the call and waiting for the path's lock are
    // included. "at_ms" is the wall clock when the entry is built, after the answer.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return Json{{"at_ms", core::unix_millis_now()},
                {"tool", log_tool(request)},
                {"file", is_folder_action(request.action) ? std::string("project") : placed.file_label},
                {"args", clip(args)},
                {"ok", outcome.ok},
                {"result", clip(outcome.text)},
                {"image", has_picture(answer)},
                {"duration_ms", elapsed.count()}};
}

}  // namespace

// The answer steers the whole call: which place is looked up, whether Markdown is refused, how the
// log names it, and whether the path enters the shown table.
bool is_folder_action(std::string_view action) { return action == kProjectCall || action == kOfficeCall; }

bool is_action(std::string_view action) {
    return is_folder_action(action) || std::find(kFileActions.begin(), kFileActions.end(), action) != kFileActions.end();
}

std::string clip(std::string_view text) {
    // `kept` is a prefix of the text, so equal byte sizes mean nothing was cut. A text of 600
    // characters stays as it is; one of 601 becomes its first 600 and the ellipsis.
    const std::string_view kept = core::first_characters(text, kClipCharacters);
    if (kept.size() == text.size()) return std::string(text);
    return std::string(kept) + "\u2026";
}

runtime::Task<core::Result<Json>> run(App app, Request request) {
    const Clock::time_point started = Clock::now();
    if (!is_action(request.action)) co_return core::fail(fmt::format(fmt::runtime(kUnknownActionText), request.action));
    // Blocking calls own what they use: a dropped request does not wait for them.
    auto place = [request, remember = app.remember_file] { return place_call(request, remember); };
    auto placed = co_await runtime::run_blocking(std::move(place));
    if (!placed.ok()) co_return placed.take_error();
    // The canonical text is the key for both the lock and the shown table, so two spellings of one
    // file meet in the same entry. That is why placing comes before locking.
    const std::string path_text = placed->canonical.string();

    runtime::AsyncMutex& path_lock = file_lock(path_text);
    // The guard frees the path on early returns too. Waiting here suspends the task and does not
    // block its thread.
    runtime::AsyncMutex::Guard held = co_await path_lock.lock();
    // Folders stay out of the set, which `reveal_edited_file` asks about files only. Inserting a
    // path twice changes nothing.
    if (!is_folder_action(request.action)) {
        auto& table = shown::S();
        std::lock_guard lock(table.mutex);
        table.value.insert(path_text);
    }
    // A window already on screen is left as it is, without the blocking pool
    // and the main thread, which a new or hidden one needs.
    const popup::App windows{app.shell, app.windows};
    if (!popover::open_control_panel_on_screen(windows)) {
        auto show = [windows] { return popover::open_control_panel_inner(windows, false); };
        auto shown_window = co_await runtime::run_blocking(show);
        // The request has not been announced yet, so this failure writes no log entry.
        if (!shown_window.ok()) co_return shown_window.take_error();
    }
    const Json* created = core::json_member(&placed->place, "created_workspace");
    if (created && *created == true) emit(app, event_names::workspaces_changed, Json(nullptr));

    auto channel = runtime::make_oneshot<Json>();
    // The entry must be in the table before the first announcement, or a quick reply would find no
    // id. It is optional so that it can be ended early, and built in place because it cannot be
    // copied or moved.
    std::optional<PendingEntry> entry_in_table(std::in_place, std::move(channel.sender));
    const std::string request_id = entry_in_table->id;
    const Json payload = call_payload(request, *placed, request_id);
    auto waiting = await_answer(app, request, request_id, payload, channel.receiver);
    core::Result<Json> answer = co_await std::move(waiting);
    entry_in_table.reset();

    // Queued under the path's lock, written after the answer (log_queue.h).
    if (log_queue::add(app.shell, placed->conversation_id, log_entry(request, *placed, answer, started))) {
        co_await log_queue::start_writer();
    }
    // An answer that is not an object has no room for members and is returned as it came.
    if (answer.ok() && answer->is_object()) {
        core::reserve_members(*answer, 2);  // a picture stays where it is
        (*answer)["file_path"] = path_text;
        (*answer)["workspace"] = member_or_null(placed->place, "workspace_root");
    }
    held.unlock();
    co_return std::move(answer);
}

runtime::Task<core::Result<bool>> reveal_edited_file(App app, std::string file_path) {
    auto resolve = [file_path] { return resolved_path(file_path); };
    auto canonical = co_await runtime::run_blocking(std::move(resolve));
    if (!canonical.ok()) co_return canonical.take_error();
    const std::string path_text = canonical->string();
    {
        runtime::AsyncMutex& path_lock = file_lock(path_text);
        // Waits for a call in progress on this path, so the look at the shown table comes after
        // that call has ended.
        runtime::AsyncMutex::Guard held = co_await path_lock.lock();
        bool already_shown = false;
        {
            auto& table = shown::S();
            std::lock_guard lock(table.mutex);
            already_shown = table.value.contains(path_text);
        }
        // The editor is only told to take up the new content: no request is announced and no log
        // entry is written.
        if (already_shown) {
            auto find_place = [at = *canonical] { return workspaces::mcp_place(at); };
            auto place = co_await runtime::run_blocking(find_place);
            if (!place.ok()) co_return place.take_error();
            emit(app, event_names::file_rewritten,
                 Json{{"conversationId", member_or_null(*place, "conversation_id")}, {"path", path_text}});
            co_return false;
        }
    }
    // The relay takes the lock again for its own exchange.
    Request open{std::string(kOpen), path_text, std::nullopt, Json::object(), std::nullopt};
    auto opening = run(app, std::move(open));
    auto opened = co_await std::move(opening);
    // Only a relay error counts as failure here. An answer whose "ok" is false is still an answer,
    // and the result is true because the editor was asked.
    if (!opened.ok()) co_return opened.take_error();
    co_return true;
}

}  // namespace mcp_editor
