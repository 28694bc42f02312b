/*
 * Ends the Hub by one of two routes that both start from the list of dirty windows and finish in
 * finish_quit(). The menu's route asks the user, then has the windows save one after another, and
 * any failure abandons the quit. The signal's route asks nobody: one task per window writes a PNG
 * under a shared deadline and reports through a channel, and the quit goes ahead whatever was
 * kept. Both call finish_quit() through the shell gate, so a task that wakes after shutdown()
 * closes nothing.
 */
#include "lifecycle/quit.h"

#include "lifecycle/menu.h"
#include "lifecycle/window_events.h"

#include "chart_channel/chart_channel.h"
#include "core/clock.h"
#include "core/log.h"
#include "paths/paths.h"
#include "popup/labels.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

namespace lifecycle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeptText = "kept {} unsaved charts in {}";
constexpr std::string_view kNotSavedText = "{} was not saved: {}";
constexpr std::string_view kNoFolderText = "{} unsaved charts were not kept: {}";

// A new folder of its own for this quit's charts, so nothing earlier is
// overwritten: "exports/recovered-{UTC time}" in the product folder.
core::Result<fs::path> make_recovered_folder() {
    const fs::path exports = TRY(paths::plotwright_dir()) / paths::kExportsFolderName;
    const fs::path folder =
        exports / fmt::format("{}{}", kRecoveredFolderPrefix, core::file_stamp_utc(std::chrono::system_clock::now()));
    std::error_code error;
    // create_directories accepts an exports folder that is already there, while create_directory
    // returns false without an error for an existing folder. A second quit within the same time
    // stamp therefore fails here with "it exists already" and does not write into the first one's
    // folder.
    fs::create_directories(exports, error);
    if (error || !fs::create_directory(folder, error)) {
        return core::fail("could not create {}: {}", folder.string(), error ? error.message() : "it exists already");
    }
    return folder;
}

// A window label as a file name: anything but letters, digits, '-' and '_'
// becomes '_'.
std::string file_name_of(std::string_view label) {
    // Works byte by byte: "chart 1/a" becomes "chart_1_a.png", and a two-byte UTF-8 letter becomes
    // two underscores. No path separator survives, so the file lands directly in the recovered
    // folder.
    std::string name;
    for (const char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
        name += plain ? c : '_';
    }
    return name + ".png";
}

struct KeptChart {
    std::string label;
    core::Status saved;
};

// The arguments are taken by value because the task runs on after the loop that spawned it has
// moved to the next label.
runtime::Task<void> keep_one(App app, std::string label, fs::path file, std::chrono::steady_clock::time_point deadline,
                             runtime::Channel<KeptChart> results) {
    const chart_channel::Channel channel{app.windows(), {}};
    auto asking = chart_channel::ask_window_to_write(channel, label, Json{{"filePath", file.string()}},
                                                     chart_channel::kSavePngRequest);
    // What remains of the common deadline: with 5 s in total and 1.2 s already gone, 3.8 s are
    // left. Once the deadline has passed the result is held at zero, not negative.
    const auto left = std::max<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(), {});
    core::Status saved;
    try {
        // Two results are nested: the outer one fails when the time runs out, the inner one when
        // the window answers that it could not write.
        auto written = co_await runtime::with_timeout(std::move(asking), left, "the chart window");
        if (!written.ok()) {
            saved = core::fail("{}", written.error());
        } else if (!written->ok()) {
            saved = core::fail("{}", written->error().message);
        }
    } catch (const std::exception& failure) {
        // An exception becomes a failed result too, so the send below is still reached; the
        // collector counts on one answer per label.
        saved = core::fail("{}", failure.what());
    }
    (void)results.try_send(KeptChart{std::move(label), std::move(saved)});
}

// Every window saves at once; the whole wait ends at the limit.
runtime::Task<void> keep_unsaved_charts(App app, std::vector<std::string> labels) {
    // Creating folders blocks on the disk, so it is handed to run_blocking and awaited.
    auto folder = co_await runtime::run_blocking(make_recovered_folder);
    if (!folder.ok()) {
        core::log_line(kTag, kNoFolderText, labels.size(), folder.error());
        co_return;
    }
    // One point in time for all windows, taken once the folder exists: ten windows with the
    // default limit share 5 s and do not get 5 s each.
    const auto deadline = std::chrono::steady_clock::now() + app.lifecycle.timings.signal_save_limit;
    runtime::Channel<KeptChart> results;
    for (const std::string& label : labels) {
        app.runtime.spawn(keep_one(app, label, *folder / file_name_of(label), deadline, results));
    }
    std::size_t kept = 0;
    // Answers arrive in the order the windows finish, not in label order, which is why each one
    // carries its label. With three windows and one failure, one line names the failure and the
    // last line reports 2 kept.
    for (std::size_t answered = 0; answered < labels.size(); ++answered) {
        auto result = co_await results.receive();
        if (!result) break;
        if (result->saved.ok()) {
            ++kept;
        } else {
            core::log_line(kTag, kNotSavedText, result->label, result->saved.error());
        }
    }
    core::log_line(kTag, kKeptText, kept, folder->string());
}

}  // namespace

std::string quit_dialog_message(std::size_t dirty_count) {
    if (dirty_count == 1) return "You have 1 chart with unsaved changes.";
    return fmt::format("You have {} charts with unsaved changes.", dirty_count);
}

std::vector<std::string> dirty_chart_labels(App app) {
    std::vector<std::string> documents;
    // The shell is asked for its labels before the state table is locked, so the lock is not held
    // during that call.
    for (auto& label : app.shell.window_labels()) {
        if (is_document_window_label(label)) documents.push_back(std::move(label));
    }
    std::vector<std::string> dirty;
    const bool read = app.state.window_states.try_with([&](auto& states) {
        for (const auto& label : documents) {
            const auto found = states.find(label);
            // A chart window the registry has no state for may still hold
            // work; only windows of other kinds are known clean without one.
            const bool unsaved = found == states.end() ? popup::is_hub_chart_window(label) : found->second.dirty;
            if (unsaved) dirty.push_back(label);
        }
    });
    if (!read) dirty = documents;
    std::sort(dirty.begin(), dirty.end());
    return dirty;
}

// Menu clicks arrive on the shell's main thread, which must not wait, so the dialog and the saves
// run in a task.
void request_quit(App app) { app.runtime.spawn(quit_flow(app)); }

void request_quit_on_signal(App app) { app.runtime.spawn(quit_on_signal(app)); }

runtime::Task<void> quit_on_signal(App app) {
    std::vector<std::string> dirty = dirty_chart_labels(app);
    // The outcome is only logged: a failed save or a missing folder does not stop the quit.
    if (!dirty.empty()) co_await keep_unsaved_charts(app, std::move(dirty));
    app.lifecycle.gate.run([&] { finish_quit(app); });
}

runtime::Task<void> quit_flow(App app) {
    const auto dirty = dirty_chart_labels(app);
    if (dirty.empty()) {
        app.lifecycle.gate.run([&] { finish_quit(app); });
        co_return;
    }
    platform::MessageDialog dialog;
    dialog.title = std::string(kQuitDialogTitle);
    dialog.message = quit_dialog_message(dirty.size());
    dialog.kind = platform::MessageKind::info;
    dialog.buttons = platform::MessageButtons::yes_no_cancel;
    dialog.parent_label = first_chart_window(app);

    if (!app.lifecycle.gate.open()) co_return;
    auto ask = [&shell = app.shell, dialog] { return shell.show_message(dialog); };
    // show_message returns only with the user's answer, so it runs as a blocking call while this
    // task is suspended.
    const platform::MessageAnswer answer = co_await runtime::run_blocking(std::move(ask));

    if (answer == platform::MessageAnswer::yes) {
        for (const auto& label : dirty) {
            // The windows save strictly in turn. If the second of three fails, the first stays
            // saved, the third is never asked, and all of them stay open.
            const bool saved = co_await save_window_before_quit(app, label);
            if (!saved) {
                core::log_line(kTag, "quit abandoned: {} did not save", label);
                co_return;
            }
        }
    } else if (answer != platform::MessageAnswer::no) {
        // Cancel, or any answer other than Yes and No, ends the flow with nothing closed.
        co_return;
    }
    app.lifecycle.gate.run([&] { finish_quit(app); });
}

runtime::Task<bool> save_window_before_quit(App app, std::string label) {
    // A window closed since the list was made has nothing left to save and must not hold up the
    // quit.
    if (!app.shell.has_window(label)) co_return true;
    app.lifecycle.gate.run([&] {
        (void)app.shell.show(label);
        (void)app.shell.set_focus(label);
    });
    // The reply is registered before the event goes out; otherwise a quick answer could arrive
    // with nobody expecting it.
    auto reply = app.state.pending_close_saves.expect(label);
    if (!reply) {
        // Its answer could never reach us, so the quit cannot know the
        // chart was saved.
        core::log_line(kTag, "could not wait for {} to save: {}", label, reply.error());
        co_return false;
    }
    // run() returns false when the gate is shut. The request was then not sent, so waiting out the
    // limit would be pointless.
    if (!app.lifecycle.gate.run([&] { (void)app.shell.emit_to(label, kRequestSaveBeforeCloseEvent, nullptr); })) {
        co_return false;
    }
    std::string what = "the chart window " + label;
    auto wait = reply->receive(app.lifecycle.timings.quit_save_limit, std::move(what));
    const auto saved = co_await std::move(wait);
    if (!saved.ok()) {
        core::log_debug(kTag, "{}", saved.error());
        co_return false;
    }
    // An answer in time can still be false, when the window reports that it did not save.
    co_return *saved;
}

// The order matters: labels enter force_close_windows before any close, so that no window prompts
// again, and quit_allowed is set before the exit request, because exits are refused until then.
void finish_quit(App app) {
    std::vector<std::string> closing;
    for (auto& label : app.shell.window_labels()) {
        if (label.size() < 8 || !popup::is_popover_window(label)) closing.push_back(std::move(label));
    }
    app.state.force_close_windows.try_with([&](popup::AppState::Labels& labels) {
        labels.insert(closing.begin(), closing.end());
    });
    for (const auto& label : closing) {
        // Checked again for each label, since a window may have gone after the list was taken.
        if (app.shell.has_window(label)) (void)app.shell.close(label);
    }
    app.state.quit_allowed.store(true, std::memory_order_release);
    app.shell.request_exit(0);
}

}  // namespace lifecycle
