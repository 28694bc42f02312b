// The four desktop commands called the way a page calls them.
#include "commands/clipboard_commands.h"

#include "commands/dispatch_fixture.h"
#include "crypto/crypto.h"
#include "drag_export/drag_export.h"
#include "page_crash/page_crash.h"
#include "platform/clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace commands_test;
using testing::StartsWith;

// The same shared objects are handed to the managed states and to the install hooks, so what a
// hook records for a window is what the command later reads. The folder comes before the drag
// folders because members are built in order and the second takes its path from the first; it is
// also removed after them.
class DesktopCommands : public DispatchTest {
protected:
    DesktopCommands() {
        states->manage(folders);
        states->manage(marks);
        page_crash::install(shell, marks);
        drag_export::install(shell, folders);
    }
    hubtest::TempDir temp;
    std::shared_ptr<drag_export::DragFolders> folders = std::make_shared<drag_export::DragFolders>(temp.path());
    std::shared_ptr<page_crash::CrashMarks> marks = std::make_shared<page_crash::CrashMarks>();
};

// An empty clipboard reads as an empty string, not as null. The carriage return and the outer
// blanks would reveal any trimming or line-end conversion.
TEST_F(DesktopCommands, clipboard_text_goes_through_the_shells_clipboard_unchanged) {
    auto page = open("chart-clip");
    EXPECT_EQ(page->invoke("clipboard_read_text", Json::object()).json, Json(""));
    const auto written = page->invoke("clipboard_write_text", {{"text", " two\r\nlines "}});
    ASSERT_TRUE(written.ok()) << *written.error;
    EXPECT_EQ(written.json, Json(nullptr));
    EXPECT_EQ(shell.clipboard_text(), " two\r\nlines ");
    EXPECT_EQ(page->invoke("clipboard_read_text", Json::object()).json, Json(" two\r\nlines "));
}

// The first program serves reads and the second writes. The writer drains its input with cat
// before it exits, so the reported failure is the exit status 4 and not a broken pipe.
TEST_F(DesktopCommands, clipboard_uses_the_registered_system_clipboard_and_passes_its_failure_on) {
    states->manage(std::make_shared<std::shared_ptr<platform::Clipboard>>(platform::make_program_clipboard(
        {{"sh", "-c", "printf 'from the desktop'"}, {"sh", "-c", "cat >/dev/null; exit 4"}})));
    auto page = open("chart-clip");
    EXPECT_EQ(page->invoke("clipboard_read_text", Json::object()).json, Json("from the desktop"));
    EXPECT_EQ(page->invoke("clipboard_write_text", {{"text", "x"}}).error, "sh exited with exit status: 4");
    EXPECT_EQ(shell.clipboard_text(), std::nullopt) << "the shell's own clipboard is not touched";
}

TEST_F(DesktopCommands, prepare_drag_export_files_answers_both_paths_in_order) {
    auto page = open("chart-drag");
    // The hex escape ends before the P, which is no hex digit, leaving one byte above the ASCII
    // range that text handling could damage.
    const std::string png = "\x89PNG picture";
    // One call covers three rules: the data address prefix is stripped, the file name is cut to
    // its last part so that "../decks/Q3.png" cannot leave the folder, and a null icon makes the
    // picture serve as its own preview.
    const auto answer = page->invoke("prepare_drag_export_files",
                                     {{"pngBase64", "data:image/png;base64," + crypto::base64_encode(png)},
                                      {"fileName", "../decks/Q3.png"}, {"iconPngBase64", nullptr}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    ASSERT_TRUE(answer.json && answer.json->is_object());
    const auto& paths = *answer.json;
    EXPECT_EQ(paths.begin().key(), "filePath");
    const std::filesystem::path file = paths["filePath"].get<std::string>();
    const std::filesystem::path icon = paths["iconPath"].get<std::string>();
    EXPECT_EQ(file.filename(), "Q3.png");
    EXPECT_EQ(icon.filename(), "drag-preview.png");
    // Each export sits in a folder of its own directly under the root, which lets it be removed as
    // a whole.
    EXPECT_EQ(file.parent_path().parent_path(), temp.path());
    EXPECT_EQ(hubtest::read_file(file), png);
    EXPECT_EQ(hubtest::read_file(icon), png);

    EXPECT_EQ(page->invoke("prepare_drag_export_files", {{"pngBase64", ""}}).error, "png payload is empty");

    // The window's drags end with it.
    ASSERT_TRUE(shell.destroy("chart-drag").ok());
    // The folder is checked only after the shell has settled, so that work set off by closing the
    // window is finished.
    ASSERT_TRUE(shell.settle());
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(DesktopCommands, take_page_crash_answers_for_the_calling_window_once_after_a_crash) {
    auto crashed = open("chart-crashed");
    auto calm = open("chart-calm");
    ASSERT_TRUE(shell.terminate_page("chart-crashed").ok());
    // The second load is the page coming back after the crash; only then can it ask.
    ASSERT_TRUE(crashed->wait_for_loads(2));
    ASSERT_TRUE(shell.settle());
    // The calm window asks first, which shows that its question neither sees nor uses up the other
    // window's mark. Reading the mark clears it, hence true and then false.
    EXPECT_EQ(calm->invoke("take_page_crash", Json::object()).json, Json(false));
    EXPECT_EQ(crashed->invoke("take_page_crash", Json::object()).json, Json(true));
    EXPECT_EQ(crashed->invoke("take_page_crash", Json::object()).json, Json(false));
}

}  // namespace
