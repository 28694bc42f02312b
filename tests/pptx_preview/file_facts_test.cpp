// Preview ids, kinds, names, agents' deck paths and the slide count of a
// deck's ZIP directory, judged against Python's hashlib and zipfile and
// against zipinfo on the corpus.
#include "pptx_preview/file_facts.h"

#include "pptx_file/package_support.h"
#include "support/env.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using package_test::run;

// ---------------------------------------------------------------- preview ids

std::string python_preview_id(const std::string& path_bytes) {
    // Python keeps undecodable argument bytes in a reversible form, and os.fsencode turns them
    // back into the bytes given. Decoding with 'replace' then puts U+FFFD where they are no valid
    // UTF-8, and the hash runs over that text. The id is its first ten hex digits, printed without
    // a line end so that the output can be compared as it stands.
    const auto hashed = run({"/usr/bin/python3", "-c",
                             "import hashlib, os, sys\n"
                             "text = os.fsencode(sys.argv[1]).decode('utf-8', 'replace')\n"
                             "print(hashlib.sha256(text.encode('utf-8')).hexdigest()[:10], end='')",
                             path_bytes});
    // An EXPECT does not leave the helper, so after a failed run the caller still compares the
    // output and fails too.
    EXPECT_EQ(hashed.status, 0) << hashed.output;
    return hashed.output;
}

TEST(PreviewId, is_the_head_of_the_sha256_of_the_path_text_with_bad_bytes_replaced) {
    // The third path holds a lone 0xE9, which cannot stand alone in UTF-8. The fourth holds the
    // first three bytes of a four-byte character; Python replaces that cut sequence with one
    // U+FFFD, not three, and the id must agree.
    for (const std::string& path : {std::string("/Users/ann/Decks/Q3 review.pptx"), std::string("/tmp/Umsätze – 2025.pptx"),
                                   std::string("/tmp/caf\xe9/deck.pptx"), std::string("/tmp/cut\xf0\x9f\x98.pptx")}) {
        SCOPED_TRACE(path);
        const std::string id = pptx_preview::preview_id(fs::path(path));
        EXPECT_EQ(id.size(), 10u);
        EXPECT_EQ(id, python_preview_id(path));
    }
}

TEST(PreviewReference, loses_at_most_one_exact_prefix) {
    const struct {
        std::string_view reference;
        std::string_view stripped;
    } cases[] = {
        {"pptx-file:0123456789", "0123456789"},
        {"gslides:0123456789", "0123456789"},
        {"gdocs:1AbC", "1AbC"},
        {"0123456789", "0123456789"},
        {"PPTX-FILE:0123456789", "PPTX-FILE:0123456789"},
        {"gdocs:pptx-file:0123456789", "pptx-file:0123456789"},
        {"pptx-file:", ""},
        {"", ""},
    };
    // Prefixes are matched in their exact case, so PPTX-FILE: stays. Of gdocs:pptx-file: just the
    // first goes, which shows that stripping is not repeated.
    for (const auto& c : cases) EXPECT_EQ(pptx_preview::strip_reference(c.reference), c.stripped) << c.reference;
}

// ---------------------------------------------------------------- kinds and names

TEST(FileKind, follows_the_extension_in_any_case) {
    // What counts is the last extension: deck.pptx.bak is no presentation, and .pptx is a name
    // without an extension. A final slash does not hide the extension of deck.pptx/. Whatever is
    // not recognised, a broken byte in the extension included, is a chart.
    const struct {
        const char* path;
        std::string_view kind;
        bool document;
        bool markdown;
    } cases[] = {
        {"/d/Deck.PPTX", "presentation", false, false}, {"/d/sheet.xlsx", "spreadsheet", false, false},
        {"/d/a.DocX", "document", true, false},         {"/d/a.doc", "document", true, false},
        {"/d/a.odt", "document", true, false},          {"/d/a.rtf", "document", true, false},
        {"/d/notes.MD", "markdown", false, true},       {"/d/notes.markdown", "markdown", false, true},
        {"/d/chart.png", "chart", false, false},        {"/d/README", "chart", false, false},
        {"/d/.pptx", "chart", false, false},            {"/d/deck.pptx.bak", "chart", false, false},
        {"/d/deck.", "chart", false, false},            {"/d/deck.pptx/", "presentation", false, false},
        {"/d/x.m\xe9", "chart", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pptx_preview::file_kind(c.path), c.kind);
        EXPECT_EQ(pptx_preview::is_document(c.path), c.document);
        EXPECT_EQ(pptx_preview::is_markdown(c.path), c.markdown);
    }
}

TEST(FileName, is_the_last_component_or_a_stand_in) {
    const struct {
        const char* path;
        std::string_view name;
    } cases[] = {
        {"/Users/ann/Q3.pptx", "Q3.pptx"}, {"/Users/ann/folder/", "folder"}, {"/Users/ann/.", "ann"},
        {"/", "Presentation"},             {"/Users/..", "Presentation"},  {"", "Presentation"},
        {"/tmp/caf\xe9.pptx", "caf\xef\xbf\xbd.pptx"},
    };
    for (const auto& c : cases) EXPECT_EQ(pptx_preview::file_name(c.path), c.name) << c.path;
}

TEST(ValidatePptxPath, names_the_first_fault_with_the_path_as_given) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "deck.pptx", "PK");
    fs::create_directory(dir / "folder.pptx");
    // The upper-case extension shows that the check ignores case, and the link's target shows
    // below what is returned.
    fs::create_symlink(dir / "deck.pptx", dir / "link.PPTX");
    const std::string folder = (dir / "folder.pptx").string();
    const std::string missing = (dir / "gone.pptx").string();
    // This file is never made. Its expected error speaks of the extension, so the extension is
    // checked before existence.
    const std::string text = (dir / "notes.txt").string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"deck.pptx", "file_path must be absolute; got deck.pptx."},
        {text, fmt::format("{} is not a .pptx file.", text)},
        {missing, fmt::format("No file exists at {}.", missing)},
        {folder, fmt::format("{} is not a file.", folder)},
    };
    for (const auto& c : cases) {
        const auto checked = pptx_preview::validate_pptx_path(c.path);
        ASSERT_FALSE(checked.ok()) << c.path;
        EXPECT_EQ(checked.error(), c.error);
    }
    const auto through_link = pptx_preview::validate_pptx_path(dir / "link.PPTX");
    ASSERT_TRUE(through_link.ok()) << through_link.error();
    // A good path comes back with links resolved. The expected side is made canonical too, because
    // the scratch folder may itself lie behind a link.
    EXPECT_EQ(*through_link, fs::canonical(dir / "deck.pptx"));
}

// ---------------------------------------------------------------- slide count

std::size_t zipinfo_slides(const std::string& listing) {
    // One digit followed by more digits or none, so slide.xml without a number does not count.
    // Being static, the pattern is compiled once and not for every deck.
    static const std::regex slide("^ppt/slides/slide[0-9][0-9]*\\.xml$");
    std::istringstream lines(listing);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += std::regex_match(line, slide) ? 1 : 0;
    return count;
}

TEST(SlideCount, equals_what_zipinfo_lists_for_every_readable_corpus_deck) {
    const auto decks = package_test::corpus_decks();
    HUB_NEED("corpus/pptx");
    std::size_t compared = 0;
    for (const auto& deck : decks) {
        SCOPED_TRACE(deck.filename().string());
        const auto listed = run({"zipinfo", "-1", deck.string()});
        // A skipped deck is not counted in compared, which is what the check after the loop relies
        // on.
        if (listed.status != 0) continue;  // zipinfo itself cannot read it
        const auto counted = pptx_preview::count_slides(hubtest::read_file(deck));
        ASSERT_TRUE(counted.has_value());
        EXPECT_EQ(*counted, zipinfo_slides(listed.output));
        ++compared;
    }
    // Keeps the test from passing when nearly every deck was skipped: of 40 decks at least 21 must
    // have been compared.
    EXPECT_GT(compared, decks.size() / 2) << "most corpus decks are readable";
}

TEST(SlideCount, counts_only_slide_parts_named_exactly) {
    hubtest::TempDir dir;
    // A presentation part, then nine names of which the first two are slides. The others differ by
    // a folder, a missing number, a letter after the number, or upper case in the folder, the name
    // or the extension.
    nlohmann::json entries = nlohmann::json::array({package_test::kPresentationEntry});
    for (const char* name : {"ppt/slides/slide1.xml", "ppt/slides/slide12.xml", "ppt/slides/_rels/slide1.xml.rels",
                             "ppt/slides/slide.xml", "ppt/slides/slide1a.xml", "ppt/slides/Slide2.xml",
                             "ppt/slideLayouts/slideLayout1.xml", "PPT/slides/slide3.xml", "ppt/slides/slide4.XML"}) {
        entries.push_back({{"name", name}, {"text", "<p:sld/>"}});
    }
    package_test::make_archive(dir / "names.pptx", {{"entries", entries}});
    EXPECT_EQ(pptx_preview::count_slides(hubtest::read_file(dir / "names.pptx")), 2u);

    package_test::make_archive(dir / "empty.zip", {{"entries", nlohmann::json::array()}});
    // An archive without entries has a directory that can be read, so the answer is zero and not
    // unknown.
    EXPECT_EQ(pptx_preview::count_slides(hubtest::read_file(dir / "empty.zip")), 0u);
}

// Writes the lowest byte first, as ZIP stores its numbers: 0x04034b50 over four bytes becomes 50
// 4B 03 04. The text is taken by value, so the caller's deck stays whole for the next case. The
// range from at to at + width must lie inside it.
std::string set_le(std::string bytes, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(SlideCount, is_unknown_when_the_directory_cannot_be_walked) {
    const std::string deck = package_test::small_deck().to_bytes().value();
    // Shows that the untouched deck counts as one slide, so an unknown below comes from the change
    // made to it.
    ASSERT_EQ(pptx_preview::count_slides(deck), 1u);
    // The end record is searched from the back, since it closes the archive.
    const std::size_t end = deck.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    const std::size_t directory = deck.find("PK\x01\x02");
    // An end record is 22 bytes without a comment, so 21 are one too few. A comment can be at most
    // 65535 bytes long, so 70000 blanks push the record out of reach. In the end record, offset 10
    // holds the number of entries and offset 16 the start of the directory; in a directory header,
    // offset 28 holds the length of the name. Each case breaks one thing and leaves the rest of
    // the deck as it was.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"shorter than an end record", deck.substr(deck.size() - 21)},
        {"no end record", deck.substr(0, end)},
        {"the end record out of the comment's reach", deck + std::string(70000, ' ')},
        {"a directory past the end", set_le(deck, end + 16, static_cast<std::uint32_t>(deck.size()), 4)},
        {"a broken header signature", set_le(deck, directory, 0x04034b50, 4)},
        {"more entries than headers", set_le(deck, end + 10, 200, 2)},
        {"a name running past the end", set_le(deck, directory + 28, 0xFFFF, 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(pptx_preview::count_slides(c.bytes), std::nullopt) << c.what;

    // A trailing archive comment is passed over.
    const std::string commented = set_le(deck, end + 20, 5, 2) + "hello";
    // Offset 20 of the end record holds the comment's length, set to 5 to match the five bytes of
    // "hello" added at the end.
    EXPECT_EQ(pptx_preview::count_slides(commented), 1u);
}

}  // namespace
