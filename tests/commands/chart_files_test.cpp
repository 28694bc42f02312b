// Saving, exporting and opening chart files, called the way a chart page
// calls them: real pictures written to real folders and read back.
#include "commands/chart_files.h"

#include "chart_png/chart_png.h"
#include "commands/report_commands.h"
#include "crypto/crypto.h"
#include "dispatch_fixture.h"
#include "chart_png/png_builder.h"
#include "popup/app_state.h"
#include "pptx_file/write_atomic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The same text is packed into chart_picture, so a file read back is compared as parsed JSON and
// its spacing does not matter.
Json sample_chart() { return Json::parse(hubtest::kSampleChart); }

// Each test calls commands from the window "chart-a", with the shell answering the file dialogs
// and a temporary folder taking the files. The outcome is checked in three places: the answer to
// the page, the bytes on disk, and the pending saves and results kept in the shared state.
class ChartFiles : public DispatchTest {
protected:
    // The label "chart-a" is also the key under which the tests look up pending saves and results,
    // so the two have to stay the same.
    ChartFiles() {
        states->manage(state);
        page = open("chart-a");
    }
    // The fault is set through a free function and not held by the fixture, so it is cleared here
    // even when a failed ASSERT ends a test early.
    ~ChartFiles() override { pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none); }

    // Answers every file dialog with `path`, or cancels when it is empty.
    void answer_dialogs_with(fs::path path) {
        // The path is captured by value because the policy is called later, when this function's
        // argument is gone. An answer without a path is the cancel.
        shell.set_file_dialog_policy([path](const platform::FileDialog&) {
            return path.empty() ? platform::FileDialogAnswer{} : platform::FileDialogAnswer{path};
        });
    }

    InvokeResponse call(const std::string& command, Json args) { return page->invoke(command, std::move(args)); }

    // Shared with the registered states, so a test sees what the commands changed.
    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
    const std::string chart_picture = hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart));
    // Built from chart_picture and therefore declared after it: members are initialised in the
    // order of their declaration.
    const std::string chart_base64 = crypto::base64_encode(chart_picture);
};

// Tells three outcomes apart: the file could not be read, it is a picture without chart data, or
// it holds data to compare. A failed ASSERT leaves only this helper, and the calling test goes on.
void expect_chart_file(const fs::path& path) {
    auto data = chart_png::extract_chart_data_from_png_path(path);
    ASSERT_TRUE(data.ok()) << data.error();
    ASSERT_TRUE(data->has_value()) << path;
    EXPECT_EQ(**data, sample_chart());
}

// ---------------------------------------------------------------- saving

TEST_F(ChartFiles, save_chart_writes_the_trimmed_path_without_a_dialog_and_answers_the_agent_waiting_for_it) {
    // The agent has to be waiting before the save runs, since it is the save that completes its
    // request.
    auto agent = state->pending_mcp_requests.expect("chart-a");
    ASSERT_TRUE(agent.ok());
    const fs::path target = dir / "Sales.png";

    // Both arguments carry extras that must be dropped: the data-URL head before the base64, and
    // the spaces and line break around the path. The answer is the trimmed path.
    const auto answer = call("save_chart", {{"pngBase64", "data:image/png;base64," + chart_base64},
                                            {"filePath", "  " + target.string() + "\n"}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(answer.json, Json(target.string()));
    EXPECT_TRUE(shell.shown_file_dialogs().empty());
    expect_chart_file(target);
    EXPECT_EQ(hubtest::read_file(target), chart_picture) << "the data-URL head is not part of the file";

    auto reply = runtime.block_on(agent->receive(1s, "the save"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, popup::McpResponse::saved(target.string()));
    // The table is reached only inside the callback. The ASSERT there leaves the lambda before a
    // null pointer would be read.
    EXPECT_TRUE(state->mcp_results.try_with([&](popup::McpResultTable& results) {
        ASSERT_NE(results.find("chart-a"), nullptr);
        EXPECT_EQ(results.find("chart-a")->png_path, target.string());
    }));
}

// No agent is registered here, unlike in the test above, so the result has to be recorded whether
// or not somebody waits for it.
TEST_F(ChartFiles, a_save_nobody_waits_for_still_records_the_windows_result) {
    const fs::path target = dir / "Alone.png";
    ASSERT_TRUE(call("save_chart", {{"pngBase64", chart_base64}, {"filePath", target.string()}}).ok());
    EXPECT_TRUE(state->mcp_results.try_with([&](popup::McpResultTable& results) {
        ASSERT_NE(results.find("chart-a"), nullptr);
        EXPECT_EQ(*results.find("chart-a"), popup::McpResponse::saved(target.string()));
    }));
}

TEST_F(ChartFiles, the_save_dialog_is_shown_without_a_path_for_save_as_and_a_cancel_answers_null_and_writes_nothing) {
    struct Case {
        std::string command;
        // A JSON null and a path of blanks both mean that no path was given, so both lead to the
        // dialog. It is not used for save_chart_as, which is called without the argument.
        Json file_path;
        bool choose;  // the dialog picks a file, else it is cancelled
    };
    const std::vector<Case> cases = {
        {"save_chart", nullptr, true},
        {"save_chart", "   ", true},
        {"save_chart_as", nullptr, true},
        {"save_chart", nullptr, false},
        {"save_chart_as", nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.file_path.dump() + (c.choose ? " chosen" : " cancelled"));
        // Each case gets a name of its own, so the check that a cancel wrote nothing cannot meet a
        // file from an earlier case. The first case picks picked-1 and has to write picked-1.png.
        const fs::path chosen = dir / fmt::format("picked-{}", ++n);  // no extension: ".png" is added
        answer_dialogs_with(c.choose ? chosen : fs::path());
        auto agent = state->pending_mcp_requests.expect("chart-a");
        ASSERT_TRUE(agent.ok());
        // The shell's list of dialogs grows over the whole loop, so each case compares with the
        // count before its own call.
        const auto dialogs_before = shell.shown_file_dialogs().size();

        Json args{{"pngBase64", chart_base64}};
        if (c.command == "save_chart") args["filePath"] = c.file_path;
        const auto answer = call(c.command, args);
        ASSERT_TRUE(answer.ok()) << *answer.error;

        const auto dialogs = shell.shown_file_dialogs();
        ASSERT_EQ(dialogs.size(), dialogs_before + 1);
        const auto& dialog = dialogs.back().dialog;
        EXPECT_EQ(dialog.kind, platform::FileDialogKind::save_file);
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].name, "Plotwright PNG");
        EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"png"});
        EXPECT_EQ(dialog.file_name, "Untitled.png");
        if (c.choose) {
            EXPECT_EQ(answer.json, Json(chosen.string() + ".png"));
            expect_chart_file(chosen.string() + ".png");
            EXPECT_EQ(state->pending_mcp_requests.waiting("chart-a"), 0u);
        } else {
            EXPECT_EQ(answer.json, Json(nullptr));
            EXPECT_FALSE(fs::exists(chosen.string() + ".png"));
            // The second cancelled case also counts 1 and not 2: the request left over from the
            // first no longer counts as waiting.
            EXPECT_EQ(state->pending_mcp_requests.waiting("chart-a"), 1u) << "a cancel completes no pending save";
        }
    }
}

TEST_F(ChartFiles, a_failed_or_refused_save_leaves_the_existing_chart_as_it_was) {
    const fs::path target = dir / "Kept.png";
    // A good chart is in place first, so a damaged or replaced file shows up in the byte
    // comparison.
    hubtest::write_file(target, chart_picture);
    struct Case {
        std::string name;
        std::string png_base64;
        pptx_file::testing::FaultStep fault;
        std::string error_start;
    };
    // The two fault cases need valid pictures with chart data, or they would be refused before
    // anything is written; their data differs from the kept chart's, so a replacement would be
    // noticed. The other three fail at separate checks: text that is not base64, bytes that are
    // not a PNG, and a PNG without chart data.
    const std::vector<Case> cases = {
        {"the write fails", crypto::base64_encode(hubtest::chart_png(hubtest::v1_payload(R"({"new":1})"))),
         pptx_file::testing::FaultStep::write, "failed to write png: "},
        {"the rename fails", crypto::base64_encode(hubtest::chart_png(hubtest::v1_payload(R"({"new":2})"))),
         pptx_file::testing::FaultStep::replace, "failed to write png: "},
        {"no chart data", crypto::base64_encode(hubtest::plain_png()), pptx_file::testing::FaultStep::none,
         "png is missing Plotwright data (prIv chunk)"},
        {"not base64", "iVBO!!", pptx_file::testing::FaultStep::none, "invalid png base64: "},
        {"not a picture", crypto::base64_encode("GIF89a"), pptx_file::testing::FaultStep::none,
         "invalid png signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pptx_file::testing::inject_fault(c.fault);
        const auto answer = call("save_chart", {{"pngBase64", c.png_base64}, {"filePath", target.string()}});
        // Lifted right after the call, so the fault covers this one command.
        pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
        ASSERT_FALSE(answer.ok());
        EXPECT_THAT(*answer.error, testing::StartsWith(c.error_start));
        EXPECT_EQ(hubtest::read_file(target), chart_picture);
        // A default directory_iterator is the end, so the distance is the number of entries, and
        // the one allowed is the target itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
    }
}

// ---------------------------------------------------------------- destinations

TEST_F(ChartFiles, destinations_that_are_not_an_absolute_path_to_a_regular_file_of_the_right_kind_are_refused) {
    const fs::path real = dir / "real.png";
    hubtest::write_file(real, "the real file");
    // The link, the pipe and the folder all have names ending in .png, so they get past the
    // extension check and are refused for what they are.
    fs::create_symlink(real, dir / "link.png");
    // A plain open for writing would wait here for a reader, so the kind of file has to be found
    // out without opening it that way.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    const std::string d = dir.path().string();
    struct Case {
        std::string command;
        std::string path;
        std::string error;
    };
    // The NUL case gives its length, 10 + 1 + 4 = 15, because a plain literal would end at the
    // NUL. As a string it ends in .png, but a system call would see only /tmp/x.png. In
    // real.png/a.png the parent exists but is a file, which counts as a missing folder.
    const std::vector<Case> cases = {
        {"export_chart_png", "charts/a.png", "refusing to write charts/a.png: the path is not absolute"},
        {"export_chart_png", "./a.png", "refusing to write ./a.png: the path is not absolute"},
        {"export_chart_png", std::string("/tmp/x.png\0.png", 15),
         "refusing to write " + std::string("/tmp/x.png\0.png", 15) + ": the path holds a NUL character"},
        {"export_chart_png", d + "/a.jpeg", "refusing to write " + d + "/a.jpeg: the file must end in .png"},
        {"export_chart_png", d + "/a.svg", "refusing to write " + d + "/a.svg: the file must end in .png"},
        {"export_chart_svg", d + "/a.png", "refusing to write " + d + "/a.png: the file must end in .svg"},
        {"export_chart_png", d + "/missing/a.png", "refusing to write " + d + "/missing/a.png: the folder does not exist"},
        {"export_chart_png", d + "/real.png/a.png", "refusing to write " + d + "/real.png/a.png: the folder does not exist"},
        {"export_chart_png", d + "/link.png", "refusing to write " + d + "/link.png: the path is a symbolic link"},
        {"export_chart_png", d + "/pipe.png", "refusing to write " + d + "/pipe.png: the path is not a regular file"},
        {"export_chart_png", d + "/folder.png", "refusing to write " + d + "/folder.png: the path is not a regular file"},
        {"save_chart", d + "/link.png", "refusing to write " + d + "/link.png: the path is a symbolic link"},
        {"save_chart", "relative.png", "refusing to write relative.png: the path is not absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.path);
        // The picture and the SVG text are acceptable ones, so the path is the only reason left to
        // refuse.
        const Json args = c.command == "export_chart_svg"
                              ? Json{{"svgData", "<svg/>"}, {"filePath", c.path}}
                              : Json{{"pngBase64", chart_base64}, {"filePath", c.path}};
        EXPECT_EQ(call(c.command, args).error, c.error);
    }
    // Writing through the link would change real.png, and renaming over it would turn link.png
    // into a regular file; both are ruled out here.
    EXPECT_EQ(hubtest::read_file(real), "the real file");
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.png"));
    EXPECT_FALSE(fs::exists(dir / "a.png"));
}

TEST_F(ChartFiles, a_destination_keeps_its_extension_in_any_case_and_gets_one_when_it_has_none) {
    struct Case {
        std::string command;
        std::string given;
        std::string written;
    };
    // An extension in other letters is kept as typed: Upper.PNG becomes neither Upper.png nor
    // Upper.PNG.png.
    const std::vector<Case> cases = {
        {"export_chart_png", "Upper.PNG", "Upper.PNG"},
        {"export_chart_png", "bare", "bare.png"},
        {"export_chart_png", "existing.png", "existing.png"},
        {"export_chart_svg", "Vector.SvG", "Vector.SvG"},
        {"export_chart_svg", "bare", "bare.svg"},
    };
    // This text is no PNG, so the check on existing.png passes only if the export replaced it.
    hubtest::write_file(dir / "existing.png", "an older picture");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.given);
        const bool svg = c.command == "export_chart_svg";
        // The SVG text is written as it comes, without a look at its content, while the PNG is
        // read back for its chart data.
        const auto answer = call(c.command, {{svg ? "svgData" : "pngBase64", svg ? "not svg at all" : chart_base64},
                                             {"filePath", (dir / c.given).string()}});
        ASSERT_TRUE(answer.ok()) << *answer.error;
        EXPECT_EQ(answer.json, Json((dir / c.written).string()));
        if (svg) {
            EXPECT_EQ(hubtest::read_file(dir / c.written), "not svg at all");
        } else {
            expect_chart_file(dir / c.written);
        }
    }
}

TEST_F(ChartFiles, an_export_without_a_path_goes_to_the_exports_folder_under_a_time_stamped_name) {
    const fs::path exports = home.home() / "exports";
    // The folder must not exist yet, so the first export has to create it.
    ASSERT_FALSE(fs::exists(exports));
    std::vector<std::string> written;
    // Two PNG exports in a row may fall into the same time stamp. The optional number at the end
    // of the name pattern allows for that, and the names must differ either way.
    for (const char* command : {"export_chart_png", "export_chart_png", "export_chart_svg"}) {
        const bool svg = std::string_view(command) == "export_chart_svg";
        // One kind passes null and the other blanks, so both forms of a missing path are covered.
        const auto answer = call(command, {{svg ? "svgData" : "pngBase64", svg ? "<svg/>" : chart_base64},
                                           {"filePath", svg ? Json("  ") : Json(nullptr)}});
        ASSERT_TRUE(answer.ok()) << *answer.error;
        const fs::path path = answer.json->get<std::string>();
        EXPECT_EQ(path.parent_path(), exports);
        EXPECT_THAT(path.filename().string(),
                    testing::MatchesRegex(svg ? R"(chart-export-[0-9]{8}-[0-9]{6}-[0-9]{3}(-[0-9]+)?\.svg)"
                                              : R"(chart-export-[0-9]{8}-[0-9]{6}-[0-9]{3}(-[0-9]+)?\.png)"));
        written.push_back(path.string());
    }
    EXPECT_NE(written[0], written[1]) << "two exports never share a file";
    expect_chart_file(written[0]);
    expect_chart_file(written[1]);
}

TEST_F(ChartFiles, an_agents_save_without_a_name_goes_to_the_exports_folder) {
    // Called directly and not through the page. It answers a path and makes sure the folder
    // exists; the name has its own prefix, chart-save, and no optional number.
    auto path = commands::default_mcp_save_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path->parent_path(), home.home() / "exports");
    EXPECT_TRUE(fs::is_directory(path->parent_path()));
    EXPECT_THAT(path->filename().string(), testing::MatchesRegex(R"(chart-save-[0-9]{8}-[0-9]{6}-[0-9]{3}\.png)"));
}

// ---------------------------------------------------------------- opening

TEST_F(ChartFiles, open_chart_file_answers_the_picked_charts_data_and_null_for_a_cancel_or_a_picture_without_one) {
    hubtest::write_file(dir / "chart.png", chart_picture);
    hubtest::write_file(dir / "plain.png", hubtest::plain_png());
    struct Case {
        fs::path picked;
        // Holds a JSON null when the command succeeds with nothing to open, and no value at all
        // when it has to fail with error_start.
        std::optional<Json> answer;
        std::string error_start;
    };
    // The empty path makes the dialog cancel. The file gone.png is never written, so picking it
    // gives a read error and not the null of a picture without data.
    const std::vector<Case> cases = {
        {"", Json(nullptr), ""},
        {dir / "plain.png", Json(nullptr), ""},
        {dir / "chart.png", Json{{"chartData", sample_chart()}, {"filePath", (dir / "chart.png").string()}}, ""},
        {dir / "gone.png", std::nullopt, "failed to read png file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.string());
        answer_dialogs_with(c.picked);
        const auto answer = call("open_chart_file", Json::object());
        if (c.answer) {
            ASSERT_TRUE(answer.ok()) << *answer.error;
            EXPECT_EQ(answer.json, *c.answer);
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_THAT(*answer.error, testing::StartsWith(c.error_start));
        }
        // The dialog is shown in every case, the cancelled one included, so the last one listed
        // belongs to this round.
        const auto dialog = shell.shown_file_dialogs().back().dialog;
        EXPECT_EQ(dialog.kind, platform::FileDialogKind::open_file);
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].name, "Plotwright PNG");
    }
    EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"chart-a"}) << "opening a file opens no window";
}

}  // namespace
