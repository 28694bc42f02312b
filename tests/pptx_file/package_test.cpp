// Package: reading archives that Python's zipfile writes, writing archives
// that it reads back, and the parts as shared buffers.
#include "pptx_file/package.h"

#include "pptx_file/package_support.h"
#include "support/env.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using package_test::archive_bytes;
using package_test::inspect_archive;
using package_test::make_archive;
using package_test::kPresentationEntry;
using package_test::part_bytes;
using package_test::read_or_fail;
using package_test::small_deck;
using pptx_file::Package;


std::vector<std::string> part_names(const Package& package) {
    std::vector<std::string> names;
    for (const auto& part : package.parts()) names.push_back(part.name);
    return names;
}

TEST(PackageRead, refuses_what_is_no_presentation_with_a_sentence_that_says_why) {
    // Stored without compression so that the text stands in the archive as it is and find can
    // locate it.
    std::string bad_crc = archive_bytes({{"entries", {{{"name", "ppt/presentation.xml"}, {"text", "<p:presentation/>"}, {"method", "stored"}}}}});
    // Flips one bit of the character after the opening bracket, turning p (0x70) into P (0x50).
    // The sizes stay right and only the CRC no longer matches.
    bad_crc[bad_crc.find("<p:presentation/>") + 1] ^= 0x20;

    // The messages are compared in full. The encrypted entry and the lzma entry each stand beside
    // a good presentation part: one unreadable entry is enough to refuse the whole package.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"bytes that are no ZIP archive", "PK\x03\x04 but nothing else",
         "not a PowerPoint package (.pptx files are zip archives): Not a zip archive"},
        {"no bytes at all", "", "not a PowerPoint package (.pptx files are zip archives): Not a zip archive"},
        {"an archive without entries", archive_bytes({{"entries", json::array()}}),
         "the package has no ppt/presentation.xml, so it is not a presentation."},
        {"folder entries only", archive_bytes({{"entries", {{{"name", "ppt/"}}, {{"name", "ppt/presentation.xml/"}}}}}),
         "the package has no ppt/presentation.xml, so it is not a presentation."},
        {"the presentation part in other case", archive_bytes({{"entries", {{{"name", "PPT/presentation.xml"}, {"text", "<x/>"}}}}}),
         "the package has no ppt/presentation.xml, so it is not a presentation."},
        {"a part whose CRC does not match", bad_crc, "could not read ppt/presentation.xml: CRC error"},
        {"an encrypted part", archive_bytes({{"entries", {kPresentationEntry,
             {{"name", "ppt/slides/slide1.xml"}, {"text", "<p:sld/>"}, {"encrypted", true}}}}}),
         "unreadable zip entry: No password provided"},
        {"a part packed with a method the reader lacks", archive_bytes({{"entries", {kPresentationEntry,
             {{"name", "ppt/slides/slide1.xml"}, {"text", "<p:sld/>"}, {"method", "lzma"}}}}}),
         "unreadable zip entry: Compression method not supported"},
    };
    for (const auto& c : cases) {
        const auto package = Package::read(c.bytes);
        // Stops the test here because the next line asks for an error, which a successful read
        // doesn't have.
        ASSERT_FALSE(package.ok()) << c.what;
        EXPECT_EQ(package.error(), c.message) << c.what;
    }
}

// Five entries go in and three parts come out. A name that ends in a slash or a backslash is a
// folder, and the remaining parts keep their places relative to one another.
TEST(PackageRead, keeps_the_entries_in_archive_order_and_passes_over_folders) {
    const Package package = read_or_fail(archive_bytes({{"entries",
        {{{"name", "ppt/"}}, {{"name", "_rels/.rels"}, {"text", "<Relationships/>"}}, kPresentationEntry,
         {{"name", "ppt\\media\\"}}, {{"name", "ppt/media/image1.png"}, {"hex", "89504e47"}, {"method", "stored"}}}}}));
    EXPECT_EQ(part_names(package), (std::vector<std::string>{"_rels/.rels", "ppt/presentation.xml", "ppt/media/image1.png"}));
    // The hex text 89504e47 is the byte 0x89 followed by the letters PNG, so this also shows that
    // bytes which aren't text arrive unchanged.
    EXPECT_EQ(part_bytes(package, "ppt/media/image1.png"), "\x89PNG");
}

// The entry b.xml names no method and covers the deflated case. Each text says how its entry is
// packed, so a mix-up between parts would show.
TEST(PackageRead, reads_parts_stored_deflated_or_packed_with_bzip2) {
    const Package package = read_or_fail(archive_bytes({{"entries",
        {kPresentationEntry, {{"name", "a.xml"}, {"text", "stored"}, {"method", "stored"}},
         {{"name", "b.xml"}, {"text", "deflated"}}, {{"name", "c.xml"}, {"text", "bzip2"}, {"method", "bzip2"}}}}}));
    EXPECT_EQ(part_bytes(package, "a.xml"), "stored");
    EXPECT_EQ(part_bytes(package, "b.xml"), "deflated");
    EXPECT_EQ(part_bytes(package, "c.xml"), "bzip2");
}

TEST(PackageRead, reads_names_as_the_format_says_utf8_when_flagged_else_code_page_437) {
    // The same bytes (U+00E9 in UTF-8) once flagged as UTF-8 and once not: an
    // unflagged name is code page 437 even where it happens to be valid UTF-8.
    const json entries = {kPresentationEntry, {{"name", "ppt/media/caf\u00e9.png"}, {"hex", "00"}}};
    hubtest::TempDir dir;
    for (const bool code_page : {false, true}) {
        const auto file = dir / (code_page ? "cp437.zip" : "utf8.zip");
        // The two archives differ only in this setting; the entries are the same JSON.
        make_archive(file, {{"entries", entries}, {"code_page_names", code_page}});
        const Package package = read_or_fail(hubtest::read_file(file));
        ASSERT_EQ(package.parts().size(), 2u);
        // Python's reading of the same file serves as an independent reference, and the literal
        // below pins the result in case both readers should go wrong alike.
        const std::string python_name = inspect_archive(file)["entries"][1]["name"];
        EXPECT_EQ(package.parts()[1].name, python_name);
        // The accented letter is the bytes C3 A9 in UTF-8. Code page 437 reads them as two
        // characters, U+251C and U+2310, so the unflagged name comes out one character longer.
        EXPECT_EQ(package.parts()[1].name, code_page ? "ppt/media/caf\u251c\u2310.png" : "ppt/media/caf\u00e9.png");
    }
}

TEST(PackageRead, a_part_keeps_only_its_real_size_whatever_its_headers_declare) {
    // Deflated entries whose headers claim 512 MiB each: the claim must cost
    // nothing, and each part holds only the bytes that really came.
    const Package package = read_or_fail(archive_bytes({{"entries",
        {kPresentationEntry, {{"name", "ppt/slides/slide1.xml"}, {"text", "<p:sld/>"}},
         {{"name", "ppt/media/image1.emf"}, {"hex", "0011223344"}},
         {{"name", "ppt/media/zeros.bin"}, {"zeros", 20 << 20}}}},
        {"declare_size", 512 << 20}}));
    // Includes ppt/presentation.xml, which the loop below measures along with the three parts
    // added here.
    ASSERT_EQ(package.parts().size(), 4u);
    for (const auto& part : package.parts()) {
        // A string's capacity is never below its size, so a part of more than 30 bytes must fit
        // exactly: the 20 MiB of zeros may not reserve one byte extra. The allowance of 30 is for
        // short parts such as the 8 bytes of the slide, since std::string has some room built in
        // even when it holds less.
        EXPECT_LE(part.bytes->capacity(), std::max<std::size_t>(part.bytes->size(), 30)) << part.name;
    }
    EXPECT_EQ(part_bytes(package, "ppt/slides/slide1.xml"), "<p:sld/>");
    // The length is given because the first byte is zero, and a string built from the bare literal
    // would end there and be empty.
    EXPECT_EQ(part_bytes(package, "ppt/media/image1.emf"), std::string("\x00\x11\x22\x33\x44", 5));
}

TEST(PackageRead, a_stored_entry_whose_header_lies_about_its_size_is_refused) {
    // Stored data is its own size, so a header that says otherwise belongs to
    // a damaged archive; the reader's size check names the entry.
    for (const std::uint32_t declared : {3u, 512u << 20}) {
        // The entry really has five bytes, so the two declared sizes are wrong in both directions:
        // 3 is too small and 512 MiB far too large.
        const auto package = Package::read(archive_bytes({{"entries",
            {kPresentationEntry, {{"name", "ppt/media/image1.png"}, {"hex", "0011223344"}, {"method", "stored"}}}},
            {"declare_size", declared}}));
        ASSERT_FALSE(package.ok()) << declared;
        // The same message for both sizes shows that neither a cut-off part nor a huge allocation
        // comes of the false claim.
        EXPECT_EQ(package.error(), "could not read ppt/media/image1.png: Zip archive inconsistent") << declared;
    }
}

// ---- writing ----

Package media_package() {
    Package package;
    // The names mix upper and lower case, and a.x and ab are shorter than the extensions they are
    // compared with, so a suffix check that assumes a minimum length would fail on them. The emf
    // image is here because it sits among the media but is deflated.
    for (const char* name : {"a.x", "ppt/media/image1.PNG", "ppt/media/clip.mp4", "ppt/media/image2.emf", "ab",
                             "ppt/media/photo.jpeg", "ppt/media/photo.JPG", "ppt/media/anim.gif",
                             "ppt/media/sound.m4a", "ppt/media/sound.mp3", "ppt/presentation.xml"}) {
        package.set_part(name, std::string("bytes of ") + name);
    }
    package.set_part("[Content_Types].xml", "<Types/>");
    return package;
}

// Python's zipfile is the judge here, so the order, methods and dates are those another program
// sees in the archive and not what Package says of itself.
TEST(PackageWrite, puts_the_content_types_first_stores_media_and_deflates_the_rest) {
    hubtest::TempDir dir;
    const auto bytes = media_package().to_bytes();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    hubtest::write_file(dir / "out.pptx", *bytes);
    const json listing = inspect_archive(dir / "out.pptx");
    // Python has unpacked the entries and compared their CRCs; null means that all of them
    // matched.
    EXPECT_TRUE(listing["first_bad_entry"].is_null());

    // Apart from the content types, the entries stand in the order in which media_package sets
    // them. The upper-case PNG and JPG are stored like their lower-case forms.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"[Content_Types].xml", "deflated"}, {"a.x", "deflated"}, {"ppt/media/image1.PNG", "stored"},
        {"ppt/media/clip.mp4", "stored"}, {"ppt/media/image2.emf", "deflated"}, {"ab", "deflated"},
        {"ppt/media/photo.jpeg", "stored"}, {"ppt/media/photo.JPG", "stored"}, {"ppt/media/anim.gif", "stored"},
        {"ppt/media/sound.m4a", "stored"}, {"ppt/media/sound.mp3", "stored"}, {"ppt/presentation.xml", "deflated"}};
    // The listing is printed on a mismatch, and the test stops because the loop below uses one
    // index for both lists.
    ASSERT_EQ(listing["entries"].size(), expected.size()) << listing.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& entry = listing["entries"][i];
        EXPECT_EQ(entry["name"], expected[i].first);
        EXPECT_EQ(entry["method"], expected[i].second) << expected[i].first;
        EXPECT_EQ(entry["date_time"], json({1980, 1, 1, 0, 0, 0})) << expected[i].first;
        // ZIP64 fields are meant for sizes and counts past the classic format's limits, which
        // these few short parts don't come near.
        EXPECT_FALSE(entry["zip64"].get<bool>()) << expected[i].first;
    }
}

TEST(PackageWrite, reading_what_it_wrote_gives_the_same_parts_with_the_content_types_first) {
    const Package package = media_package();
    const auto bytes = package.to_bytes();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    const Package again = read_or_fail(*bytes);

    std::vector<std::string> expected_names = part_names(package);
    // Moves the last name to the front and shifts the others back by one. It relies on
    // media_package setting [Content_Types].xml last: a.x, ab, [Content_Types].xml would become
    // [Content_Types].xml, a.x, ab.
    std::rotate(expected_names.begin(), expected_names.end() - 1, expected_names.end());
    EXPECT_EQ(part_names(again), expected_names);
    // Parts are looked up by name, so this compares contents only; the order was settled by the
    // check above.
    for (const auto& part : package.parts()) EXPECT_EQ(part_bytes(again, part.name), *part.bytes) << part.name;
}

TEST(PackageWrite, one_package_gives_one_byte_string) {
    const Package package = media_package();
    // The copy is a separate object with the same parts, so its output shows that the bytes depend
    // on the contents and not on which object writes them.
    const Package copy = package;
    const auto first = package.to_bytes();
    const auto second = package.to_bytes();
    const auto of_copy = copy.to_bytes();
    ASSERT_TRUE(first.ok() && second.ok() && of_copy.ok());
    // Equal bytes from two calls also mean that writing leaves nothing behind in the package that
    // would alter the next write.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(*first, *of_copy);
}

TEST(PackageWrite, names_outside_ascii_are_flagged_as_utf8) {
    Package package = small_deck();
    package.set_part("ppt/media/\u5716\u7247.png", "png");
    hubtest::TempDir dir;
    const auto bytes = package.to_bytes();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    hubtest::write_file(dir / "out.pptx", *bytes);
    const json entries = inspect_archive(dir / "out.pptx")["entries"];
    // The picture's name is new to small_deck, so its part was appended and comes last in the
    // archive as well.
    EXPECT_EQ(entries.back()["name"], "ppt/media/\u5716\u7247.png");
    EXPECT_TRUE(entries.back()["utf8_flag"].get<bool>());
    // The first entry is [Content_Types].xml, whose name is plain ASCII and reads the same in
    // UTF-8 and in code page 437, so it needs no flag.
    EXPECT_FALSE(entries.front()["utf8_flag"].get<bool>());
}

TEST(PackageWrite, an_archive_with_two_parts_of_one_name_is_refused_so_none_is_written_back) {
    // Such an archive means different things to different readers: a commit
    // that kept only one of them would silently drop the other.
    const auto package = Package::read(archive_bytes({{"entries",
        {kPresentationEntry, {{"name", "ppt/slides/slide1.xml"}, {"text", "first"}},
         {{"name", "ppt/slides/slide1.xml"}, {"text", "second"}}}}}));
    // The refusal comes at reading, before there is a Package that could be changed and written;
    // the two texts differ, so choosing either would lose the other.
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error(), "the package has two entries named \"ppt/slides/slide1.xml\".");
}

// Writing doesn't ask for ppt/presentation.xml, though reading does: Package::read refuses an
// archive without entries. That is why the result is inspected with Python and not read back.
TEST(PackageWrite, an_empty_package_is_an_empty_archive) {
    const auto bytes = Package().to_bytes();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    hubtest::TempDir dir;
    hubtest::write_file(dir / "empty.zip", *bytes);
    const json listing = inspect_archive(dir / "empty.zip");
    // Compared with an empty array, so a listing that lacks the key or holds null fails too.
    EXPECT_EQ(listing["entries"], json::array());
}

// ---- parts ----

TEST(PackageParts, a_copy_shares_every_buffer_until_one_side_sets_a_part) {
    Package original = small_deck();
    // Holds the buffer as it was before the change, so that both its address and its text can be
    // checked afterwards.
    const pptx_file::PartBytes slide_before = original.part("ppt/slides/slide1.xml");
    Package copy = original;
    // get() compares addresses, so equal contents in two separate buffers would fail here.
    for (const auto& part : original.parts()) EXPECT_EQ(copy.part(part.name).get(), part.bytes.get()) << part.name;

    copy.set_part("ppt/slides/slide1.xml", "<changed/>");
    EXPECT_EQ(part_bytes(copy, "ppt/slides/slide1.xml"), "<changed/>");
    // The original still points to the buffer it had, so set_part gave the copy a new one and
    // didn't write into the shared one.
    EXPECT_EQ(original.part("ppt/slides/slide1.xml").get(), slide_before.get());
    EXPECT_EQ(*slide_before, R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)");
    // Setting one part leaves the others shared; only the replaced part costs new memory.
    EXPECT_EQ(copy.part("ppt/presentation.xml").get(), original.part("ppt/presentation.xml").get());
}

TEST(PackageParts, set_part_replaces_in_place_or_appends) {
    Package package = small_deck();
    const auto names_before = part_names(package);
    package.set_part("ppt/presentation.xml", "<new/>");
    // The same names in the same order mean that the new bytes took the old part's place, with no
    // second entry and no move to the end.
    EXPECT_EQ(part_names(package), names_before);
    EXPECT_EQ(part_bytes(package, "ppt/presentation.xml"), "<new/>");

    package.set_part("ppt/media/plotwright1.png", "png");
    EXPECT_EQ(package.parts().back().name, "ppt/media/plotwright1.png");
    package.set_part("PPT/presentation.xml", "<other case/>");
    // Part names are compared with their case here, so this spelling is a new part at the end and
    // the lower-case one keeps its bytes.
    EXPECT_EQ(package.parts().back().name, "PPT/presentation.xml");
    EXPECT_EQ(part_bytes(package, "ppt/presentation.xml"), "<new/>");

    const pptx_file::PartBytes shared = package.part("ppt/media/plotwright1.png");
    package.set_part("ppt/slides/slide9.xml", shared);
    // Handing set_part a buffer that a part already holds stores that same buffer, so one picture
    // can serve two names without a copy.
    EXPECT_EQ(package.part("ppt/slides/slide9.xml").get(), shared.get());
}

// The error texts carry the name that was asked for, so they can be shown as they are.
TEST(PackageParts, part_str_names_a_missing_part_or_one_that_is_not_utf8) {
    Package package = small_deck();
    package.set_part("ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
    const struct {
        const char* name;
        std::string result;
    } cases[] = {
        {"ppt/slides/slide1.xml", R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)"},
        {"ppt/slides/slide2.xml", "the package has no ppt/slides/slide2.xml"},
        {"ppt/media/image1.png", "ppt/media/image1.png is not UTF-8"},
    };
    for (const auto& c : cases) {
        const auto text = package.part_str(c.name);
        // Folds the text and the error into one string, so one column of the table serves both
        // outcomes; a success where an error was due still fails the comparison.
        EXPECT_EQ(text.ok() ? std::string(*text) : text.error(), c.result) << c.name;
    }
    // For the same missing name, part gives a null pointer and no message, so its callers have to
    // test the result before they use it.
    EXPECT_EQ(package.part("ppt/slides/slide2.xml"), nullptr);
}

TEST(PackageParts, unused_part_name_counts_past_names_taken_in_any_case) {
    Package package = small_deck();
    EXPECT_EQ(package.unused_part_name("ppt/media/plotwright", ".png"), "ppt/media/plotwright1.png");
    package.set_part("ppt/media/Plotwright1.png", "png");
    package.set_part("ppt/media/plotwright3.png", "png");
    // Number 1 is taken by a name that differs only in its capital P, and number 3 is taken as
    // well, so the answer is the gap at 2 and not one past the highest.
    EXPECT_EQ(package.unused_part_name("ppt/media/plotwright", ".png"), "ppt/media/plotwright2.png");
    package.set_part("ppt/media/PLOTWRIGHT2.PNG", "png");
    // With 1, 2 and 3 taken, two of them in another case, the count goes on to 4. The extension's
    // case is ignored too: .PNG blocks .png.
    EXPECT_EQ(package.unused_part_name("ppt/media/plotwright", ".png"), "ppt/media/plotwright4.png");
    // The count begins at 1 again for another prefix and extension; the plotwright names don't
    // affect it.
    EXPECT_EQ(package.unused_part_name("ppt/tags/tag", ".xml"), "ppt/tags/tag1.xml");
}

}  // namespace
