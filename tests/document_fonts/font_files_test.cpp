// Finding the installed files of a document's families in a small font tree
// of the test's own: copies of installed fonts, a collection, a broken file,
// a FIFO, a folder too deep, a loop of links, files past the size limits.
#include "document_fonts/document_fonts.h"

#include "font_fixtures.h"
#include "pptx_file/package.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using document_fonts::FamilyList;
using fontfix::Files;
using fontfix::unpack_reply;

constexpr std::uint64_t kMiB = 1 << 20;

// The copy taken by value is what gets sorted, so a caller's list keeps its own order. Used where
// two results must hold the same files but their order is left open.
Files sorted(Files files) {
    std::sort(files.begin(), files.end());
    return files;
}

// Each test gets a fixture and an empty temporary folder of its own. The tests fill that folder
// through put() and hand it to the search as an explicit list of folders, so the fonts installed
// on the machine serve only as a source of bytes.
class FontTree : public testing::Test {
protected:
    void SetUp() override {
        // These checks come before any read: both the assignment to `small` and installed()
        // dereference the optional of read_bytes without testing it. A test that copies a further
        // installed font needs that font in this list too.
        for (const fs::path& font : {fontfix::kSmallFont, fontfix::kLiberation / "LiberationSerif-Regular.ttf",
                                     fontfix::kLiberation / "LiberationSerif-Bold.ttf",
                                     fontfix::kLiberation / "LiberationSans-Regular.ttf",
                                     fontfix::kLiberation / "LiberationSansNarrow-Regular.ttf"}) {
            HUB_NEED(font.string());
        }
        small = *fontfix::read_bytes(fontfix::kSmallFont);
    }

    std::string installed(const std::string& name) { return *fontfix::read_bytes(fontfix::kLiberation / name); }

    // Creates the folders in between, so a test can name a path of any depth. An existing file of
    // that name is replaced.
    void put(const fs::path& relative, std::string_view bytes) {
        fs::create_directories((dir.path() / relative).parent_path());
        fontfix::write_bytes(dir.path() / relative, bytes);
    }

    // The copy answers to the given family and no other, since its whole naming table is replaced.
    // The file name it is saved under is a separate choice.
    std::string named(std::u16string_view family) { return fontfix::with_names(small, fontfix::windows_family(family)); }

    hubtest::TempDir dir;
    std::string small;
};

// The tree mixes files that must be found with near misses that must not. Files are compared by
// content, since a reply carries bytes and no paths.
TEST_F(FontTree, gives_every_file_of_each_family_once_and_nothing_else) {
    const std::string serif = installed("LiberationSerif-Regular.ttf");
    const std::string serif_bold = installed("LiberationSerif-Bold.ttf");
    const std::string sans = installed("LiberationSans-Regular.ttf");
    // The family asked for below is "Collected", the name of the second face, so looking at the
    // first face alone would miss this file.
    const std::string collected = fontfix::collection({named(u"Collected Sans"), named(u"Collected")});
    const std::string deep = named(u"Deep Three");

    put("A/LiberationSerif-Regular.ttf", serif);
    // The odd letter case of the name and of the extension must not hide the file.
    put("A/liberationserif-bold.TTF", serif_bold);
    put("A/LiberationSerif-Broken.ttf", "this is no font");
    // Real font bytes under a .txt name: the file is left out of the expected list, so the
    // extension counts as well as the content.
    put("A/LiberationSerif-Notes.txt", serif);
    put("A/LiberationSans-Regular.otf", sans);
    // Its name begins like Liberation Sans, its family is another.
    put("A/LiberationSansNarrow-Regular.ttf", installed("LiberationSansNarrow-Regular.ttf"));
    put("A/Collected.ttc", collected);
    put("A/one/two/three/DeepThree.ttf", deep);
    // One folder deeper than DeepThree.ttf, which is still found. "Deep Four" is asked for below
    // and must yield nothing, which pins the depth limit between three and four folders under a
    // root.
    put("A/one/two/three/four/DeepFour.ttf", named(u"Deep Four"));
    // The same bytes as the copy in A under another name. The expected list holds them once, so
    // duplicates are recognised across folders.
    put("B/Liberation Serif copy.ttf", serif);
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "A/LiberationSerif-Waiting.ttf").c_str(), 0600), 0);
    // A link from A to itself, which a search following links without a guard would enter again
    // and again.
    fs::create_directory_symlink(dir.path() / "A", dir.path() / "A/loop");

    const std::vector<fs::path> folders = {dir.path() / "A", dir.path() / "missing", dir.path() / "B"};
    // "Nobody" belongs to no file and "---" has neither letter nor digit. Neither may add a file
    // or disturb the families around it.
    const FamilyList families = {"Liberation Serif", "liberation sans", "Collected", "Deep Three", "Deep Four",
                                 "Nobody", "---"};
    const Files files = document_fonts::installed_font_files(families, folders);

    EXPECT_EQ(sorted(files), sorted({serif, serif_bold, sans, collected, deep}));
    // An ASSERT, because the checks below index up to files[4].
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(sorted({files[0], files[1]}), sorted({serif, serif_bold})) << "family by family, in list order";
    EXPECT_EQ(files[2], sans);
    EXPECT_EQ(files[3], collected);
    EXPECT_EQ(files[4], deep);
}

TEST_F(FontTree, keeps_to_the_size_of_a_file_and_of_the_whole_reply) {
    const std::uint64_t limit = document_fonts::kMaxFontFileBytes;
    fs::create_directories(dir.path() / "fonts");
    // Every file gets its own family and its own last byte, so back() tells below which file came
    // back without comparing whole files.
    const auto budget = [&](const char* file, std::u16string_view family, std::uint64_t size, char mark) {
        fontfix::write_padded(dir.path() / "fonts" / file, named(family), size, mark);
    };
    budget("BudgetA.ttf", u"Budget A", limit, 'a');
    budget("BudgetB.ttf", u"Budget B", limit + 1, 'b');  // over the limit of one file
    budget("BudgetC.ttf", u"Budget C", limit, 'c');
    budget("BudgetD.ttf", u"Budget D", limit - 64 * 1024, 'd');
    budget("BudgetE.ttf", u"Budget E", limit, 'e');  // would pass 120 MiB in all
    // With L the limit of one file, A, C and D take 3L - 64 KiB. E does not fit in what is left,
    // but this file of a few KB does, so a file that is too large must be skipped without ending
    // the search.
    put("fonts/BudgetF.ttf", named(u"Budget F"));    // still fits

    const std::vector<fs::path> folders = {dir.path() / "fonts"};
    const Files files = document_fonts::installed_font_files(
        {"Budget A", "Budget B", "Budget C", "Budget D", "Budget E", "Budget F"}, folders);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].size(), limit);
    EXPECT_EQ(files[0].back(), 'a');
    EXPECT_EQ(files[1].back(), 'c');
    EXPECT_EQ(files[2].back(), 'd');
    EXPECT_EQ(files[3], named(u"Budget F"));
    std::uint64_t total = 0;
    for (const std::string& file : files) total += file.size();
    EXPECT_LE(total, document_fonts::kMaxReplyFontBytes);
    // The lower bound shows that the allowance is really used: less than 64 KiB of it stays free.
    EXPECT_GT(total, document_fonts::kMaxReplyFontBytes - 64 * 1024);
}

TEST(FontFolders, are_the_systems_then_the_home_folders_when_a_home_is_known) {
    hubtest::ScopedEnv env;
    // The spaces around the value must not end up in the folders. USERPROFILE is cleared so that
    // the machine's own setting cannot play a part.
    env.set("HOME", "  /home/someone  ").unset("USERPROFILE");
    EXPECT_EQ(document_fonts::font_folders(),
              (std::vector<fs::path>{"/usr/share/fonts", "/usr/local/share/fonts", "/home/someone/.local/share/fonts",
                                     "/home/someone/.fonts"}));
    env.unset("HOME");
    EXPECT_EQ(document_fonts::font_folders(), (std::vector<fs::path>{"/usr/share/fonts", "/usr/local/share/fonts"}));
}

TEST(Replies, count_then_each_files_length_and_bytes_little_endian) {
    EXPECT_EQ(document_fonts::pack_reply({}), std::string(4, '\0'));
    // 0x010203 is 66051 bytes, a length whose low three bytes all differ, so a wrong byte order
    // cannot pass unnoticed.
    std::string big(0x010203, 'x');
    const std::string reply = document_fonts::pack_reply({"ab", "", big});
    // The count 3, the length 2 with "ab", then the length 0 with nothing after it: 4 + 4 + 2 + 4
    // = 14 bytes. The literals hold zero bytes, so their lengths are given explicitly.
    EXPECT_EQ(reply.substr(0, 14), std::string("\x03\0\0\0\x02\0\0\0ab\0\0\0\0", 14));
    EXPECT_EQ(reply.substr(14, 4), std::string("\x03\x02\x01\0", 4));
    EXPECT_EQ(reply.size(), 18 + big.size());
    EXPECT_EQ(unpack_reply(reply), (Files{"ab", "", big}));
}

TEST_F(FontTree, a_documents_reply_holds_its_familys_files) {
    const std::string serif = installed("LiberationSerif-Regular.ttf");
    put("fonts/LiberationSerif-Regular.ttf", serif);
    // The document does not name this family, so the file must stay out of the reply although it
    // lies in the searched folder.
    put("fonts/LiberationSans-Regular.ttf", installed("LiberationSans-Regular.ttf"));
    pptx_file::Package docx;
    docx.set_part("word/fontTable.xml", R"(<w:fonts><w:font w:name="Liberation Serif"/></w:fonts>)");
    put("Report.docx", *docx.to_bytes());
    // It carries the same attribute text as the .docx, yet the reply expected below is a success
    // with no files: a .doc is not searched for names.
    put("Report.doc", "\xD0\xCF\x11\xE0 w:name=\"Liberation Serif\"");

    const std::vector<fs::path> folders = {dir.path() / "fonts"};
    const auto reply = document_fonts::document_font_reply(dir.path() / "Report.docx", folders);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(unpack_reply(*reply), (Files{serif}));

    const auto old = document_fonts::document_font_reply(dir.path() / "Report.doc", folders);
    ASSERT_TRUE(old.ok()) << old.error();
    EXPECT_EQ(*old, std::string(4, '\0'));
}

TEST_F(FontTree, a_document_that_cannot_be_read_is_refused_at_once) {
    // With no writer on the FIFO, a blocking open would wait for ever instead of giving the error
    // expected here.
    ASSERT_EQ(::mkfifo((dir.path() / "Waiting.docx").c_str(), 0600), 0);
    const std::vector<fs::path> folders;
    const struct {
        fs::path path;
        std::string error;
    } cases[] = {
        {dir.path() / "Waiting.docx", "not a regular file"},
        {dir.path() / "Gone.docx", "No such file or directory"},
        {dir.path(), "not a regular file"},
    };
    for (const auto& c : cases) {
        const auto reply = document_fonts::document_font_reply(c.path, folders);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), "Could not read " + c.path.string() + ": " + c.error);
    }
}

}  // namespace
