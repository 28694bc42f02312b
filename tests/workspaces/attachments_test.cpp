// Attachments kept in a project and CSV tables read back: cleaned names,
// free names, the "Attachments" folder that must be a real folder, files
// that appear or links that dangle where a name is wanted, and the bounded
// CSV read against Python's own UTF-8 decoder.
#include "workspaces/attachments.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace attachments_test {
namespace {

namespace fs = std::filesystem;
using core::Json;
using hubtest::read_file;
using hubtest::write_file;

// What follows the last slash is kept, so "dir/" leaves nothing and falls back to "attachment".
// Dots and blanks at the start go, which turns .env into env. A backslash is replaced, not treated
// as a separator: the six characters <>"\|* become six underscores.
TEST(Attachments, names_are_cleaned_to_one_safe_component) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"../notes.txt", "notes.txt"}, {"a:b?.png", "a_b_.png"},     {".env", "env"},
        {" . . ", "attachment"},       {"...", "attachment"},        {"", "attachment"},
        {"dir/", "attachment"},        {"tab\there.txt", "tab_here.txt"}, {"x\u0085y.md", "x_y.md"},
        {"<>\"\\|*.txt", "______.txt"}, {"  Résumé.pdf ", "Résumé.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // U+0085 is one control character stored as two bytes in UTF-8. It gives one underscore,
        // so the cleaning works on characters, not bytes.
        EXPECT_EQ(workspaces::clean_attachment_name(c.given), c.stored);
    }
}

// The number goes before the last extension alone, so archive.tar.gz becomes archive.tar (2).gz,
// and a name without an extension gets it at the end.
TEST(Attachments, a_taken_name_gets_the_first_free_number_before_its_last_extension) {
    const struct {
        const char* name;
        // The names expected from attaching the same file again and again, in that order.
        std::vector<const char*> stored;
    } cases[] = {
        {"photo.png", {"photo.png", "photo (2).png", "photo (3).png"}},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar (2).gz"}},
        {"README", {"README", "README (2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so its numbering starts from an empty place.
        hubtest::TempDir dir;
        for (const char* expected : c.stored) {
            // Asked before attaching. It reports a name without taking it, so attach_file has to
            // arrive at the same one; on the first pass the folder does not exist yet.
            EXPECT_EQ(workspaces::free_path(dir / "Attachments", c.name), dir / "Attachments" / expected);
            const auto attached = workspaces::attach_file(dir.path(), c.name, "bytes");
            ASSERT_TRUE(attached.ok()) << attached.error();
            // The stored path is relative to the project, while file_path below is the full one.
            EXPECT_EQ(attached->at("path"), std::string("Attachments/") + expected);
            EXPECT_EQ(attached->at("file_path"), (dir / "Attachments" / expected).string());
            EXPECT_EQ(read_file(dir / "Attachments" / expected), "bytes");
        }
    }
}

TEST(Attachments, a_dangling_link_counts_as_taken_and_is_never_written_through) {
    hubtest::TempDir dir;
    fs::create_directories(dir / "Attachments");
    // The target does not exist, so a check that follows the link would report the name as free.
    fs::create_symlink(dir / "outside.txt", dir / "Attachments" / "notes.txt");
    EXPECT_EQ(workspaces::free_path(dir / "Attachments", "notes.txt"), dir / "Attachments" / "notes (2).txt");
    const auto attached = workspaces::attach_file(dir.path(), "notes.txt", "secret");
    ASSERT_TRUE(attached.ok()) << attached.error();
    EXPECT_EQ(attached->at("path"), "Attachments/notes (2).txt");
    // Opening the link for writing would have created this file outside the folder.
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
}

// A free name can be taken between the look and the write. The creation itself must therefore fail
// on an existing file, and the caller moves on to the next number.
TEST(Attachments, a_name_taken_after_the_look_is_left_alone_and_the_next_number_used) {
    hubtest::TempDir dir;
    fs::create_directories(dir / "Attachments");
    // The look found the name free; another writer made the file before ours.
    const fs::path looked = workspaces::free_path(dir / "Attachments", "photo.png");
    write_file(looked, "theirs");
    // attach_file looks for itself and already finds the name taken, so this covers the numbering;
    // the exclusive creation is tested separately below.
    const auto attached = workspaces::attach_file(dir.path(), "photo.png", "ours");
    ASSERT_TRUE(attached.ok()) << attached.error();
    EXPECT_EQ(attached->at("path"), "Attachments/photo (2).png");
    EXPECT_EQ(read_file(looked), "theirs");

    // The exclusive creation itself: EEXIST, nothing written.
    const int folder = ::open((dir / "Attachments").c_str(), O_RDONLY | O_DIRECTORY);
    // The folder is passed as an open descriptor, so the file is created relative to that folder
    // and not by walking its path again.
    ASSERT_GE(folder, 0);
    const auto failed = workspaces::write_new_file(folder, "photo.png", "ours");
    ::close(folder);
    // The result is the failure: an empty optional would mean that the file was written.
    ASSERT_TRUE(failed.has_value());
    // Tells a failure to create the file from one while writing it. Just the first, with EEXIST,
    // means that another name is worth trying.
    EXPECT_TRUE(failed->creating);
    EXPECT_EQ(failed->error, EEXIST);
    EXPECT_EQ(read_file(looked), "theirs");
}

// A link named Attachments would carry the user's files out of the project, even when it leads to
// a real folder, so it is refused like a plain file.
TEST(Attachments, the_attachments_folder_must_be_a_real_folder_inside_the_project) {
    const struct {
        const char* what;
        // Puts the obstacle in place of the folder; "elsewhere" is a second directory for links to
        // lead to.
        std::function<void(const fs::path& root, const fs::path& elsewhere)> prepare;
    } cases[] = {
        {"a link to a folder elsewhere",
         [](const fs::path& root, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, root / "Attachments"); }},
        {"a file", [](const fs::path& root, const fs::path&) { write_file(root / "Attachments", "x"); }},
        {"a dangling link",
         [](const fs::path& root, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "gone", root / "Attachments"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hubtest::TempDir root;
        hubtest::TempDir elsewhere;
        c.prepare(root.path(), elsewhere.path());
        const auto attached = workspaces::attach_file(root.path(), "a.txt", "bytes");
        ASSERT_FALSE(attached.ok());
        // The system's reason follows the colon and differs from case to case, so it is not
        // compared.
        EXPECT_TRUE(attached.error().starts_with("Could not create " + (root / "Attachments").string() + ": "))
            << attached.error();
        // In the first case a write through the link would have succeeded, and in the last a
        // folder might have been made at its target. An empty directory rules out both.
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

// ---------------------------------------------------------------- CSV

TEST(CsvRead, lines_count_line_feeds_and_a_last_line_without_one) {
    // The count is the number of line feeds, plus one when text follows the last of them. "a\nb"
    // gives 1 + 1 = 2 and "a\n" gives 1. A lone carriage return does not end a line.
    const struct {
        const char* text;
        std::size_t lines;
    } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\r\nb\r\n", 2}, {"a\rb", 1}, {"\n\n", 2}, {"a\n\nb", 3}};
    for (const auto& c : cases) {
        // Prints line feeds and carriage returns as escapes, so the label stays readable.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(workspaces::count_lines(c.text), c.lines);
    }
}

// The spelling is checked before the disk: the full path of x.csv is refused although it names a
// file in the project. Then come the extension, whether the file exists, and whether it is a
// regular file inside the project.
TEST(CsvRead, paths_must_name_a_csv_file_inside_the_project) {
    hubtest::TempDir outside;
    hubtest::TempDir dir;
    write_file(dir / "x.csv", "a,b\n");
    write_file(dir / "x.tsv", "a\tb\n");
    write_file(outside / "secret.csv", "s\n");
    // The link is inside the project but its target is not, so the place it resolves to has to be
    // checked, not just its name.
    fs::create_symlink(outside / "secret.csv", dir / "leak.csv");
    fs::create_directories(dir / "folder.csv");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"data/../x.csv", "data/../x.csv: give a path inside the workspace, as list_files shows it."},
        {"./x.csv", "./x.csv: give a path inside the workspace, as list_files shows it."},
        {(dir / "x.csv").string(), (dir / "x.csv").string() + ": give a path inside the workspace, as list_files shows it."},
        {"  ", "  : give a path inside the workspace, as list_files shows it."},
        {"x.tsv", "x.tsv: read_csv reads .csv files only."},
        {"gone.csv", "gone.csv: no such file in the workspace; list_files shows what is there."},
        {"leak.csv", "leak.csv: not a file inside the workspace."},
        {"folder.csv", "folder.csv: not a file inside the workspace."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = workspaces::read_csv_in(dir.path(), c.path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
    // Blanks around a path are cut off, and the answer gives the cut form. The refusal of a blank
    // path above quotes it as given.
    const auto read = workspaces::read_csv_in(dir.path(), " x.csv ");
    ASSERT_TRUE(read.ok()) << read.error();
    // Compares the whole answer, so a file read in full must have no "truncated" field.
    EXPECT_EQ(read->dump(), R"({"lines":1,"path":"x.csv","text":"a,b\n"})");
    write_file(dir / "empty.csv", "");
    EXPECT_EQ(workspaces::read_csv_in(dir.path(), "empty.csv")->dump(), R"({"lines":0,"path":"empty.csv","text":""})");
}

// What Python makes of the file: the first 200,000 characters of its first
// 800,000 bytes decoded with replacement.
std::string python_reading(const fs::path& file) {
    const fs::path out = file.parent_path() / "python.txt";
    // The order matters: bytes are cut first, then decoded, then characters are cut. The paths
    // stand in single quotes for the shell, so they must not contain one, and braces in the Python
    // code would be taken by fmt as fields.
    const std::string command = fmt::format(
        "/usr/bin/python3 -c 'import sys; b=open(sys.argv[1],\"rb\").read(); "
        "open(sys.argv[2],\"wb\").write(b[:800000].decode(\"utf-8\",\"replace\")[:200000].encode(\"utf-8\"))' '{}' '{}'",
        file.string(), out.string());
    // An EXPECT, because an ASSERT returns without a value and cannot be used in a function that
    // returns a string.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_file(out);
}

TEST(CsvRead, a_large_file_is_cut_as_pythons_decoder_cuts_it) {
    // Three files of 1,000,000 bytes: ASCII rows (cut by characters), rows of
    // 4-byte characters with broken sequences (cut by bytes, a character
    // split at byte 800,000), and random bytes.
    std::mt19937 random(44);
    // A row is 20 bytes, so the file has 50,000 rows, and the cut at 200,000 characters falls
    // exactly after row 10,000.
    std::string ascii;
    while (ascii.size() < 1000000) ascii += "2024-01-01,gdp,1.5\r\n";
    // Broken parts are a lone FF, an E2 82 that lacks its third byte, and ED A0 80, an encoded
    // surrogate, which UTF-8 forbids. Decoders can differ in how many replacement characters these
    // give, so the comparison is with Python's own result.
    std::string wide;
    while (wide.size() < 1000000) wide += "\xF0\x9F\x93\x88,\xE2\x82\xAC,\xC3\xA9\xFF\xE2\x82,\xED\xA0\x80\n";
    std::string noise(1000000, '\0');
    // The generator has a fixed seed, so the same bytes come on every run and a failure can be
    // repeated.
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    for (std::string bytes : {ascii, wide, noise}) {
        // Whole rows can overshoot: 52,632 rows of 19 bytes make 1,000,008. Trimming gives the
        // exact size that the message below states.
        bytes.resize(1000000);
        hubtest::TempDir dir;
        write_file(dir / "big.csv", bytes);
        const auto read = workspaces::read_csv_in(dir.path(), "big.csv");
        ASSERT_TRUE(read.ok()) << read.error();
        const std::string expected = python_reading(dir / "big.csv");
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of up to 200,000
        // characters.
        EXPECT_TRUE(read->at("text") == expected) << "differs from Python's decoding";
        EXPECT_EQ(read->at("truncated"), "cut at 200000 characters of a 1000000-byte file.");
        // Counts lines in the part that was kept, not in the whole file: 10,000 for the ASCII
        // rows, not 50,000.
        EXPECT_EQ(read->at("lines"), workspaces::count_lines(expected));
    }
}

TEST(CsvRead, a_file_within_both_limits_is_whole_and_not_marked_cut) {
    hubtest::TempDir dir;
    // Rows of 6 bytes stop at 33,332 * 6 = 199,992, just short of the limit.
    std::string text;
    while (text.size() < 199990) text += "a,b,c\n";
    // Fills the last 8 places with zero bytes, which count as characters like the others.
    text.resize(200000);
    write_file(dir / "edge.csv", text);
    const auto read = workspaces::read_csv_in(dir.path(), "edge.csv");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FALSE(read->contains("truncated"));
    EXPECT_EQ(read->at("text").get<std::string>().size(), 200000u);

    // One character more is enough to cut, so exactly 200,000 is the largest text of this kind
    // given whole.
    write_file(dir / "over.csv", text + "x");
    EXPECT_EQ(workspaces::read_csv_in(dir.path(), "over.csv")->at("truncated"),
              "cut at 200000 characters of a 200001-byte file.");
}

}  // namespace
}  // namespace attachments_test
