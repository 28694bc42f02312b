/*
 * Checks how a chart, sent as base64 text, becomes a PNG and a preview image in a folder of its
 * own, ready to be dragged out, and how these folders go away again. A request passes through name
 * choice and decoding before its folder is made under the root held by a DragFolders object. That
 * object keeps track of the folders it made and removes them when there are too many, when their
 * window is destroyed, or at the end. A fresh object can also sweep folders that an earlier run
 * left on disk. Injected write faults stay on until reset, so a test must switch them off itself.
 */
#include "drag_export/drag_export.h"

#include "core/json.h"
#include "crypto/crypto.h"
#include "platform/headless_shell.h"
#include "pptx_file/write_atomic.h"
#include "support/env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace {

// The label is what links a window to its folders: it must equal the window_label of the requests
// made for it.
platform::WindowOptions window(const std::string& label) {
    platform::WindowOptions options;
    options.label = label;
    return options;
}

namespace fs = std::filesystem;
using drag_export::DragExportRequest;
using drag_export::DragFolders;
using testing::StartsWith;

// The eight bytes of the PNG signature followed by plain text. Nothing here is a real image, so
// these tests hold only while the export does not look at the picture data. The two constants end
// differently so that a chart and its preview cannot be mistaken for each other.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "chart bytes";
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n", 8) + "preview";

// Directory iteration has no fixed order, so the names are sorted to be comparable. Sorting goes
// by bytes, which puts "Revenue.png" before "drag-preview.png". Folders and links are listed too.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

class DragExport : public testing::Test {
protected:
    // A good request from the window "chart-a"; tests change single fields to get the case they
    // need.
    DragExportRequest request(std::optional<std::string> name = std::nullopt,
                              std::optional<std::string> icon = std::nullopt) {
        return {crypto::base64_encode(kPng), std::move(name), std::move(icon), "chart-a"};
    }
    hubtest::TempDir temp;
    // Must stay below `temp`: members are initialised in the order of declaration, and this one
    // takes its root from it.
    DragFolders folders{temp.path()};
};

TEST_F(DragExport, writes_the_png_and_its_preview_into_a_private_folder_of_its_own) {
    const auto paths = drag_export::prepare_drag_export_files(folders, request("Revenue.png", crypto::base64_encode(kIcon)));
    ASSERT_TRUE(paths.ok()) << paths.error();
    const fs::path folder = paths->file_path.parent_path();
    EXPECT_EQ(folder.parent_path(), temp.path());
    EXPECT_THAT(folder.filename().string(), StartsWith("plotwright-drag-"));
    EXPECT_EQ(paths->file_path.filename(), "Revenue.png");
    EXPECT_EQ(paths->icon_path, folder / "drag-preview.png");
    EXPECT_EQ(entries(folder), (std::vector<fs::path>{"Revenue.png", "drag-preview.png"})) << "no temporary files left";
    EXPECT_EQ(hubtest::read_file(paths->file_path), kPng);
    EXPECT_EQ(hubtest::read_file(paths->icon_path), kIcon);

    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read, write and enter for the
    // owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const core::Json answer = drag_export::to_json(*paths);
    EXPECT_EQ(answer.dump(), core::Json({{"filePath", paths->file_path.string()}, {"iconPath", paths->icon_path.string()}}).dump());
}

TEST_F(DragExport, two_preparations_of_the_same_chart_answer_different_folders) {
    const auto first = drag_export::prepare_drag_export_files(folders, request());
    const auto second = drag_export::prepare_drag_export_files(folders, request());
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->file_path.parent_path(), second->file_path.parent_path());
    // Both requests lack a name and so both write chart.png; separate folders are what keeps the
    // second from replacing the first, whose drag may still be going on.
    EXPECT_EQ(hubtest::read_file(first->file_path), kPng);
}

TEST(DragExportNames, keep_a_png_name_and_replace_anything_else) {
    // White space around the name and any folders before it are dropped, and what is left must be
    // a stem ending in .png in either letter case. "drag-preview.png" is turned away because the
    // preview is written under that name in the same folder. The string with a NUL is given its
    // length of 7, as it would otherwise end after "a".
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "chart.png"},
        {"Revenue.PNG", "Revenue.PNG"},
        {"Revenue", "chart.png"},
        {"Revenue.jpg", "chart.png"},
        {"../decks/Q3.png", "Q3.png"},
        {"/abs/path/Q4.png/", "Q4.png"},
        {"   ", "chart.png"},
        {"", "chart.png"},
        {"\n  Q1 plan.png \t", "Q1 plan.png"},
        {"..", "chart.png"},
        {"/", "chart.png"},
        {".png", "chart.png"},
        {"drag-preview.png", "chart.png"},
        {std::string("a\0b.png", 7), "chart.png"},
        {"\xff\xfe.png", "chart.png"},
    };
    for (const auto& [requested, expected] : cases) {
        SCOPED_TRACE(requested.value_or("(absent)"));
        EXPECT_EQ(drag_export::choose_file_name(requested), expected);
    }
}

TEST(DragExportBase64, accepts_a_data_url_and_surrounding_white_space_and_refuses_loose_base64) {
    const std::string bare = crypto::base64_encode(kPng);
    for (const std::string& text : {bare, "\n\n data:image/png;base64," + bare + "\n", " " + bare + " "}) {
        // A failed decoding shows up as the word "failed" in the comparison instead of ending the
        // loop.
        EXPECT_EQ(drag_export::decode_png_base64(text).value_or(std::string("failed")), kPng);
    }
    // kPng has 19 bytes, one more than a multiple of 3, so its base64 ends in "==" and cutting at
    // the first "=" leaves it without padding. "ab-_" uses the URL alphabet. In the third text the
    // space follows the comma, where trimming the ends does not reach it.
    for (const std::string& text : {bare.substr(0, bare.find('=')), std::string("ab-_"), "data:image/png;base64, " + bare}) {
        SCOPED_TRACE(text);
        const auto decoded = drag_export::decode_png_base64(text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_THAT(decoded.error(), StartsWith("invalid png base64: "));
        EXPECT_GT(decoded.error().size(), std::string("invalid png base64: ").size()) << "the decoder's reason";
    }
}

TEST_F(DragExport, an_empty_or_absent_preview_is_a_copy_of_the_chart) {
    // A data URL with nothing after the comma counts as no preview. The same text in place of the
    // chart is refused, as the next test shows.
    for (const std::optional<std::string>& icon : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("data:image/png;base64,")}) {
        const auto paths = drag_export::prepare_drag_export_files(folders, request(std::nullopt, icon));
        ASSERT_TRUE(paths.ok()) << paths.error();
        EXPECT_EQ(hubtest::read_file(paths->icon_path), kPng);
    }
}

TEST_F(DragExport, refuses_bad_input_with_the_exact_texts) {
    auto empty = request();
    empty.png_base64 = "data:image/png;base64,";
    EXPECT_EQ(drag_export::prepare_drag_export_files(folders, empty).take_error().message, "png payload is empty");

    auto bad_png = request();
    bad_png.png_base64 = "not base64!";
    EXPECT_THAT(drag_export::prepare_drag_export_files(folders, bad_png).take_error().message,
                StartsWith("invalid png base64: "));
    // The payload is decoded before a folder is created, so neither refusal leaves anything to
    // clean up.
    EXPECT_TRUE(entries(temp.path()).empty()) << "nothing is made for a payload that cannot be read";

    // A preview that is present but malformed is an error; the chart stands in just for an absent
    // or empty one.
    const auto bad_icon = drag_export::prepare_drag_export_files(folders, request(std::nullopt, "%%%"));
    ASSERT_FALSE(bad_icon.ok());
    EXPECT_THAT(bad_icon.error(), StartsWith("invalid png base64: "));
}

TEST_F(DragExport, reports_folder_and_write_failures) {
    // The root itself is not created on demand, so a missing one makes the folder step fail.
    DragFolders nowhere(temp / "missing");
    EXPECT_THAT(drag_export::prepare_drag_export_files(nowhere, request()).take_error().message,
                StartsWith("failed to create temp dir: "));

    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    const auto failed = drag_export::prepare_drag_export_files(folders, request());
    // Reset before the assertions: a fatal one returns from the test at once and would leave the
    // fault on for the tests that follow.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), StartsWith("failed to write drag png: "));
}

// ---------------------------------------------------------------- clean-up

TEST_F(DragExport, keeps_only_the_newest_folders) {
    // The limit is 2 folders. Four preparations leave the third and fourth, and folders() lists
    // the older of them first.
    DragFolders few(temp.path(), 2);
    std::vector<fs::path> made;
    for (int i = 0; i < 4; ++i) {
        const auto paths = drag_export::prepare_drag_export_files(few, request());
        ASSERT_TRUE(paths.ok());
        made.push_back(paths->file_path.parent_path());
    }
    EXPECT_FALSE(fs::exists(made[0]));
    EXPECT_FALSE(fs::exists(made[1]));
    EXPECT_TRUE(fs::exists(made[2]));
    EXPECT_TRUE(fs::exists(made[3]));
    EXPECT_EQ(few.folders(), (std::vector<fs::path>{made[2], made[3]}));
}

TEST_F(DragExport, removes_a_windows_folders_when_it_is_destroyed_and_the_rest_when_the_hub_ends) {
    auto shared = std::make_shared<DragFolders>(temp.path());
    platform::HeadlessShellOptions options;
    // chart-a is the one window here, so destroying it would otherwise end the shell in the middle
    // of the test.
    options.exit_when_last_window_closes = false;
    platform::HeadlessShell shell(options);
    drag_export::install(shell, shared);
    ASSERT_TRUE(shell.start());
    ASSERT_TRUE(shell.create_window(window("chart-a")).ok());

    auto from_a = request();
    auto from_b = request();
    // No window with this label is ever created. Its folder must outlive chart-a and go with
    // remove_all.
    from_b.window_label = "chart-b";
    const auto a = drag_export::prepare_drag_export_files(*shared, from_a);
    const auto b = drag_export::prepare_drag_export_files(*shared, from_b);
    ASSERT_TRUE(a.ok() && b.ok());

    ASSERT_TRUE(shell.destroy("chart-a").ok());
    // Comes before the checks so that the shell has dealt with the destroyed window by then.
    ASSERT_TRUE(shell.settle());
    EXPECT_FALSE(fs::exists(a->file_path.parent_path()));
    EXPECT_TRUE(fs::exists(b->file_path.parent_path()));

    shared->remove_all();
    EXPECT_TRUE(entries(temp.path()).empty());
}

TEST_F(DragExport, the_next_start_sweeps_what_a_crashed_run_left_but_nothing_else) {
    // What a run that never got to clean up leaves behind.
    for (const char* left : {"plotwright-drag-Ab12Cd", "plotwright-drag-9f3e77"}) {
        hubtest::write_file(temp / left / "chart.png", kPng);
        hubtest::write_file(temp / left / "drag-preview.png", kPng);
    }
    fs::create_directory(temp / "unrelated");
    fs::create_directory(temp / "target");
    hubtest::write_file(temp / "target" / "keep.txt", "precious");
    // The link carries the prefix of a drag folder but leads to one that is not. Following it
    // would delete keep.txt, so the sweep must leave it alone and not count it.
    fs::create_directory_symlink(temp / "target", temp / "plotwright-drag-link");

    // A new object has no record of the two folders and can find them just by their names on disk,
    // as after a restart.
    DragFolders next(temp.path());
    EXPECT_EQ(next.sweep_leftovers(), 2u);
    EXPECT_EQ(entries(temp.path()), (std::vector<fs::path>{"plotwright-drag-link", "target", "unrelated"}));
    EXPECT_EQ(hubtest::read_file(temp / "target" / "keep.txt"), "precious");
}

}  // namespace
