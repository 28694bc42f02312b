// The Markdown preview's pictures, called the way the preview page calls
// for them: through the gate to the main thread and back as raw bytes.
#include "commands/markdown_commands.h"

#include "dispatch_fixture.h"
#include "pptx_preview/presentations.h"
#include "support/recent_listing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Lists a readme in a temporary folder as a recent file and keeps its reference. The page names
// the document by that reference and a picture by its src, which is resolved from the readme's
// folder.
class MarkdownCommands : public DispatchTest {
protected:
    MarkdownCommands() {
        states->manage(services);
        page = open("chart-hub");
        hubtest::write_file(dir / "notes" / "readme.md", "![chart](images/chart%201.png)\n");
        readme = hubtest::list_recent(record, dir / "notes" / "readme.md");
    }
    // Runs before the members are destroyed, so the services are shut down while the record they
    // were built on still exists.
    ~MarkdownCommands() override { pptx_preview::shutdown(*services); }

    // Declared before the services because they are constructed from it; the reverse order of
    // destruction also lets it outlive the fixture's pointer to them.
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
    std::string readme;
};

TEST_F(MarkdownCommands, a_picture_reaches_the_page_as_raw_bytes) {
    // The length is given because the bytes contain NULs: without it the string would end after
    // the first eight. The bytes are not valid UTF-8 either, so passing them on as text would
    // change them.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
    hubtest::write_file(dir / "notes" / "images" / "chart 1.png", png);
    // The src is passed as written in Markdown. The query is dropped and %20 decoded, so
    // "images/chart%201.png?raw=1" finds "images/chart 1.png".
    const auto read = page->invoke("read_markdown_image", {{"previewRef", readme}, {"src", "images/chart%201.png?raw=1"}});
    ASSERT_TRUE(read.ok()) << *read.error;
    EXPECT_EQ(read.bytes, png);
    EXPECT_FALSE(read.json);
}

TEST_F(MarkdownCommands, a_refused_reference_rejects_the_call_with_its_sentence) {
    // The same src is asked for twice. While ../x.png does not exist the answer is that there is
    // no image; once it does, the answer is that it lies outside the workspace.
    const auto outside = page->invoke("read_markdown_image", {{"previewRef", readme}, {"src", "../x.png"}});
    EXPECT_EQ(outside.error, "No image at ../x.png.");
    hubtest::write_file(dir / "x.png", "x");
    const auto escaped = page->invoke("read_markdown_image", {{"previewRef", readme}, {"src", "../x.png"}});
    EXPECT_EQ(escaped.error, "../x.png is outside the workspace.");
}

TEST_F(MarkdownCommands, a_fifo_answers_at_once_and_leaves_the_main_thread_free) {
    fs::create_directories(dir / "notes" / "images");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A plain open would hang the command.
    ASSERT_EQ(::mkfifo((dir / "notes" / "images" / "pipe.png").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto read = page->invoke("read_markdown_image", {{"previewRef", readme}, {"src", "images/pipe.png"}}, 5s);
    ASSERT_FALSE(read.ok());
    // The message names the resolved path, hence canonical(): the temporary folder may itself be
    // reached through a symbolic link.
    EXPECT_EQ(*read.error, "Could not read " + (fs::canonical(dir.path()) / "notes/images/pipe.png").string() +
                               ": not a regular file");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // An empty task has to get its turn within a second, which it could not if the read were still
    // holding the main thread.
    EXPECT_TRUE(shell.run_on_main([] {}, 1000ms));
}

}  // namespace
