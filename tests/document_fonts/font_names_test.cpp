// Family names out of fonts' naming tables, through FreeType: ids 16 and 1
// on every platform, decoded before they are compared, every face of a
// collection, and nothing for what is no font.
#include "document_fonts/font_names.h"

#include "core/text.h"
#include "font_fixtures.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include "support/peers.h"

namespace {

using document_fonts::FontNameReader;
using Names = std::vector<std::string>;

// Expands to several statements and declares font_bytes in the test's own scope, so it can stand
// only once in a test and not as the body of an unbraced if.
#define NEED_FONT(path)                                                               \
    HUB_NEED(std::string(path));                                                      \
    const auto font_bytes = fontfix::read_bytes(path);                                \
    ASSERT_TRUE(font_bytes) << (path) << " does not read"

TEST(NameRecords, mac_roman_decodes_as_pythons_codec_does) {
    HUB_NEED("/usr/bin/python3");
    // Python's codec is the reference for all 256 bytes, control characters included. Writing to
    // stdout.buffer gives UTF-8 whatever the locale of the machine.
    const auto ran = hubtest::run_to_end(
        {"/usr/bin/python3", "-c", "import sys; sys.stdout.buffer.write(bytes(range(256)).decode('mac_roman').encode())"},
        std::chrono::seconds(30));
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
    EXPECT_EQ(document_fonts::decode_name_record(1, every_byte), ran.out);
}

// Platforms 0 and 3 hold big-endian UTF-16 and platform 1 Mac Roman; for any other the bytes are
// taken as UTF-8. Faulty input never fails here: each bad piece turns into U+FFFD and the rest of
// the name is kept.
TEST(NameRecords, decode_by_platform) {
    struct Case {
        std::uint16_t platform;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {3, fontfix::utf16be(u"Liberation Serif"), "Liberation Serif"},
        {0, fontfix::utf16be(u"Noto Sans \u00C7"), "Noto Sans \u00C7"},
        {3, fontfix::utf16be(u"\U0001D400 Math"), "\U0001D400 Math"},  // a surrogate pair
        {3, fontfix::utf16be(u"A\xD800" u"B"), "A\uFFFD" "B"},               // an unpaired high surrogate
        {3, fontfix::utf16be(u"\xDC00Z"), "\uFFFDZ"},                       // a low one alone
        {3, fontfix::utf16be(u"Odd") + "\x01", "Odd\uFFFD"},
        {1, "Caf\x8E Sans", "Caf\u00E9 Sans"},
        {1, "Plain", "Plain"},
        {2, "Caf\xE9", "Caf\uFFFD"},  // another platform: its bytes, bad UTF-8 replaced
        {3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(document_fonts::decode_name_record(c.platform, c.bytes), c.text);
    }
}

TEST(FontNames, are_the_typographic_family_then_the_family_of_every_platform) {
    NEED_FONT(fontfix::kSmallFont);
    // The ids are mixed on purpose: the two records of id 16 stand third and last, and ids 2 and
    // 4, a style and a full name, lie between the families.
    const std::vector<fontfix::NameRecord> records = {
        {1, 0, 0, 1, "Caf\x8E Mac"},
        {3, 1, 0x409, 2, fontfix::utf16be(u"Regular")},
        {0, 3, 0, 16, fontfix::utf16be(u"Unicode Family")},
        {3, 1, 0x407, 1, fontfix::utf16be(u"Windows Family")},
        {3, 1, 0x409, 4, fontfix::utf16be(u"Full Name")},
        {3, 1, 0x409, 16, fontfix::utf16be(u"Typographic")},
    };
    const std::string font = fontfix::with_names(*font_bytes, records);
    const FontNameReader reader;
    const auto names = reader.family_names(font);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (Names{"Unicode Family", "Typographic", "Caf\u00E9 Mac", "Windows Family"}));
    EXPECT_TRUE(document_fonts::names_include(*names, "caf\u00E9 MAC"));
    EXPECT_FALSE(document_fonts::names_include(*names, "CAF\u00C9 Mac")) << "only ASCII letters are folded";
    // Two spaces instead of one: white space inside a name is compared as it stands.
    EXPECT_FALSE(document_fonts::names_include(*names, "Windows  Family"));
    EXPECT_FALSE(document_fonts::names_include(*names, "Full Name")) << "a full name is no family";
}

// A font can be read through a descriptor and a size or from bytes in memory. Both ways must give
// the same list in the same order; the last check makes sure that two equal but useless lists do
// not pass.
TEST(FontNames, read_from_a_file_are_those_read_from_its_bytes) {
    NEED_FONT(fontfix::kLiberation / "LiberationSerif-Regular.ttf");
    const int fd = ::open((fontfix::kLiberation / "LiberationSerif-Regular.ttf").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const FontNameReader reader;
    const auto from_file = reader.family_names_of_file(fd, font_bytes->size());
    ::close(fd);
    const auto from_bytes = reader.family_names(*font_bytes);
    ASSERT_TRUE(from_file);
    ASSERT_TRUE(from_bytes);
    EXPECT_EQ(*from_file, *from_bytes);
    EXPECT_TRUE(document_fonts::names_include(*from_file, "Liberation Serif"));
}

TEST(FontNames, come_from_every_face_of_a_collection_in_a_file_and_in_bytes) {
    NEED_FONT(fontfix::kSmallFont);
    const std::string ttc = fontfix::collection({fontfix::with_names(*font_bytes, fontfix::windows_family(u"First Face")),
                                                 fontfix::with_names(*font_bytes, fontfix::windows_family(u"Second Face")),
                                                 fontfix::with_names(*font_bytes, fontfix::windows_family(u"Third Face"))});
    const FontNameReader reader;
    // windows_family() writes ids 16 and 1 with the same text, so each of the three faces gives
    // its name twice. The list runs face by face, with repeats kept.
    const Names expected = {"First Face", "First Face", "Second Face", "Second Face", "Third Face", "Third Face"};
    EXPECT_EQ(reader.family_names(ttc), expected);

    // An array and not a pointer to a literal, since mkstemp writes the chosen name over the X's.
    char path[] = "/tmp/document-fonts-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, ttc.data(), ttc.size()), static_cast<ssize_t>(ttc.size()));
    // After the write the descriptor stands at the end of the file, so the reader must find the
    // bytes by position and not read on from where it is.
    EXPECT_EQ(reader.family_names_of_file(fd, ttc.size()), expected);
    ::close(fd);
    ::unlink(path);
}

TEST(FontNames, are_nothing_for_what_is_no_font) {
    NEED_FONT(fontfix::kSmallFont);
    const FontNameReader reader;
    EXPECT_EQ(reader.family_names(""), std::nullopt);
    EXPECT_EQ(reader.family_names("not a font at all"), std::nullopt);
    // 64 bytes hold the 12-byte header and three records of 16, so the directory breaks off inside
    // the fourth.
    EXPECT_EQ(reader.family_names(std::string_view(*font_bytes).substr(0, 64)), std::nullopt) << "cut short";
    // A collection whose first face is broken is no font.
    const std::string broken_collection("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10garbage that is no sfnt", 39);
    // The header announces one face at offset 16, just where the garbage begins, so the collection
    // itself is well formed and only its face is not.
    EXPECT_EQ(reader.family_names(broken_collection), std::nullopt);
    // A font without a naming table opens, with no names.
    std::string nameless = *font_bytes;
    const std::size_t tables = (std::uint8_t(nameless[4]) << 8) | std::uint8_t(nameless[5]);
    for (std::size_t i = 0; i < tables; ++i) {
        // Only the tag changes. Sizes and offsets stay valid, so the font lacks a naming table but
        // is not damaged otherwise.
        if (nameless.compare(12 + 16 * i, 4, "name") == 0) nameless.replace(12 + 16 * i, 4, "xxxx");
    }
    const auto names = reader.family_names(nameless);
    // Accepts no list as well as an empty one; what matters is that no name is made up.
    EXPECT_FALSE(names && !names->empty());
}

}  // namespace
