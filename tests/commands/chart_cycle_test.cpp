// The chart-window request cycle end to end: a route-like asker enrols in
// AppState and sends the window its event, the chart page stand-in does the
// work through the Hub's commands and answers with a report command, and the
// asker gets the answer. Windows are opened with the chart-opening commands.
#include "chart_stand_in/chart_page.h"
#include "chart_png/chart_png.h"
#include "crypto/crypto.h"
#include "dispatch_fixture.h"
#include "paths/paths.h"
#include "chart_png/png_builder.h"
#include "popup/app_state.h"
#include "popup/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLimit = 5s;

class ChartCycle : public DispatchTest {
protected:
    ChartCycle() {
        states->manage(state);
        chart_stand_in::ChartPageOptions options;
        options.answer_wait = 5000ms;
        options.save_wait = 5000ms;
        chart_stand_in::install_chart_pages(shell, options);
        hub = open("popover-control-panel-test");
        // Dialogs are cancelled unless a test answers them.
        shell.set_file_dialog_policy([](const platform::FileDialog&) { return platform::FileDialogAnswer{}; });
    }

    // Replaces the cancelling policy for the dialogs that follow in the same test. The path is
    // captured by value because the policy outlives this call.
    void answer_dialogs_with(fs::path path) {
        shell.set_file_dialog_policy([path](const platform::FileDialog&) { return platform::FileDialogAnswer{path}; });
    }

    // A failed ASSERT leaves only this helper, so the calling test carries on with the failure
    // recorded. The wait can fail as such or end with an outcome other than ready, hence the two
    // checks.
    void wait_ready(const std::string& label) {
        auto ready = runtime.block_on(popup::wait_for_ready_report(*state, label, kLimit));
        ASSERT_TRUE(ready.ok()) << ready.error();
        ASSERT_EQ(*ready, popup::ReadyWait::ready) << label;
    }

    // A chart window opened as the hub window opens one, once its page is ready.
    std::string open_chart(Json chart_data) {
        const auto answer = hub->invoke("create_chart_window", {{"chartData", std::move(chart_data)}});
        EXPECT_TRUE(answer.ok()) << *answer.error;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // with EXPECT and the function leaves by hand before it reads a label that is not there.
        if (!answer.ok()) return {};
        const std::string label = answer.json->get<std::string>();
        wait_ready(label);
        return label;
    }

    // Copies the entry inside the callback, so the caller can examine it after access to the table
    // has ended. The label must already have an entry.
    Json chart_data_of(const std::string& label) {
        Json data;
        EXPECT_TRUE(state->mcp_chart_data.try_with([&](auto& table) { data = table.at(label); }));
        return data;
    }

    popup::WindowState window_state_of(const std::string& label) {
        popup::WindowState found;
        EXPECT_TRUE(state->window_states.try_with([&](auto& table) { found = table.at(label); }));
        return found;
    }

    // Goes by the label's prefix, which leaves out the hub window, "popover-control-panel-test".
    std::vector<std::string> chart_labels() {
        std::vector<std::string> labels;
        for (auto& label : shell.window_labels()) {
            if (label.starts_with("chart-")) labels.push_back(label);
        }
        return labels;
    }

    // The outer result fails when no answer arrives in time, and the second argument is the name
    // used in that time-out text. The answer inside can still report a failure of its own, so
    // tests check both levels.
    template <typename T>
    core::Result<T> answer_of(const popup::PendingReply<T>& reply) {
        return runtime.block_on(reply.receive(kLimit, "the chart window"));
    }

    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    std::shared_ptr<platform::RecordingDriver> hub;
    hubtest::TempDir dir;
};

Json titled_chart(const std::string& title, double width = 900, double height = 675) {
    return Json{{"type", "bar"}, {"title", title}, {"canvas", {{"width", width}, {"height", height}}}};
}

// ---------------------------------------------------------------- requests and reports

TEST_F(ChartCycle, an_operation_sent_to_the_window_comes_back_through_its_report) {
    const std::string label = open_chart(titled_chart("Before"));
    // The id must equal the `requestId` in the event, because the report finds its asker by it.
    auto asker = state->pending_mcp_ops.expect("op-1");
    ASSERT_TRUE(asker.ok());
    ASSERT_TRUE(shell.emit_to(label, "plotwright:mcp-op",
                              {{"op", "edit"}, {"args", {{"title", "Revenue"}}}, {"requestId", "op-1"}})
                    .ok());
    auto result = answer_of(*asker);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->ok) << result->error.value_or("");
    EXPECT_EQ(chart_data_of(label)["title"], "Revenue");
    EXPECT_TRUE(window_state_of(label).dirty);
    // The bullet marks unsaved changes, and "Untitled" stands where a saved chart shows its file
    // name.
    EXPECT_THAT(shell.window_info(label)->options.title, testing::StartsWith("\u2022 Untitled \u2013 "));
    // The asker is still in scope here, so it is the delivered answer that removed the entry, not
    // the asker's destruction.
    EXPECT_EQ(state->pending_mcp_ops.size(), 0u);
}

TEST_F(ChartCycle, an_asker_that_times_out_leaves_no_entry_and_the_late_report_is_harmless) {
    const std::string label = open_chart(titled_chart("Slow"));
    {
        // The block ends the asker's life before the table is checked, so an entry left behind
        // would have no owner.
        auto asker = state->pending_mcp_ops.expect("op-late");
        ASSERT_TRUE(asker.ok());
        // No event has been sent, so the wait is bound to run out. It calls `receive` directly,
        // since `answer_of` would take the full 5 s.
        auto result = runtime.block_on(asker->receive(30ms, "the chart window"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), runtime::timeout_text("the chart window", 30ms));
    }
    EXPECT_EQ(state->pending_mcp_ops.size(), 0u) << "the asker's entry outlived its wait";

    // The window answers after all; nobody listens, and nothing breaks.
    ASSERT_TRUE(shell.emit_to(label, "plotwright:mcp-op",
                              {{"op", "edit"}, {"args", {{"title", "Late"}}}, {"requestId", "op-late"}})
                    .ok());
    // With no asker to wait for, settling is what gives the window time to finish the edit. The
    // edit still counts, as the new title shows.
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(chart_data_of(label)["title"], "Late");
    EXPECT_EQ(state->pending_mcp_ops.size(), 0u);
}

TEST_F(ChartCycle, an_export_writes_a_real_chart_picture_and_reports_its_path_and_size) {
    const std::string label = open_chart(titled_chart("Exported", 400, 300));
    const fs::path target = dir / "export.png";
    auto asker = state->pending_mcp_exports.expect("exp-1");
    ASSERT_TRUE(asker.ok());
    // The optional settings are sent as null here and left out altogether in the refused-path
    // test; the window has to answer both forms.
    ASSERT_TRUE(shell.emit_to(label, "plotwright:mcp-export-png",
                              {{"requestId", "exp-1"}, {"filePath", target.string()}, {"backgroundColor", nullptr},
                               {"dimensions", nullptr}, {"scaleFactor", nullptr}})
                    .ok());
    auto result = answer_of(*asker);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->png_path, target.string());
    EXPECT_GT(result->width.value_or(0), 0u);
    // Reading the chart back from the file shows that the picture carries its data. `ok()` covers
    // the reading, `has_value()` says whether a chart was found, and only then is there a title to
    // compare.
    auto data = chart_png::extract_chart_data_from_png_path(target);
    ASSERT_TRUE(data.ok()) << data.error();
    ASSERT_TRUE(data->has_value());
    EXPECT_EQ((**data)["title"], "Exported");
}

TEST_F(ChartCycle, an_export_to_a_refused_path_reports_no_file_and_writes_nothing) {
    const std::string label = open_chart(titled_chart("Refused"));
    const fs::path real = dir / "real.png";
    hubtest::write_file(real, "keep me");
    fs::create_symlink(real, dir / "link.png");
    // One path is relative, the other a symbolic link to an existing file. Writing through the
    // link would overwrite "keep me", which the last check would notice.
    for (const std::string& path : {std::string("relative.png"), (dir / "link.png").string()}) {
        SCOPED_TRACE(path);
        const std::string id = "exp-" + path;
        auto asker = state->pending_mcp_exports.expect(id);
        ASSERT_TRUE(asker.ok());
        ASSERT_TRUE(shell.emit_to(label, "plotwright:mcp-export-png", {{"requestId", id}, {"filePath", path}}).ok());
        auto result = answer_of(*asker);
        // The refusal arrives as an ordinary answer without a path, so the asker learns of it at
        // once and does not wait for the time-out.
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->png_path, std::nullopt);
    }
    EXPECT_EQ(hubtest::read_file(real), "keep me");
}

TEST_F(ChartCycle, an_agents_save_writes_the_picture_binds_the_window_and_answers_both_waits) {
    const std::string label = open_chart(titled_chart("Saved"));
    const fs::path target = dir / "Quarterly.png";
    // One event has to satisfy two askers kept under different keys: the first by the window's
    // label, the second by the request id. Both enrol before the event goes out.
    auto result_wait = state->pending_mcp_requests.expect(label);
    auto save_wait = state->pending_mcp_exports.expect("save-1");
    ASSERT_TRUE(result_wait.ok() && save_wait.ok());
    ASSERT_TRUE(
        shell.emit_to(label, "plotwright:mcp-save-png", {{"requestId", "save-1"}, {"filePath", target.string()}}).ok());

    auto saved = answer_of(*save_wait);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->png_path, target.string());
    auto response = answer_of(*result_wait);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(*response, popup::McpResponse::saved(target.string()));
    ASSERT_TRUE(shell.settle());
    // The window now has a file and no unsaved changes. Its title accordingly loses the bullet and
    // shows the file name without the directory.
    EXPECT_EQ(window_state_of(label), (popup::WindowState{target.string(), false}));
    EXPECT_EQ(shell.window_info(label)->options.title, "Quarterly.png \u2013 " + paths::product_name());
    auto data = chart_png::extract_chart_data_from_png_path(target);
    ASSERT_TRUE(data.ok() && data->has_value());
    EXPECT_EQ((**data)["title"], "Saved");
}

TEST_F(ChartCycle, readiness_waiters_all_wake_on_the_windows_next_ready_report) {
    const std::string label = open_chart(titled_chart("Ready"));
    std::vector<popup::PendingReply<bool>> waiters;
    // Unlike the single askers elsewhere, three waiters share one label through `join`. They enrol
    // after `open_chart` has used up the first ready report, so only a new one can wake them.
    for (int i = 0; i < 3; ++i) waiters.push_back(std::move(state->pending_mcp_ready.join(label)).value());
    ASSERT_TRUE(shell.emit_to(label, "plotwright:mcp-apply-chart",
                              {{"chartData", nullptr}, {"chartPatch", {{"title", "Patched"}}}, {"requestId", "ap-1"}})
                    .ok());
    for (auto& waiter : waiters) {
        auto woke = answer_of(waiter);
        ASSERT_TRUE(woke.ok()) << woke.error();
        EXPECT_TRUE(*woke);
    }
    EXPECT_EQ(state->pending_mcp_ready.size(), 0u);
    // Opening the window made revision 1 and applying the patch made revision 2.
    EXPECT_TRUE(state->ready_revisions.try_with([&](auto& revisions) { EXPECT_EQ(revisions.at(label), 2u); }));
    EXPECT_EQ(chart_data_of(label)["title"], "Patched");
}

TEST_F(ChartCycle, a_save_before_close_goes_through_the_save_dialog_and_a_cancel_keeps_the_window) {
    const std::string label = open_chart(titled_chart("Closing"));
    {
        // The table is keyed by the window's label, so the block lets this asker go before the
        // second attempt enrols under the same label.
        auto asker = state->pending_close_saves.expect(label);
        ASSERT_TRUE(asker.ok());
        ASSERT_TRUE(shell.emit_to(label, "plotwright:request-save-before-close", nullptr).ok());
        auto saved = answer_of(*asker);
        ASSERT_TRUE(saved.ok()) << saved.error();
        // The dialog was cancelled by the fixture's default policy. The asker still gets an
        // answer, false, and must not take it for a failed wait.
        EXPECT_FALSE(*saved);
        ASSERT_TRUE(shell.settle());
        EXPECT_TRUE(shell.has_window(label));
    }
    // The chosen name has no extension; the save adds it, so "Closing" becomes "Closing.png" on
    // disk.
    const fs::path chosen = dir / "Closing";
    answer_dialogs_with(chosen);
    auto asker = state->pending_close_saves.expect(label);
    ASSERT_TRUE(asker.ok());
    ASSERT_TRUE(shell.emit_to(label, "plotwright:request-save-before-close", nullptr).ok());
    auto saved = answer_of(*asker);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(*saved);
    ASSERT_TRUE(shell.settle());
    EXPECT_FALSE(shell.has_window(label)) << "a saved window is closed";
    auto data = chart_png::extract_chart_data_from_png_path(chosen.string() + ".png");
    ASSERT_TRUE(data.ok() && data->has_value());
    EXPECT_EQ((**data)["title"], "Closing");
}

// ---------------------------------------------------------------- boot payloads

TEST_F(ChartCycle, the_boot_payload_is_taken_once_so_a_reloaded_page_starts_blank) {
    const std::string label = open_chart(titled_chart("Booted"));
    EXPECT_EQ(chart_data_of(label)["title"], "Booted");
    EXPECT_EQ(shell.window_info(label)->options.size, (platform::Size{1180, 703}));
    // The page fetched its payload while opening, and fetching removed it from the table.
    EXPECT_TRUE(state->boot_payloads.try_with([&](auto& payloads) { EXPECT_FALSE(payloads.contains(label)); }));

    ASSERT_TRUE(shell.reload(label).ok());
    ASSERT_TRUE(shell.settle());
    // The reload produced a second ready report, so the blank chart below comes from the reloaded
    // page and not from the first one.
    EXPECT_TRUE(state->ready_revisions.try_with([&](auto& revisions) { EXPECT_EQ(revisions.at(label), 2u); }));
    EXPECT_FALSE(chart_data_of(label).contains("title")) << chart_data_of(label).dump();
}

// ---------------------------------------------------------------- opening charts

TEST_F(ChartCycle, new_chart_windows_open_at_their_canvas_size_or_the_default) {
    struct Case {
        std::string command;
        Json args;
        platform::Size size;
    };
    // The window is 280 wider and 28 higher than the canvas: 1000 by 500 gives 1280 by 528. The
    // default 1180 by 703 matches a canvas of 900 by 675 in the same way, the size `titled_chart`
    // uses when none is given.
    const std::vector<Case> cases = {
        {"create_chart_window", {{"chartData", nullptr}}, {1180, 703}},
        {"create_chart_window", {{"chartData", titled_chart("Wide", 1000, 500)}, {"useChartDefaults", true}},
         {1280, 528}},
        {"create_new_chart_window", Json::object(), {1180, 703}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        const auto answer = hub->invoke(c.command, c.args);
        ASSERT_TRUE(answer.ok()) << *answer.error;
        const std::string label = answer.json->get<std::string>();
        EXPECT_THAT(label, testing::MatchesRegex("chart-[0-9a-f-]{36}"));
        wait_ready(label);
        const auto info = shell.window_info(label);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->options.size, c.size);
        EXPECT_TRUE(info->visible);
        EXPECT_EQ(shell.focused_window(), label);
        // A default state means no file path and no unsaved changes, even when the window was
        // opened with chart data.
        EXPECT_EQ(window_state_of(label), popup::WindowState{});
    }
}

TEST_F(ChartCycle, a_picture_held_by_the_page_opens_when_it_carries_a_chart) {
    const std::string picture = hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart));
    auto bytes_of = [](const std::string& data) {
        Json list = Json::array();
        // The loop variable has to be unsigned. A PNG starts with the byte 0x89, which must be
        // sent as 137; through a signed `char` it would become -119.
        for (unsigned char byte : data) list.push_back(byte);
        return list;
    };
    // A readable picture without a chart is answered with false, while bytes that are no PNG are
    // an error.
    EXPECT_EQ(hub->invoke("open_chart_from_bytes", {{"bytes", bytes_of(hubtest::plain_png())}}).json, Json(false));
    EXPECT_EQ(hub->invoke("open_chart_from_bytes", {{"bytes", bytes_of("not a png")}}).error, "invalid png signature");
    EXPECT_TRUE(chart_labels().empty()) << "no window for a picture without a chart";

    const auto answer = hub->invoke("open_chart_from_bytes", {{"bytes", bytes_of(picture)}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(answer.json, Json(true));
    const auto labels = chart_labels();
    ASSERT_EQ(labels.size(), 1u);
    wait_ready(labels[0]);
    EXPECT_EQ(chart_data_of(labels[0]), Json::parse(hubtest::kSampleChart));
    // Bytes come without a path, so the window is bound to no file even though the chart was read
    // from a picture.
    EXPECT_EQ(window_state_of(labels[0]).file_path, std::nullopt);
}

TEST_F(ChartCycle, a_dropped_or_picked_file_opens_bound_to_its_path) {
    const fs::path file = dir / "Dropped.png";
    hubtest::write_file(file, hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart)));
    hubtest::write_file(dir / "plain.png", hubtest::plain_png());

    const auto missing = hub->invoke("open_chart_dropped_path", {{"path", (dir / "gone.png").string()}});
    EXPECT_THAT(missing.error.value_or(""), testing::StartsWith("failed to read png file: "));
    EXPECT_EQ(hub->invoke("open_chart_dropped_path", {{"path", (dir / "plain.png").string()}}).json, Json(false));
    EXPECT_EQ(hub->invoke("open_chart_in_new_window", Json::object()).json, Json(nullptr)) << "a cancelled dialog";
    answer_dialogs_with(dir / "plain.png");
    // Picking a picture without a chart answers null, the same as cancelling, whereas the
    // dropped-path command tells it apart with false.
    EXPECT_EQ(hub->invoke("open_chart_in_new_window", Json::object()).json, Json(nullptr));
    EXPECT_TRUE(chart_labels().empty());

    const auto dropped = hub->invoke("open_chart_dropped_path", {{"path", file.string()}});
    ASSERT_TRUE(dropped.ok()) << *dropped.error;
    EXPECT_EQ(dropped.json, Json(true));
    ASSERT_EQ(chart_labels().size(), 1u);
    const std::string first = chart_labels()[0];
    wait_ready(first);
    // The ready report may come before the window is bound to its file, so the path is checked
    // only after settling.
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(window_state_of(first).file_path, file.string());

    answer_dialogs_with(file);
    const auto picked = hub->invoke("open_chart_in_new_window", Json::object());
    ASSERT_TRUE(picked.ok()) << *picked.error;
    const std::string second = picked.json->get<std::string>();
    wait_ready(second);
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(window_state_of(second).file_path, file.string());
    EXPECT_EQ(chart_data_of(second), Json::parse(hubtest::kSampleChart));
    const auto dialog = shell.shown_file_dialogs().back().dialog;
    EXPECT_EQ(dialog.kind, platform::FileDialogKind::open_file);
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Plotwright PNG");
}

TEST_F(ChartCycle, focus_brings_a_chart_window_forward_and_refuses_anything_else) {
    const std::string first = open_chart(titled_chart("First"));
    const std::string second = open_chart(titled_chart("Second"));
    // The window opened last has the focus, so moving it to the first one is a visible change.
    ASSERT_EQ(shell.focused_window(), second);
    const auto answer = hub->invoke("focus_hub_chart", {{"windowLabel", first}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(answer.json, Json(nullptr));
    EXPECT_EQ(shell.focused_window(), first);
    EXPECT_EQ(hub->invoke("focus_hub_chart", {{"windowLabel", "main"}}).error, "not a chart window");
    // The prefix alone is not enough: "chart-file-0" is refused as no chart window, while
    // "chart-gone" passes that check and fails only because no such window is open.
    EXPECT_EQ(hub->invoke("focus_hub_chart", {{"windowLabel", "chart-file-0"}}).error, "not a chart window");
    EXPECT_EQ(hub->invoke("focus_hub_chart", {{"windowLabel", "chart-gone"}}).error, "chart window is not open");
}

}  // namespace
