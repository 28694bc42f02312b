// Saving the Markdown editor's text: whole and atomic, or not at all.
#include "markdown_files/markdown_files.h"

#include "core/json.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sorted because a directory iterator gives its entries in no particular order, and the callers
// compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MarkdownSave, writes_utf8_text_whole_and_answers_saved) {
    hubtest::TempDir dir;
    const fs::path file = dir / "notes.md";
    hubtest::write_file(file, "old text\n");
    // Characters of two, three and four bytes, then an empty text, then a byte-order mark with a
    // CRLF ending. Each is saved over the one before, so the empty text also shows that nothing of
    // a longer text stays behind.
    const std::string texts[] = {"# Title\n\nCaf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88\n", "", "\xEF\xBB\xBFwith a byte-order mark\r\n"};
    for (const std::string& text : texts) {
        const auto saved = markdown_files::save(file, text);
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(saved->dump(), core::Json({{"copy", false}, {"message", "Saved"}, {"saved_path", file.string()}}).dump());
        EXPECT_EQ(hubtest::read_file(file), text);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.md"}) << "no backup, no temporary file";
}

TEST(MarkdownSave, refuses_text_that_is_not_utf8_and_leaves_the_file_as_it_was) {
    hubtest::TempDir dir;
    const fs::path file = dir / "notes.md";
    const std::string before = "kept\n";
    hubtest::write_file(file, before);
    // The time is compared as well as the bytes, since rewriting the file with the same content
    // would leave the bytes equal.
    const auto written_at = fs::last_write_time(file);
    // Each text breaks UTF-8 in a different way, and all of them must give the same error.
    const std::string bad_texts[] = {
        "Latin-1 caf\xE9\n",          // a lone high byte
        "cut short \xE2\x82",          // a character missing its last byte
        "overlong \xC0\xAF slash",     // an overlong form
        "surrogate \xED\xA0\x80 half", // a UTF-16 surrogate
        "too high \xF4\x90\x80\x80",   // past U+10FFFF
    };
    for (const std::string& text : bad_texts) {
        const auto saved = markdown_files::save(file, text);
        ASSERT_FALSE(saved.ok()) << text;
        EXPECT_EQ(saved.error(), markdown_files::kNotUtf8Text);
    }
    EXPECT_EQ(hubtest::read_file(file), before);
    EXPECT_EQ(fs::last_write_time(file), written_at);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.md"});
}

TEST(MarkdownSave, passes_the_writes_own_failure_through) {
    hubtest::TempDir dir;
    // The folder "gone" is never made, so the write fails, and the last check shows that saving
    // does not create it.
    const fs::path file = dir / "gone" / "notes.md";
    const auto saved = markdown_files::save(file, "text");
    ASSERT_FALSE(saved.ok());
    // Only the start is fixed here; what follows it is left open, and is printed if the check
    // fails.
    EXPECT_TRUE(saved.error().starts_with("could not create ")) << saved.error();
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
