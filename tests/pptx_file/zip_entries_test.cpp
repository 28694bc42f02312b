// Single entries of any archive, written by Python's zipfile: names in
// archive order, a missing entry, a bounded read, and what is no archive.
#include "pptx_file/zip_entries.h"

#include "package_support.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Goes through a file because make_archive writes to a path, then returns the bytes so that a test
// can open them from memory or alter them first.
std::string docx_archive_bytes(const json& layout) {
    hubtest::TempDir dir;
    package_test::make_archive(dir / "doc.docx", layout);
    return hubtest::read_file(dir / "doc.docx");
}

TEST(ZipEntries, lists_names_in_archive_order_and_reads_entries_up_to_a_limit) {
    // Covers a stored entry beside ones with the default method, and a name ending in "/", which
    // is listed like the others.
    const std::string bytes = docx_archive_bytes({{"entries",
                                              {{{"name", "[Content_Types].xml"}, {"text", "<Types/>"}},
                                               {{"name", "word/document.xml"}, {"text", "<w:document>héllo</w:document>"}},
                                               {{"name", "word/media/a.bin"}, {"zeros", 5000}, {"method", "stored"}},
                                               {{"name", "word/charts/"}, {"text", ""}}}}});
    auto zip = pptx_file::ZipEntries::open(bytes);
    ASSERT_TRUE(zip.ok()) << zip.error();
    const auto names = zip->names();
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(*names, (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "word/media/a.bin", "word/charts/"}));

    // The limit cuts the text without an error: 12 bytes are exactly "<w:document>". A limit of 0
    // gives an empty text, which stays distinct from the nullopt of a missing entry.
    const struct {
        const char* name;
        std::uint64_t limit;
        std::optional<std::string> text;
    } cases[] = {
        {"word/document.xml", 1 << 20, "<w:document>héllo</w:document>"},
        {"word/document.xml", 12, "<w:document>"},
        {"word/document.xml", 0, ""},
        {"word/media/a.bin", 4999, std::string(4999, '\0')},
        {"word/media/a.bin", 5000, std::string(5000, '\0')},
        {"word/DOCUMENT.xml", 100, std::nullopt},  // names are exact
        {"word/styles.xml", 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " limit " << c.limit);
        const auto read = zip->read(c.name, c.limit);
        // A missing entry also counts as a successful read; only the optional inside tells it
        // apart.
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, c.text);
    }
}

TEST(ZipEntries, bytes_that_are_no_archive_give_the_readers_own_text) {
    // The second input starts with the signature of a zip entry, which alone does not make an
    // archive.
    for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), std::string(100, 'x')}) {
        const auto zip = pptx_file::ZipEntries::open(bytes);
        ASSERT_FALSE(zip.ok());
        EXPECT_EQ(zip.error(), "Not a zip archive") << ::testing::PrintToString(bytes);
    }
}

TEST(ZipEntries, a_damaged_entry_is_an_error_not_a_short_text) {
    // The entry is stored uncompressed so that its letters appear literally in the archive and can
    // be found and changed there.
    const std::string good = docx_archive_bytes({{"entries", {{{"name", "word/document.xml"}, {"text", std::string(4000, 'a')}, {"method", "stored"}}}}});
    std::string bytes = good;
    // Flip a byte of the stored data: the CRC check at the end of the entry fails.
    bytes[bytes.find("aaaa") + 10] = 'b';
    auto zip = pptx_file::ZipEntries::open(bytes);
    // Opening still succeeds, since only entry data changed and the length is the same; the damage
    // shows when the entry is read.
    ASSERT_TRUE(zip.ok()) << zip.error();
    // The limit lies far above the entry's 4000 bytes, so the read is not cut short before the
    // check at its end.
    const auto read = zip->read("word/document.xml", 1 << 20);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("word/document.xml"), std::string::npos) << read.error();
}

}  // namespace
