/*
 * Opens, reuses, focuses, lists, resizes and destroys chart windows, joining the shell, which owns
 * the native windows, to the label-keyed tables in AppState. A new window is sized from its chart
 * data, registered, then built; after that it is either shown and fitted to its display, or marked
 * staged and put on screen by a posted task. Focusing a staged window later takes up that path
 * again: unstage, show, focus, fit. Table contents are copied out or read under short locks and
 * the shell is called outside them, except for mcp_create, which is held across shell calls on
 * purpose so that agents choose windows one at a time.
 */
#include "popup/chart_windows.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "paths/paths.h"
#include "popup/labels.h"
#include "popup/registry.h"
#include "popup/renderer.h"
#include "popup/staged.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace popup {

namespace {

// This dash is not the one in kTitleSuffixSeparator, so hub_chart_display_name does not cut a
// title at this prefix: "Untitled – X" stays whole in lists.
constexpr std::string_view kUntitledPrefix = "Untitled \xE2\x80\x93 ";  // en dash
constexpr std::string_view kUnsavedBullet = "\xE2\x80\xA2";
constexpr std::string_view kTitleSuffixSeparator = " \xE2\x80\x94 ";  // em dash
constexpr std::string_view kUntitledChart = "Untitled chart";

// The size is passed on as computed, not yet limited to a display; create_chart_window fits a
// visible window once it is shown.
platform::WindowOptions chart_window_options(const std::string& label, platform::Size size, bool visible) {
    platform::WindowOptions options;
    options.label = label;
    options.url = std::string(kChartPageUrl);
    options.title = untitled_chart_title();
    options.size = size;
    options.min_size = kChartWindowMinSize;
    options.visible = visible;
    // Focus is given afterwards, and only to a user's window: an agent's
    // window must not take the keyboard from whatever the user is doing.
    options.focus = false;
    return options;
}

// The first blank chart window among `labels` (sorted), claimed for an
// agent. Every table it reads must be usable; otherwise there is none.
std::optional<std::string> claim_blank_window(AppState& state, const std::vector<std::string>& labels) {
    // The three locks nest in the order claimed_chart_windows, window_states, mcp_results. Code
    // that holds more than one of them must keep this order, or two threads can deadlock. Stays
    // empty when a lock fails or no label qualifies.
    std::optional<std::string> chosen;
    state.claimed_chart_windows.try_with([&](AppState::Labels& claimed) {
        state.window_states.try_with([&](AppState::ByLabel<WindowState>& states) {
            state.mcp_results.try_with([&](McpResultTable& results) {
                for (const auto& label : labels) {
                    if (claimed.contains(label)) continue;
                    // A label without an entry in window_states counts as blank; only a recorded
                    // unsaved change or file rules it out.
                    if (const auto found = states.find(label);
                        found != states.end() && (found->second.dirty || found->second.file_path)) {
                        continue;
                    }
                    // A result without a picture path, or with an empty one, does not make the
                    // window used.
                    if (const McpResponse* result = results.find(label);
                        result && result->png_path && !result->png_path->empty()) {
                        continue;
                    }
                    // Claimed under the same lock as the contains() test above, so no other holder
                    // of that table can claim the label between the test and the insertion.
                    claimed.insert(label);
                    chosen = label;
                    return;
                }
            });
        });
    });
    return chosen;
}

// A window may close between being listed and being asked about; its title is then empty rather
// than an error.
std::string title_of(const platform::Shell& shell, const std::string& label) {
    const auto info = shell.window_info(label);
    return info ? info->options.title : std::string();
}

}  // namespace

// ---------------------------------------------------------------- sizes

platform::Size chart_window_size(const Json& boot_payload) {
    // A payload that is not an object, lacks "initialCd" or yields no canvas size falls through to
    // the default.
    if (boot_payload.is_object()) {
        if (const auto chart_data = boot_payload.find("initialCd"); chart_data != boot_payload.end()) {
            if (const auto canvas = canvas_dimensions_from_chart_data(*chart_data)) {
                // A 900 by 675 canvas gives 900 + 280 by 675 + 28, that is 1180 by 703, the same
                // as the default size.
                return platform::Size{canvas->first + kChartChrome.width, canvas->second + kChartChrome.height};
            }
        }
    }
    return kDefaultChartWindowSize;
}

std::string untitled_chart_title() { return std::string(kUntitledPrefix) + paths::product_name(); }

Placement fit_within_work_area(const platform::Rect& area, platform::Point position, platform::Size requested) {
    // The floor of 1 is applied last, so it holds even when the work area itself is empty.
    const double width = std::max(std::min(requested.width, area.size.width), 1.0);
    const double height = std::max(std::min(requested.height, area.size.height), 1.0);
    // The inner min pulls the window back from the far edge, the outer max from the near one. With
    // an area starting at 0 and 1440 wide, a window 1180 wide at x = 400 moves to 1440 - 1180 =
    // 260; at x = -50 it moves to 0. The near edge wins if both cannot be met.
    const double left = std::max(std::min(position.x, area.origin.x + area.size.width - width), area.origin.x);
    const double top = std::max(std::min(position.y, area.origin.y + area.size.height - height), area.origin.y);
    return Placement{platform::Size{width, height}, platform::Point{left, top}};
}

// A label the shell cannot place on a display still gets an answer from the fallbacks, so a result
// does not prove that the window exists.
std::optional<platform::Rect> work_area_for(const platform::Shell& shell, std::string_view label) {
    if (const auto monitor = shell.monitor_of(label)) return monitor->work_area;
    const auto monitors = shell.monitors();
    for (const auto& monitor : monitors) {
        if (monitor.primary) return monitor.work_area;
    }
    // A display list always has a primary display; one that flags none
    // lists it first.
    if (!monitors.empty()) return monitors.front().work_area;
    return std::nullopt;
}

core::Status set_window_size_within_screen(platform::Shell& shell, const std::string& label, double width,
                                           double height) {
    const platform::Size requested{width, height};
    const auto area = work_area_for(shell, label);
    // With no display to fit into, the size is passed on unclamped and the window is not moved.
    if (!area) {
        if (auto sized = shell.set_size(label, requested); !sized) {
            return core::fail("failed to resize window: {}", sized.error());
        }
        return {};
    }
    const auto info = shell.window_info(label);
    // A window whose position is unknown is placed from the work area's top left corner.
    const platform::Point position = info ? info->position : area->origin;
    const Placement placement = fit_within_work_area(*area, position, requested);
    if (placement.size != requested) {
        core::log_line("popup", "clamped {} to the display: {}x{} -> {}x{}", label, width, height,
                       placement.size.width, placement.size.height);
    }
    if (auto sized = shell.set_size(label, placement.size); !sized) {
        return core::fail("failed to resize window: {}", sized.error());
    }
    // The resize may have carried the window onto another display.
    if (work_area_for(shell, label)) static_cast<void>(shell.set_position(label, placement.position));
    return {};
}

core::Status resize_window_inner(App app, const std::string& label, double width, double height) {
    // Checked here because work_area_for would fall back to another display for an unknown label
    // instead of failing.
    if (!app.shell.has_window(label)) return core::fail("window not found: {}", label);
    return set_window_size_within_screen(app.shell, label, width, height);
}

// ---------------------------------------------------------------- opening

core::Result<std::string> create_chart_window(App app, Json boot_payload, bool for_agent, bool visible) {
    // Only a user's visible window does this; an agent's window, or a hidden one, leaves the
    // activation policy as it is.
    if (!for_agent && visible) {
        app.state.refresh_status_labels();
        app.shell.set_activation_policy(platform::ActivationPolicy::regular);
    }
    std::string label = std::string(kChartLabelPrefix) + crypto::uuid_v4();
    // Must come before the registration, which moves the payload away.
    const platform::Size size = chart_window_size(boot_payload);
    TRY(register_chart_window(app.state, label, std::move(boot_payload)));

    if (auto built = app.shell.create_window(chart_window_options(label, size, visible)); !built) {
        // The entry was made before the native window, so a failed build has to take it out again;
        // the build error is the one reported, whatever the clean-up answers.
        static_cast<void>(cleanup_closed_window(app.state, label));
        return core::fail("failed to create popup window: {}", built.error());
    }
    if (visible) {
        // show() never activates the application, which is how an agent's
        // window appears; a user's window also takes the focus.
        static_cast<void>(app.shell.show(label));
        if (!for_agent) static_cast<void>(app.shell.set_focus(label));
        static_cast<void>(set_window_size_within_screen(app.shell, label, size.width, size.height));
    } else {
        // Marked before the task is posted, so the mark is already there whenever the task runs.
        staged::add(label);
        // The task may run after this function has returned, so it holds its own copy of the label
        // and a pointer to the shell, which must outlive it.
        app.shell.post([shell = &app.shell, label] { order_renderer_on_screen(*shell, label); });
    }
    return label;
}

core::Result<std::string> open_or_reuse_blank_chart(App app) {
    // The lock guards no data (std::monostate); it makes finding or creating a window and claiming
    // it one step among callers. It is not recursive, so nothing called inside may come back here.
    // A failure inside is returned as it is, not wrapped a second time.
    return app.state.mcp_create.with([&](std::monostate&) -> core::Result<std::string> {
        // The window list is read before any table is locked: the shell may
        // need its main thread for it, and the main thread's window events
        // take these tables.
        std::vector<std::string> labels = app.shell.window_labels();
        std::erase_if(labels, [](const std::string& label) { return !is_hub_chart_window(label); });
        // The shell's order is not relied on: sorting makes the choice among several blank windows
        // repeatable.
        std::sort(labels.begin(), labels.end());
        if (auto reused = claim_blank_window(app.state, labels)) return std::move(*reused);

        Json payload = Json::object();
        payload["initialCd"] = nullptr;
        payload["initialFilePath"] = nullptr;
        payload["documentCreatedAt"] = core::rfc3339_utc_now();
        std::string label = TRY(create_chart_window(app, std::move(payload), true, true));
        // The label exists only once the window does, so the claim comes last; until then
        // mcp_create keeps other callers of this function from picking the new window as blank.
        claim_chart_window(app.state, label);
        return label;
    });
}

// ---------------------------------------------------------------- focus

core::Status focus_hub_chart(App app, const std::string& label) {
    if (!is_hub_chart_window(label)) return core::fail(std::string(kNotAChartWindowText));
    if (!app.shell.has_window(label)) return core::fail(std::string(kChartWindowNotOpenText));

    // Removing the mark also tells whether there was one. The answer is kept because the fitting
    // step at the end needs it after the mark is gone.
    const bool was_staged = staged::remove(label);
    if (was_staged) {
        app.state.refresh_status_labels();
        app.shell.set_activation_policy(platform::ActivationPolicy::regular);
        app.shell.post([shell = &app.shell, label] { unstage_on_screen(*shell, label); });
    }
    static_cast<void>(app.shell.unminimize(label));
    if (auto shown = app.shell.show(label); !shown) return core::fail("failed to show chart window: {}", shown.error());
    if (auto focused = app.shell.set_focus(label); !focused) {
        return core::fail("failed to focus chart window: {}", focused.error());
    }
    // A staged window kept the size of its chart, which may not fit the
    // display it is now shown on.
    if (was_staged) {
        if (const auto info = app.shell.window_info(label)) {
            static_cast<void>(set_window_size_within_screen(app.shell, label, info->options.size.width,
                                                            info->options.size.height));
        }
    }
    return {};
}

// ---------------------------------------------------------------- lists

Json to_json(const HubChartLink& link) {
    Json json = Json::object();
    json["windowLabel"] = link.window_label;
    json["title"] = link.title;
    json["staged"] = link.staged;
    return json;
}

std::string hub_chart_display_name(std::string_view title) {
    // Kept in a named string because `name` is a view into it through all the cuts below.
    const std::string text = core::is_valid_utf8(title) ? std::string(title) : core::to_utf8_lossy(title);
    std::string_view name = core::trim_unicode_whitespace(text);
    if (name.starts_with(kUnsavedBullet)) name = core::trim_unicode_whitespace(name.substr(kUnsavedBullet.size()));
    // Cuts at the first separator: "• Sales — Q1 — App" has lost its bullet by now and becomes
    // "Sales". "Untitled — App" becomes "Untitled" and then, by the test below, "Untitled chart".
    if (const auto cut = name.find(kTitleSuffixSeparator); cut != std::string_view::npos) {
        name = core::trim_unicode_whitespace(name.substr(0, cut));
    }
    if (name.empty() || core::iequals_ascii(name, "untitled")) return std::string(kUntitledChart);
    return std::string(name);
}

std::vector<HubChartLink> list_hub_charts(App app) {
    struct Keyed {
        std::string key;
        HubChartLink link;
    };
    std::vector<Keyed> charts;
    for (const auto& label : app.shell.window_labels()) {
        if (!is_hub_chart_window(label)) continue;
        std::string title = hub_chart_display_name(title_of(app.shell, label));
        // Made before the title is moved into the link. Only ASCII letters are folded, so other
        // letters sort by their bytes.
        std::string key = core::ascii_lower(title);
        charts.push_back(Keyed{std::move(key), HubChartLink{label, std::move(title), is_staged(label)}});
    }
    std::stable_sort(charts.begin(), charts.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<HubChartLink> links;
    links.reserve(charts.size());
    for (auto& chart : charts) links.push_back(std::move(chart.link));
    return links;
}

std::vector<Json> window_list_for_agents(App app) {
    // Copied out so that the lock is not held during the shell calls below. If it cannot be taken
    // the map stays empty and each window is listed with a null "file_path".
    std::unordered_map<std::string, std::string> png_paths;
    app.state.mcp_results.try_with([&](McpResultTable& results) { png_paths = results.png_paths(); });

    std::vector<Json> windows;
    for (const auto& label : app.shell.window_labels()) {
        if (is_popover_window(label) || is_renderer_window(label) || label == kPresenterLabel) continue;
        Json entry = Json::object();
        entry["window_label"] = label;
        // The bare prefix is enough here because renderers, which share it, were skipped above.
        entry["kind"] = label.starts_with(kChartLabelPrefix) ? "chart" : "window";
        entry["title"] = title_of(app.shell, label);
        const auto png = png_paths.find(label);
        entry["file_path"] = png != png_paths.end() ? Json(png->second) : Json(nullptr);
        windows.push_back(std::move(entry));
    }
    return windows;
}

std::optional<std::string> chart_window_for_path(App app, const std::filesystem::path& path) {
    // Copied out, so that neither the shell nor the disk is consulted under
    // the lock.
    std::vector<std::pair<std::string, std::string>> stored;
    app.state.window_states.try_with([&](AppState::ByLabel<WindowState>& states) {
        for (const auto& [label, state] : states) {
            if (state.file_path) stored.emplace_back(label, *state.file_path);
        }
    });
    for (const auto& [label, file] : stored) {
        // A table entry alone does not prove that its window is open.
        if (!app.shell.has_window(label)) continue;
        std::error_code error;
        // This overload reports a missing or unreadable file through `error` instead of throwing,
        // so one stale entry does not end the search. Since only the stored side is resolved, a
        // `path` that still contains a symbolic link or ".." finds no match.
        const auto canonical = std::filesystem::canonical(file, error);
        if (error) continue;
        if (canonical == path) return label;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- closing

core::Status force_close_window(App app, const std::string& label) {
    if (!app.shell.has_window(label)) return core::fail("window not found: {}", label);
    // The mark goes in before the window is destroyed, so that it is there for any close handling
    // this sets off. If the table cannot be locked, the function returns here and the window stays
    // open.
    TRY(app.state.force_close_windows.with([&](AppState::Labels& labels) { labels.insert(label); }));
    if (auto destroyed = app.shell.destroy(label); !destroyed) {
        // The window went on its own; its clean-up may already have run.
        app.state.force_close_windows.try_with([&](AppState::Labels& labels) { labels.erase(label); });
        return core::fail("failed to destroy window: {}", destroyed.error());
    }
    return {};
}

}  // namespace popup
