/*
 * Hands a new chart window its starting data and records what the window later reports about its
 * document. Payloads wait in a table under the window's label until get_window_boot removes them;
 * patch_window_state replaces the window's record in a second table and then updates the title.
 * Both tables belong to the shared AppState and are reached only inside a callback passed to with.
 */
#include "commands/window_boot.h"

#include "commands/report_commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "paths/paths.h"
#include "platform/shell.h"
#include "popup/app_state.h"

#include <fmt/format.h>

#include <filesystem>

namespace commands {

namespace {

// Text that is not valid UTF-8 cannot be trimmed by Unicode rules, so it is checked against the
// ASCII whitespace characters instead.
bool blank(std::string_view text) {
    return core::is_valid_utf8(text) ? core::trim_unicode_whitespace(text).empty()
                                     : text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

std::string name_part(const std::optional<std::string>& file_path) {
    if (!file_path) return std::string(kUntitledName);
    std::string name = std::filesystem::path(*file_path).filename().string();
    // A path ending in a separator has no last component: "/a/b/" gives "Untitled", while
    // "/a/b/c.png" gives "c.png". Invalid UTF-8 also falls back, which keeps broken bytes out of
    // the title.
    if (name.empty() || !core::is_valid_utf8(name)) return std::string(kUntitledName);
    return name;
}

}  // namespace

Json new_chart_boot_payload(Json chart_data, bool use_chart_defaults) {
    return Json{{"initialCd", std::move(chart_data)},
                {"initialFilePath", nullptr},
                {"documentCreatedAt", core::rfc3339_utc_now()},
                {"useChartDefaults", use_chart_defaults}};
}

Json file_boot_payload(Json chart_data, std::optional<std::string> file_path) {
    // Has no "useChartDefaults" member, unlike the payload of a new chart.
    return Json{{"initialCd", std::move(chart_data)},
                {"initialFilePath", file_path ? Json(std::move(*file_path)) : Json(nullptr)},
                {"documentCreatedAt", core::rfc3339_utc_now()}};
}

std::string chart_window_title(const std::optional<std::string>& file_path, bool dirty) {
    std::string title = fmt::format("{} \u2013 {}", name_part(file_path), paths::product_name());
    return dirty ? fmt::format("\u2022 {}", title) : title;
}

Outcome get_window_boot(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    // Taken, not read: a reloaded page must not boot into the chart it was
    // opened with, which it may since have saved elsewhere or discarded.
    return TRY(state->boot_payloads.with(popup::kLockPendingBootPayload, [&](auto& payloads) {
        // Stays null when nothing is stored under this label, which is also what a second call
        // gets after the first has taken the payload.
        Json payload;
        if (auto found = payloads.find(call.window_label); found != payloads.end()) {
            payload = std::move(found->second);
            payloads.erase(found);
        }
        return Answer(std::move(payload));
    }));
}

Outcome patch_window_state(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    const auto sent_path = call.args.optional_text("filePath");
    popup::WindowState record;
    // A blank path is stored as no file, the same as an absent one.
    if (sent_path && !blank(*sent_path)) record.file_path = sent_path;
    record.dirty = call.args.boolean("isDirty");
    // The whole record is replaced, so a report without a path clears the path stored earlier; the
    // page has to send its full state each time.
    TRY(state->window_states.with(
        [&](auto& states) { states.insert_or_assign(call.window_label, std::move(record)); }));
    // The title is set after the lock is released: the shell may wait for
    // its main thread, and no table lock is ever held across a shell call.
    const auto title = chart_window_title(sent_path, call.args.boolean("isDirty"));
    // The record is already stored by now, so a failure here reports the title problem but does
    // not undo the new state.
    if (auto set = call.app.shell->set_title(call.window_label, title); !set) {
        return core::fail(fmt::format(fmt::runtime(kSetTitleFailedText), set.error()));
    }
    return Answer{};
}

}  // namespace commands
