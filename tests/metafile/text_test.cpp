// Metafile text to UTF-8: code pages by character set, symbol fonts,
// double-byte pairs, UTF-16 with unpaired surrogates, and advances folded
// per character; the code-page tables and the double-byte sets against
// glibc's iconv.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "metafile/text.h"
#include "support/peers.h"

namespace text_test {

namespace text = sheetloom_metafile::text;

// One decode_bytes call with its expected result. want_advances holds one entry for each decoded
// character rather than each byte, and it is empty when the call passes no advances or no bytes.
struct BytesCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::uint8_t charset;
  std::vector<float> advances;
  std::string want;
  std::vector<float> want_advances;
};

// Bytes and advances are consumed together. For 0x41, 0x88 0x9F, 0x42 with advances 1, 2, 3, 4 the
// middle pair becomes one character of advance 2 + 3 = 5, giving 1, 5, 4. A refused pair uses up
// both bytes as well: 0x82 0x20 yields a single U+FFFD of advance 1 + 2 = 3. Entries missing from
// a short list count as 0.
TEST(DecodeBytes, CharacterSetsChooseTheirCodePage) {
  const BytesCase cases[] = {
      {"euro in Western", {0x80}, 0, {}, "\u20AC", {}},
      {"euro in Eastern European", {0x80}, 238, {}, "\u20AC", {}},
      {"Cyrillic Dje", {0x80}, 204, {}, "\u0402", {}},
      {"undefined in 1252", {0x81}, 0, {}, "\uFFFD", {}},
      {"undefined in 1251", {0x98}, 204, {}, "\uFFFD", {}},
      {"Eastern European s caron", {0x9A}, 238, {}, "\u0161", {}},
      {"default set reads as Western", {0xE9}, 1, {}, "\u00E9", {}},
      {"Greek set falls back to Western", {0xE9}, 161, {}, "\u00E9", {}},
      {"ASCII under every set", {'H', 'i', 0x00}, 204, {}, std::string("Hi\0", 3), {}},
      {"symbol font private use", {0x41, 0x00, 0xFF}, 2, {}, "\uF041\uF000\uF0FF", {}},
      {"advances per byte", {'a', 'b'}, 0, {3, 4}, "ab", {3, 4}},
      {"short advance list", {'a', 'b', 'c'}, 0, {3}, "abc", {3, 0, 0}},
      {"Shift-JIS pair sums its advances", {0x82, 0xA0}, 128, {5, 6}, "\u3042", {11}},
      {"pair then ASCII", {0x41, 0x88, 0x9F, 0x42}, 134, {1, 2, 3, 4}, "A\u57B7B", {1, 5, 4}},
      {"half-width katakana is one byte", {0xB1, 0x41}, 128, {1, 2}, "\uFF71A", {1, 2}},
      {"refused pair is one replacement", {0x82, 0x20, 0x41}, 128, {1, 2, 3}, "\uFFFDA", {3, 3}},
      {"final lead byte alone", {0x41, 0xE9}, 129, {1, 2}, "A\uFFFD", {1, 2}},
      {"pair with missing advances", {0xB0, 0xA1, 0x41}, 129, {7}, "\uAC00A", {7, 0}},
      {"empty", {}, 0, {1}, "", {}},
  };
  for (const auto& c : cases) {
    auto got = text::decode_bytes(c.bytes, c.charset, c.advances);
    EXPECT_EQ(got.text, c.want) << c.what;
    EXPECT_EQ(got.advances, c.want_advances) << c.what;
  }
}

struct Utf16Case {
  const char* what;
  std::vector<std::uint16_t> units;
  std::vector<float> advances;
  std::string want;
  std::vector<float> want_advances;
};

// A high unit pairs only with a low unit right after it: 0xD83D 0xDE00 is 0x10000 + 0x3D * 0x400 +
// 0x200 = U+1F600, with advance 2 + 3 = 5. In high, high, low the first unit alone is replaced,
// and the second must still be free to pair.
TEST(DecodeUtf16, SurrogatesPairOrBecomeReplacements) {
  const Utf16Case cases[] = {
      {"plain", {0x48, 0x20AC}, {}, "H\u20AC", {}},
      {"pair", {0xD83D, 0xDE00}, {2, 3}, "\U0001F600", {5}},
      {"lone high before a letter", {0xD800, 0x0041}, {1, 2}, "\uFFFDA", {1, 2}},
      {"high before high before low", {0xD800, 0xD83D, 0xDE00}, {}, "\uFFFD\U0001F600", {}},
      {"lone low", {0xDC00, 0x42}, {}, "\uFFFDB", {}},
      {"high at the end", {0x41, 0xDBFF}, {1}, "A\uFFFD", {1, 0}},
      {"pair past the advances", {0xDBFF, 0xDFFF}, {4}, "\U0010FFFF", {4}},
      {"nul", {0}, {}, std::string("\0", 1), {}},
  };
  for (const auto& c : cases) {
    auto got = text::decode_utf16(c.units, c.advances);
    EXPECT_EQ(got.text, c.want) << c.what;
    EXPECT_EQ(got.advances, c.want_advances) << c.what;
  }
}

// The character glibc's iconv gives one byte of `page`, or U+FFFD when it
// refuses the byte.
char32_t iconv_char(const char* page, std::uint8_t byte) {
  iconv_t cd = iconv_open("UTF-32LE", page);
  // A page that cannot be opened gives 0, which stays distinct from the U+FFFD of a refused byte.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  // Room for two UTF-32 units, so a conversion that writes more than one is seen in the remaining
  // count instead of failing for lack of space.
  unsigned char out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  std::size_t il = 1, ol = sizeof out;
  std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Exactly four bytes written means one character; a conversion that succeeds with no output or
  // with two units also counts as a refusal.
  if (r == static_cast<std::size_t>(-1) || ol != sizeof out - 4) return 0xFFFD;
  // The bytes are joined lowest first to match UTF-32LE, which makes the result independent of the
  // host's byte order.
  return char32_t{out[0]} | (char32_t{out[1]} << 8) | (char32_t{out[2]} << 16) | (char32_t{out[3]} << 24);
}

TEST(CodePages, EveryHighByteMatchesIconv) {
  const std::pair<int, const char*> pages[] = {{1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}};
  for (auto [page, name] : pages) {
    // The probe stops the test at a page that iconv does not know, before 128 comparisons against
    // the 0 of iconv_char.
    iconv_t probe = iconv_open("UTF-32LE", name);
    ASSERT_NE(probe, reinterpret_cast<iconv_t>(-1)) << name;
    iconv_close(probe);
    int undefined = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t want = iconv_char(name, static_cast<std::uint8_t>(b));
      EXPECT_EQ(static_cast<std::uint32_t>(text::code_page_char(page, static_cast<std::uint8_t>(b))),
                static_cast<std::uint32_t>(want))
          << name << " byte 0x" << std::hex << b;
      undefined += want == 0xFFFD;
    }
    // Each page leaves at least one byte undefined, so the refusal path ran.
    EXPECT_GT(undefined, 0) << name;
  }
  // The decoder routes the character sets to those pages.
  const std::uint8_t all[] = {0xC0, 0xE0, 0xF0};
  // The same three bytes go through three character sets, so a set routed to the wrong page shows
  // up as different letters.
  EXPECT_EQ(text::decode_bytes(all, 204, {}).text, "\u0410\u0430\u0440");
  EXPECT_EQ(text::decode_bytes(all, 238, {}).text, "\u0154\u0155\u0111");
  EXPECT_EQ(text::decode_bytes(all, 0, {}).text, "\u00C0\u00E0\u00F0");
}

// What the `iconv` program makes of `bytes` in `page`, as UTF-8.
std::string iconv_program(const char* page, const std::vector<std::uint8_t>& bytes) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's input.
  const auto file = std::filesystem::temp_directory_path() / ("metafile-dbcs-" + std::to_string(::getpid()));
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before the program below reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  std::string out;
  // If the pipe cannot be opened the result stays empty, which the caller sees as a mismatch with
  // its expected text.
  if (FILE* pipe = ::popen(("iconv -f " + std::string(page) + " -t UTF-8 '" + file.string() + "'").c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return out;
}

TEST(DecodeBytes, DoubleByteSetsDecodeAsIconvDoes) {
  HUB_NEED("iconv");
  const struct {
    std::uint8_t charset;
    const char* page;
    std::vector<std::uint8_t> bytes;
    std::string want;
  } cases[] = {
      {128, "CP932", {0x95, 0xAA}, "\u5206"},
      {129, "CP949", {0xC7, 0xD1}, "\uD55C"},
      {130, "JOHAB", {0xD0, 0x65}, "\uD55C"},
      {134, "CP936", {0xB7, 0xD6}, "\u5206"},
      {136, "CP950", {0xA4, 0xC0}, "\u5206"},
      {128, "CP932", {'x', 0x82, 0xA0, 0xB1, 'y'}, "x\u3042\uFF71y"},
      {134, "CP936", {0x80, 0x41}, "\u20ACA"},
      {136, "CP950", {0xA1, 0x40, 0x20}, "\u3000 "},
      // Johab gives the backslash's place to the won sign.
      {130, "JOHAB", {0x5C}, "\u20A9"},
  };
  // The peer's output is first held against the literal, so an iconv whose table differs is told
  // apart from a decoder that is wrong.
  for (const auto& c : cases) {
    const std::string peer = iconv_program(c.page, c.bytes);
    EXPECT_EQ(peer, c.want) << c.page;
    EXPECT_EQ(text::decode_bytes(c.bytes, c.charset, {}).text, peer) << c.page;
  }
}

}  // namespace text_test
