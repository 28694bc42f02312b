// The pictures of a Markdown preview: what a reference in the text reaches,
// and everything it must not reach or wait for.
#include "markdown_files/markdown_files.h"

#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "support/env.h"
#include "support/recent_listing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The cap comes from the code under test, so exact.png and over.png sit on either side of it
// whatever its value. The message "is larger than 20 MB" in the first test is written out by hand
// and has to change together with the cap.
constexpr std::uint64_t kLimit = markdown_files::kMaxImageBytes;

// A project with a folder of notes beside a shared folder, and files outside
// it:
//   project/notes/readme.md        the Markdown file
//   project/notes/images/...       its pictures, and things that only look like them
//   project/shared/logo.png        in the project, outside the notes' folder
//   project-old/old.png            beside the project, sharing its name's start
//   outside/secret.png             outside everything
class MarkdownImages : public testing::Test {
protected:
    // Builds the whole tree anew for each test. The links and the fifo come after the plain files
    // because notes/images has to exist before anything can be put in it.
    MarkdownImages() {
        write("project/notes/readme.md", "# Notes\n");
        write("project/notes/images/chart 1.png", "chart one");
        write("project/notes/images/UPPER.PNG", "upper case");
        write("project/notes/images/report.pdf", "%PDF-1.4");
        write("project/notes/images/no-extension", "bytes");
        write("project/notes/report.docx", "PK");
        write("project/shared/logo.png", "logo");
        write("project-old/old.png", "old");
        write("outside/secret.png", "secret");
        // A folder with a picture's extension: its name passes as an image, so the refusal has to
        // come from the read, as "not a regular file".
        fs::create_directories(root() / "project/notes/images/folder.png");
        fs::create_symlink(root() / "outside/secret.png", root() / "project/notes/images/link-out.png");
        fs::create_symlink(root() / "project/notes/images/chart 1.png", root() / "project/notes/images/link-in.png");
        // Growing an empty file fills it with zero bytes, so exact.png reads as kLimit NUL
        // characters, which is what its case expects.
        fs::resize_file(write("project/notes/images/exact.png", ""), kLimit);
        fs::resize_file(write("project/notes/images/over.png", ""), kLimit + 1);
        EXPECT_EQ(::mkfifo((root() / "project/notes/images/pipe.png").c_str(), 0600), 0);
    }
    // The lookup outlives the fixture that registered it. Without this reset the next test would
    // start with a project boundary it never asked for.
    ~MarkdownImages() override { markdown_files::set_project_root_lookup(nullptr); }

    // Resolved, because the temporary folder may itself be reached through a link, and the
    // expected messages name the resolved path.
    fs::path root() const { return fs::canonical(dir.path()); }
    fs::path write(const std::string& name, const std::string& bytes) {
        hubtest::write_file(root() / name, bytes);
        return root() / name;
    }
    // The Recent files reference of a file, as the preview holds it.
    std::string listed(const std::string& name) { return hubtest::list_recent(record, root() / name); }
    // The project root lookup the projects subsystem will register: `root`
    // holds every file below it.
    static void in_project(fs::path root) {
        // The lambda holds its own copy of `root`, since it is called long after in_project has
        // returned. It hands that path back as it was given, link or not.
        markdown_files::set_project_root_lookup([root](const fs::path& file) -> std::optional<fs::path> {
            // Both sides are resolved, so a root registered through a link still matches. The
            // added "/" keeps a sibling out: ".../project-old/old.png" starts with ".../project"
            // but not with ".../project/".
            if (fs::weakly_canonical(file).string().starts_with(fs::weakly_canonical(root).string() + "/")) return root;
            return std::nullopt;
        });
    }
    // Folds success and failure into one string, so that a table of cases needs a single column
    // for what is expected.
    std::string answer(const std::string& reference, const std::string& src) {
        auto read = markdown_files::read_markdown_image(services, reference, src);
        return read.ok() ? *read : "error: " + read.error();
    }

    struct Reference {
        std::string src;
        std::string expected;  // the bytes, or "error: " and the message; "{root}" is the test's folder
    };
    void expect_answers(const std::string& reference, const std::vector<Reference>& cases) {
        const auto with_root = [&](const std::string& text) {
            // The text is a format string known only at run time, hence fmt::runtime. A case that
            // needs a literal brace has to double it.
            return fmt::format(fmt::runtime(text), fmt::arg("root", root().string()));
        };
        for (const auto& c : cases) {
            const std::string src = with_root(c.src);
            const std::string expected = with_root(c.expected);
            const std::string got = answer(reference, src);
            // Large pictures are compared by size and start, not printed whole.
            EXPECT_EQ(got.substr(0, 200), expected.substr(0, 200)) << src;
            // Together with the first 200 bytes this catches a picture that was cut short. A
            // difference further in, at equal length, would go unnoticed.
            EXPECT_EQ(got.size(), expected.size()) << src;
        }
    }

    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    pptx_preview::Presentations record;
    // Built from `record`, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    pptx_preview::Services services{record};
};

TEST_F(MarkdownImages, a_reference_reads_pictures_in_the_markdown_files_folder_only) {
    const std::string readme = listed("project/notes/readme.md");
    // No project is registered here, so the boundary is the notes folder and even shared/logo.png
    // lies outside. The messages repeat the reference as written, without its query but with its
    // escapes, as in chart%00.png. A missing .pdf is reported as missing and not as the wrong
    // kind, so existence is settled before the extension.
    const std::vector<Reference> cases = {
        {"images/chart%201.png?raw=1", "chart one"},
        {"images/chart%201.png#top", "chart one"},
        {"./images/../images/UPPER.PNG", "upper case"},
        {"{root}/project/notes/images/chart%201.png", "chart one"},
        {"images/link-in.png", "chart one"},
        {"images/exact.png", std::string(kLimit, '\0')},
        {"images/over.png?size=big", "error: images/over.png is larger than 20 MB."},
        {"images/report.pdf", "error: images/report.pdf is not an image."},
        {"images/no-extension", "error: images/no-extension is not an image."},
        {"images", "error: images is not an image."},
        {"images/missing.png?raw=1", "error: No image at images/missing.png."},
        {"images/missing.pdf", "error: No image at images/missing.pdf."},
        {"images/chart%00.png", "error: No image at images/chart%00.png."},
        {"../shared/logo.png", "error: ../shared/logo.png is outside the workspace."},
        {"../../outside/secret.png", "error: ../../outside/secret.png is outside the workspace."},
        {"{root}/outside/secret.png", "error: {root}/outside/secret.png is outside the workspace."},
        {"images/link-out.png", "error: images/link-out.png is outside the workspace."},
        {"images/folder.png", "error: Could not read {root}/project/notes/images/folder.png: not a regular file"},
    };
    expect_answers(readme, cases);
}

TEST_F(MarkdownImages, a_project_holding_the_file_widens_the_boundary_to_its_root) {
    // Registered through a link to the project, as a user may have added it.
    fs::create_directory_symlink(root() / "project", root() / "project-link");
    // The lookup answers with the link, while the pictures resolve to paths below project itself.
    // The boundary therefore has to be resolved too, or logo.png would be refused.
    in_project(root() / "project-link");
    const std::string readme = listed("project/notes/readme.md");
    const std::vector<Reference> cases = {
        {"../shared/logo.png", "logo"},
        {"images/chart%201.png", "chart one"},
        {"../../project-old/old.png", "error: ../../project-old/old.png is outside the workspace."},
        {"../../outside/secret.png", "error: ../../outside/secret.png is outside the workspace."},
        {"images/link-out.png", "error: images/link-out.png is outside the workspace."},
    };
    expect_answers(readme, cases);
}

TEST_F(MarkdownImages, a_fifo_named_like_a_picture_is_answered_at_once) {
    const std::string readme = listed("project/notes/readme.md");
    // Nothing ever writes to the fifo, so a plain blocking open would wait for a writer. The clock
    // starts after the listing, so that only the answer is timed.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(answer(readme, "images/pipe.png"),
              fmt::format("error: Could not read {}: not a regular file", (root() / "project/notes/images/pipe.png").string()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(MarkdownImages, only_a_markdown_file_in_recent_files_has_pictures) {
    const std::string readme = listed("project/notes/readme.md");
    // The reference without its prefix must reach the same file as the full one.
    const std::string bare = readme.substr(pptx_preview::kLocalPrefix.size());
    EXPECT_EQ(answer(bare, "images/chart%201.png"), "chart one");
    const std::string gone = "error: That Markdown file is no longer open.";
    // This file is listed and exists but is not Markdown, while the next two references were never
    // listed. All three get the same message.
    EXPECT_EQ(answer(listed("project/notes/report.docx"), "images/chart%201.png"), gone);
    EXPECT_EQ(answer("pptx-file:0000000000", "images/chart%201.png"), gone);
    EXPECT_EQ(answer("", "images/chart%201.png"), gone);
}

TEST(MarkdownBoundary, is_the_projects_root_else_the_files_own_folder) {
    EXPECT_EQ(markdown_files::boundary_folder("/work/notes/a.md"), fs::path("/work/notes"));
    EXPECT_EQ(markdown_files::boundary_folder("a.md"), std::nullopt);
    // This test has no fixture to clean up after it, so it has to remove the lookup itself before
    // it ends.
    markdown_files::set_project_root_lookup([](const fs::path& file) -> std::optional<fs::path> {
        if (file.string().starts_with("/work/")) return fs::path("/work");
        return std::nullopt;
    });
    EXPECT_EQ(markdown_files::boundary_folder("/work/notes/a.md"), fs::path("/work"));
    EXPECT_EQ(markdown_files::boundary_folder("/elsewhere/a.md"), fs::path("/elsewhere"));
    markdown_files::set_project_root_lookup(nullptr);
    EXPECT_EQ(markdown_files::boundary_folder("/work/notes/a.md"), fs::path("/work/notes"));
}

}  // namespace
