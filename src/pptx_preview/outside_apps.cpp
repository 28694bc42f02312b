/*
 * Hands entries of the recent list to the browser, PowerPoint, the system's opener or a chart
 * window. Opening and showing first turn the reference into a Located: a browser status in it is
 * the whole answer, otherwise its path goes on to open_with_app or reveal_in_folder. A .pptx is
 * offered to PowerPoint first and reaches the opener only when the script could not be run. Chart
 * pictures take their own path through open_chart_now, which looks for an open window before it
 * reads the file. Each command looks its reference up on the blocking pool, with the record
 * locked.
 */
#include "pptx_preview/outside_apps.h"

#include "chart_png/chart_png.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "lifecycle/lifecycle.h"
#include "links/links.h"
#include "platform/browser_opener.h"
#include "platform/file_opener.h"
#include "popup/chart_windows.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "presence_probe/host_tools.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <utility>

namespace pptx_preview {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutsideTag = "presentations";

// What a recent entry names: a Google file, already handed to the browser,
// or a local path.
struct Located {
    // Set for every Google entry, also when the browser failed: the status then carries that
    // error. The path stays empty, so callers must test this first.
    std::optional<core::Status> browser_opened;
    fs::path path;
};

core::Result<Located> locate(const App& app, std::string_view reference) {
    auto held = app.services.presentations.lock();
    if (auto google = google_entry(*held, reference)) {
        // The browser's opener returns once started, so the lock is not held long.
        const std::string url = google_editor_url(google->id, google->document);
        return Located{links::open_in_browser(*app.services.browser, url), {}};
    }
    fs::path path = TRY(recent_path_for(app.services, *held, reference));
    return Located{std::nullopt, std::move(path)};
}

core::Status not_on_disk(const fs::path& path) {
    return core::fail(fmt::format(fmt::runtime(kNotOnDiskText), path_text(path)));
}

// The folder a file is shown in.
fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    // A bare "deck.pptx" has an empty parent, so the path itself is returned; "/a/deck.pptx" gives
    // "/a".
    return folder.empty() ? path : folder;
}

// Keeps the tool's own error one level below the timeout's, so ask_powerpoint can tell a script
// that ran too long from one that never started.
struct ScriptRun {
    core::Result<presence_probe::ToolRun> run;
};

// PowerPoint's answer to the opening script; nothing when the script cannot
// be started, so the deck opens like any other file.
runtime::Task<std::optional<core::Status>> ask_powerpoint(const Services& services, fs::path path) {
    auto tools = services.host_tools;
    // The job owns its script and a share of the tools, so it needs nothing from this frame if it
    // is still running when the limit passes.
    auto run_script = [tools, script = powerpoint_open_script(path)] { return ScriptRun{tools->osascript(script)}; };
    auto running = runtime::run_blocking(std::move(run_script));
    auto limited = runtime::with_timeout(std::move(running), services.timings.powerpoint_open, "PowerPoint");
    auto finished = co_await std::move(limited);
    // PowerPoint still starting at the limit is slow, not failing: the file
    // is on its way.
    if (!finished) co_return std::optional<core::Status>(core::Status());
    if (!finished->run) {
        core::log_debug(kOutsideTag, "PowerPoint cannot be asked ({}); opening {} like any file", finished->run.error(),
                        path_text(path));
        co_return std::nullopt;
    }
    if (finished->run->succeeded()) co_return std::optional<core::Status>(core::Status());
    // The script ran and failed. This is still an answer, so open_with_app returns the error
    // instead of trying the opener as well.
    co_return std::optional<core::Status>(core::fail(std::string(kPowerPointFailedText)));
}

core::Status open_chart_now(const App& app, std::string_view reference) {
    // Declared outside the block so that the record's lock is released before any window is
    // touched, as the lock order demands.
    fs::path path;
    {
        auto held = app.services.presentations.lock();
        path = TRY(recent_path_for(app.services, *held, reference));
    }
    lifecycle::enter_foreground(lifecycle::App{app.shell, app.windows, app.lifecycle, app.runtime});
    const popup::App windows{app.shell, app.windows};
    // Asked before the picture is read: a chart that is already open needs no extraction and gets
    // no second window.
    if (auto label = popup::chart_window_for_path(windows, path)) return popup::focus_hub_chart(windows, *label);
    auto chart = TRY(chart_png::extract_chart_data_from_png_path(path));
    // TRY has already returned a failed extraction; empty here means the extraction worked but
    // found no chart data.
    if (!chart) return core::fail(fmt::format(fmt::runtime(kNoChartDataText), path_text(path)));
    core::Json payload{{"initialCd", std::move(*chart)},
                       {"initialFilePath", path_text(path)},
                       {"documentCreatedAt", core::rfc3339_utc_now()}};
    TRY(popup::create_chart_window(windows, std::move(payload), /*for_agent=*/false, /*visible=*/true));
    return {};
}

}  // namespace

core::Status spawn_ok(platform::FileOpener& opener, const fs::path& target, std::string_view what) {
    // Passes the path's native bytes, not path_text, whose replacement characters could name a
    // different file.
    auto opened = opener.start(target.native());
    if (!opened) return core::fail("{}: {}", what, opened.error());
    return {};
}

std::string powerpoint_open_script(const fs::path& path) {
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the string early. A name a"b\c
    // becomes a\"b\\c.
    const std::string escaped = core::replace_all(core::replace_all(path_text(path), "\\", "\\\\"), "\"", "\\\"");
    return fmt::format("tell application \"Microsoft PowerPoint\"\nactivate\nopen POSIX file \"{}\"\nend tell", escaped);
}

runtime::Task<core::Status> open_with_app(const Services& services, fs::path path) {
    // Case is ignored, so "Q3.PPTX" counts, but pptm and potx packages go straight to the opener.
    if (has_extension(path, "pptx")) {
        auto asking = ask_powerpoint(services, path);
        auto answered = co_await std::move(asking);
        if (answered) co_return std::move(*answered);
    }
    // Holds services by reference, so the services must outlive this task; the path is copied.
    auto opening = [&services, path] { return spawn_ok(*services.opener, path, kCouldNotOpenText); };
    co_return co_await runtime::run_blocking(std::move(opening));
}

core::Status reveal_in_folder(const Services& services, const fs::path& path) {
    std::error_code ec;
    // With /a/b/deck.pptx on disk the opener gets /a/b. A missing file or a failed status check
    // falls through to the parent, which is opened only if it is a directory.
    if (const auto status = fs::status(path, ec); !ec && fs::exists(status)) {
        return spawn_ok(*services.opener, folder_of(path), kCouldNotShowFileText);
    }
    if (const fs::path parent = path.parent_path(); !parent.empty() && fs::is_directory(parent, ec)) {
        return spawn_ok(*services.opener, parent, kCouldNotShowFolderText);
    }
    return not_on_disk(path);
}

runtime::Task<core::Status> open_recent_in_app(App app, std::string reference) {
    // The first lookup may read the list file: blocking work.
    auto locating = [app, reference] { return locate(app, reference); };
    auto located = co_await runtime::run_blocking(std::move(locating));
    if (!located) co_return located.take_error();
    if (located->browser_opened) co_return std::move(*located->browser_opened);
    std::error_code ec;
    // A failed check counts as false, so an unreadable path and a directory are both reported as
    // not on disk.
    if (!fs::is_regular_file(located->path, ec)) co_return not_on_disk(located->path);
    auto opening = open_with_app(app.services, std::move(located->path));
    co_return co_await std::move(opening);
}

runtime::Task<core::Status> reveal_recent_file(App app, std::string reference) {
    auto revealing = [app, reference]() -> core::Status {
        // Lookup, disk checks and process start all block, so they share one job; a lookup error
        // leaves the lambda here as its status.
        Located located = TRY(locate(app, reference));
        if (located.browser_opened) return std::move(*located.browser_opened);
        return reveal_in_folder(app.services, located.path);
    };
    co_return co_await runtime::run_blocking(std::move(revealing));
}

runtime::Task<core::Status> open_recent_chart(App app, std::string reference) {
    // Every step talks to the shell or reads the picture: the blocking pool's work.
    auto opening = [app, reference] { return open_chart_now(app, reference); };
    co_return co_await runtime::run_blocking(std::move(opening));
}

}  // namespace pptx_preview
