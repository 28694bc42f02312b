#include "metafile/text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace sheetloom_metafile::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252, bytes 0x80 to 0xFF; 0xFFFD where the page defines nothing.
constexpr std::array<char16_t, 128> kCp1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 0x88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF8
};

// Windows-1251, bytes 0x80 to 0xFF; 0xFFFD where the page defines nothing.
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

// Windows-1250, bytes 0x80 to 0xFF; 0xFFFD where the page defines nothing.
constexpr std::array<char16_t, 128> kCp1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 0x88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};

// LOGFONT character sets.
constexpr std::uint8_t kSymbol = 2;
constexpr std::uint8_t kRussian = 204;
constexpr std::uint8_t kEastEurope = 238;

// The code page glibc's iconv knows each double-byte character set by;
// none for the single-byte sets.
const char* double_byte_page(std::uint8_t charset) {
  switch (charset) {
    case 128: return "CP932";  // SHIFTJIS_CHARSET
    case 129: return "CP949";  // HANGUL_CHARSET
    case 130: return "JOHAB";  // JOHAB_CHARSET
    case 134: return "CP936";  // GB2312_CHARSET
    case 136: return "CP950";  // CHINESEBIG5_CHARSET
    default: return nullptr;
  }
}

// One converter per double-byte page and thread (a converter keeps state
// while it works, so threads cannot share one), opened on first use.
class DoubleByte {
 public:
  DoubleByte(const DoubleByte&) = delete;
  DoubleByte& operator=(const DoubleByte&) = delete;

  static DoubleByte& of(std::uint8_t charset) {
    thread_local std::array<std::optional<DoubleByte>, 5> converters;
    const std::size_t slot = charset == 128 ? 0 : charset == 129 ? 1 : charset == 130 ? 2 : charset == 134 ? 3 : 4;
    if (!converters[slot]) converters[slot].emplace(double_byte_page(charset));
    return *converters[slot];
  }

  explicit DoubleByte(const char* page) : cd_(iconv_open("UTF-32LE", page)) {}
  ~DoubleByte() {
    if (usable()) iconv_close(cd_);
  }

  // The first character of `bytes` (at most two are offered) and how many
  // bytes it took; 0 taken when the page refuses them or leaves them
  // incomplete.
  std::pair<char32_t, std::size_t> next(const std::uint8_t* bytes, std::size_t available) {
    if (!usable()) return {kReplacement, 0};
    char in[2] = {};
    std::memcpy(in, bytes, std::min<std::size_t>(available, 2));
    char* in_at = in;
    std::size_t in_left = std::min<std::size_t>(available, 2);
    unsigned char out[4] = {};
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    // Room for one character only: a second one stops the call with E2BIG.
    iconv(cd_, &in_at, &in_left, &out_at, &out_left);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const auto taken = static_cast<std::size_t>(in_at - in);
    if (taken == 0 || out_left != 0) return {kReplacement, 0};
    const char32_t c = char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 | char32_t{out[3]} << 24;
    return {c, taken};
  }

 private:
  bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  iconv_t cd_;
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

float advance_at(std::span<const float> advances, std::size_t i) { return i < advances.size() ? advances[i] : 0.0f; }

}  // namespace

char32_t code_page_char(int page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  const auto& table = page == 1250 ? kCp1250 : page == 1251 ? kCp1251 : kCp1252;
  return table[byte - 0x80];
}

Decoded decode_bytes(std::span<const std::uint8_t> bytes, std::uint8_t charset, std::span<const float> advances) {
  Decoded out;
  out.text.reserve(bytes.size());
  const bool with_advances = !advances.empty();
  DoubleByte* const pairs = double_byte_page(charset) ? &DoubleByte::of(charset) : nullptr;
  const int page = charset == kRussian ? 1251 : charset == kEastEurope ? 1250 : 1252;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = bytes[i];
    if (pairs) {
      // The page decides whether a character takes one byte or two; a high
      // byte it refuses still holds its pair's place, as one U+FFFD.
      auto [c, taken] = pairs->next(bytes.data() + i, bytes.size() - i);
      if (taken == 0) taken = b > 0x80 && i + 1 < bytes.size() ? 2 : 1;
      append_utf8(out.text, c);
      if (with_advances) {
        out.advances.push_back(advance_at(advances, i) + (taken == 2 ? advance_at(advances, i + 1) : 0.0f));
      }
      i += taken;
      continue;
    }
    append_utf8(out.text, charset == kSymbol ? char32_t{0xF000} + b : code_page_char(page, b));
    if (with_advances) out.advances.push_back(advance_at(advances, i));
    ++i;
  }
  return out;
}

Decoded decode_utf16(std::span<const std::uint16_t> units, std::span<const float> advances) {
  Decoded out;
  out.text.reserve(units.size());
  const bool with_advances = !advances.empty();
  if (with_advances) out.advances.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) {
    const char32_t u = units[i];
    char32_t c = u;
    std::size_t used = 1;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((u - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
        used = 2;
      } else {
        c = kReplacement;  // what follows is decoded on its own
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      c = kReplacement;
    }
    append_utf8(out.text, c);
    if (with_advances) {
      float sum = 0;
      for (std::size_t k = 0; k < used; ++k) sum += advance_at(advances, i + k);
      out.advances.push_back(sum);
    }
    i += used;
  }
  return out;
}

}  // namespace sheetloom_metafile::text
