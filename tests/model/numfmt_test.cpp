#include "model/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "peer_process.h"
#include "support/peers.h"

namespace {

using sheetloom_model::numfmt::fixed;
using sheetloom_model::numfmt::format;
using sheetloom_model::numfmt::Tok;
using sheetloom_model_test::run_peer;

// How npm's ssf 0.11 formats the same row.
enum class Ssf {
  Same,        // the same text
  Differs,     // a deliberate departure; the row's comment says why
  NoLanguage,  // ssf knows no language tags
};

struct Row {
  std::string_view code;
  std::optional<std::string_view> lang;
  double value;
  std::string_view text;
  Ssf ssf = Ssf::Same;
};

constexpr double kThird = 1.0 / 3.0;

// Codes × values with the texts a spreadsheet user expects; ssf is the
// reference wherever it agrees.
const Row kRows[] = {
    // Fixed point, grouping, percent and separators by language.
    {"0.00", {}, 1234.5, "1234.50"},
    {"#,##0.00", "en", 1234.5, "1,234.50"},
    {"#,##0.00", "de", 1234.5, "1.234,50", Ssf::NoLanguage},
    {"#,##0.00", "de-DE", -1234.5, "-1.234,50", Ssf::NoLanguage},
    {"#,##0.00", "fr", 1234.5, "1\u00A0234,50", Ssf::NoLanguage},
    {"#,##0.00", "FR_ca", 1234567.5, "1\u00A0234\u00A0567,50", Ssf::NoLanguage},
    {"#,##0.00", "deu", 1234.5, "1,234.50", Ssf::NoLanguage},  // three letters: the default
    // ssf keeps a space between placeholders as a literal; here it groups.
    {"# ##0", "en", 1234, "1,234", Ssf::Differs},
    {"#,##0", {}, 999, "999"},
    {"#,##0", {}, 1234567890, "1,234,567,890"},
    {"$#,##0.00", {}, -1234.5, "-$1,234.50"},
    {"#,##0;(#,##0)", {}, -1234567, "(1,234,567)"},
    {"0%", {}, 0.256, "26%"},
    {"0.0%", {}, 0.256, "25.6%"},
    {"0.00%", {}, -0.0123, "-1.23%"},
    {"00000", {}, 42, "00042"},
    // ssf drops the integer zeros of a run that has decimals.
    {"000.000", {}, 3.14159, "003.142", Ssf::Differs},
    {"#.## \"kg\"", {}, 12.3, "12.3 kg"},
    {"#", {}, 0, ""},
    {"#.##", {}, 0.5, ".5"},
    {"0.##", {}, 0.5, "0.5"},
    {"0.0#", {}, 1.5, "1.5"},
    {"0.0#", {}, 1.2345, "1.23"},
    // A decimal point without fraction placeholders shows no separator;
    // ssf writes "8.".
    {"0.", {}, 7.6, "8", Ssf::Differs},
    {"0.0?", {}, 1.5, "1.5"},
    // Thousands scaling: every comma after the last placeholder divides by
    // 1,000, with or without a decimal point.
    {"#,##0,", {}, 1234567, "1,235"},
    {"0,,", {}, 1234567, "1"},
    {"0.0,", {}, 1234567, "1234.6"},
    {"0.0,,", {}, 1234567, "1.2"},
    {"#,##0.0,\"K\"", {}, 98765432, "98,765.4K"},
    // Rounding: half away from zero on the shortest decimal form.
    {"0", {}, 2.5, "3"},
    // ssf rounds -2.5 towards +infinity, to "-2".
    {"0", {}, -2.5, "-3", Ssf::Differs},
    {"0", {}, 3.5, "4"},
    {"0", {}, 0.5, "1"},
    {"0.0", {}, 0.25, "0.3"},
    {"0.00", {}, 0.125, "0.13"},
    {"#,##0", {}, 999.5, "1,000"},
    // 1.005 is 1.00499999999999989… in binary: ssf rounds that down, a
    // spreadsheet user (and LibreOffice Calc) sees 1.01.
    {"0.00", {}, 1.005, "1.01", Ssf::Differs},
    // 0.145 as a percent is the tie 14.5 (LibreOffice shows 15%); ssf
    // multiplies in binary and gets 14.499999999999998.
    {"0%", {}, 0.145, "15%", Ssf::Differs},
    // A negative value that rounds to zero keeps its sign; ssf drops it.
    {"0", {}, -0.4, "-0", Ssf::Differs},
    // Sections.
    {"0;(0)", {}, -5, "(5)"},
    {"0;(0)", {}, 5, "5"},
    {"0;-0;\"zero\"", {}, 0, "zero"},
    {"0;-0", {}, 0, "0"},
    {"0.0;-0.0;\"-\";\"text\"", {}, 2, "2.0"},
    {"\"N/A\"", {}, -3, "N/A"},
    // ssf splits the section at the quoted ";" and shows "a".
    {"\"a;b\"0", {}, 1, "a;b1", Ssf::Differs},
    {"0\\;\"x\"", {}, 12, "12;x"},
    {"[Red]0.0", {}, 1, "1.0"},
    {"[Blue]0;[Red]-0", {}, -4, "-4"},
    // Conditions play no part in the choice of section; ssf honours them.
    {"[>100]0;0.0", {}, 5, "5", Ssf::Differs},
    {"[$€-407] #,##0", {}, 5, "€ 5"},
    // A bare locale bracket shows nothing; ssf shows its "$".
    {"[$-409]0.0", {}, 5, "5.0", Ssf::Differs},
    {"[$USD] 0", {}, 5, "USD 5"},
    // ssf keeps the spaces of `_` and the fill of `*`; here both are trimmed.
    {"_(0_)", {}, 5, "5", Ssf::Differs},
    {"* #,##0", {}, 1234, "1,234"},
    {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", {}, -1234, "(1,234)", Ssf::Differs},
    // Scientific and engineering.
    {"0.00E+00", {}, 12345, "1.23E+04"},
    {"0.00E+00", {}, 0.00012, "1.20E-04"},
    {"0.00E+00", {}, -12345, "-1.23E+04"},
    {"0.00E+00", {}, 0, "0.00E+00"},
    {"0.00E+00", {}, 999999, "1.00E+06"},
    {"0.0E+0", {}, 1e100, "1.0E+100"},
    // ssf writes "1.23E4"; LibreOffice keeps the placeholders' zeros.
    {"0.00E-00", {}, 12345, "1.23E04", Ssf::Differs},
    {"0.00E-00", {}, 0.00012, "1.20E-04", Ssf::Differs},
    {"##0.0E+0", {}, 12345, "12.3E+3"},
    // ssf keeps negative exponents out of engineering steps: "1.20E-04".
    {"##0.00E+00", {}, 0.00012, "120.00E-06", Ssf::Differs},
    {"##0.0E+0", {}, 1234567, "1.2E+6"},
    // ssf takes a lower-case "e" for a date code.
    {"0.0e+00", {}, 12345, "1.2e+04", Ssf::Differs},
    // General: ten significant digits, at most ten decimals.
    // ssf keeps nine decimals here.
    {"General", {}, kThird, "0.3333333333", Ssf::Differs},
    {"General", {}, 1234567.891, "1234567.891"},
    {"General", {}, 0.1 + 0.2, "0.3"},
    {"General", {}, -42, "-42"},
    {"General", {}, 0, "0"},
    {"General", {}, 12345678901.25, "12345678901"},
    // ssf writes "1.5E+11" and "1E-10": the short scientific form here keeps
    // five decimals and no "+".
    {"General", {}, 1.5e11, "1.50000E11", Ssf::Differs},
    {"General", {}, 1e-10, "1.00000E-10", Ssf::Differs},
    {"General", {}, 123456789012345, "1.23457E14", Ssf::Differs},
    {"General", "de", 2.5, "2,5", Ssf::NoLanguage},
    {"General", "de", 1.5e11, "1,50000E11", Ssf::NoLanguage},
    {"GENERAL", {}, 7, "7"},
    // ssf gives an empty code no text; here it is General.
    {"", {}, 7, "7", Ssf::Differs},
    // A negative value in its own section gets no sign; ssf adds one to General.
    {"0;General", {}, -7, "7", Ssf::Differs},
    // Dates and times on the 1900 date system.
    {"d/m/yyyy", {}, 45000, "15/3/2023"},
    {"dd/mm/yy", {}, 45000, "15/03/23"},
    {"m/d/yyyy", {}, 45292, "1/1/2024"},
    {"yyyy-mm-dd", {}, 1, "1900-01-01"},
    {"yyyy-mm-dd", {}, 59, "1900-02-28"},
    {"yyyy-mm-dd", {}, 60, "1900-02-29"},
    {"yyyy-mm-dd", {}, 61, "1900-03-01"},
    {"yyyy-mm-dd", {}, 0, "1900-01-00"},
    {"yyyy-mm-dd", {}, 2958465, "9999-12-31"},
    {"ddd dddd", {}, 45000, "Wed Wednesday"},
    {"ddd", {}, 1, "Sun"},
    {"dddd", {}, 61, "Thursday"},
    {"mmm mmmm mmmmm", {}, 45000, "Mar March M"},
    {"mmmm yyyy", {}, 44927, "January 2023"},
    {"mmm-yy", {}, 36892, "Jan-01"},
    {"h:mm", {}, 0.75, "18:00"},
    {"hh:mm:ss", {}, 0.3, "07:12:00"},
    {"h:mm:ss", {}, 45000.123456, "2:57:47"},
    {"h:mm AM/PM", {}, 0.75, "6:00 PM"},
    {"h:mm AM/PM", {}, 0, "12:00 AM"},
    {"hh:mm am/pm", {}, 0.5, "12:00 PM"},
    // "a/p" shows the letter in the case written; ssf writes capitals.
    {"h a/p", {}, 0.25, "6 a", Ssf::Differs},
    {"h A/P", {}, 0.8, "7 P"},
    {"mm:ss", {}, 0.0123, "17:43"},
    {"m:s", {}, 0.0123, "17:43"},
    {"d/m/yyyy h:mm", {}, 45000.5, "15/3/2023 12:00"},
    {"[h]:mm", {}, 1.5, "36:00"},
    {"[h]:mm:ss", {}, 2.25, "54:00:00"},
    {"[mm]:ss", {}, 0.1, "144:00"},
    {"[s]", {}, 0.01, "864"},
    {"[hh]", {}, 0.2, "04"},
    {"yyyy \"Q\"", {}, 45000, "2023 Q"},
    {"dd\\.mm\\.yyyy", {}, 45000, "15.03.2023"},
    {"[$-409]d-mmm-yy", {}, 45000, "15-Mar-23"},
};

TEST(NumberFormat, formats_each_code_and_value_of_the_table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << "code [" << row.code << "] lang " << row.lang.value_or("none") << " value "
                                    << row.value);
    EXPECT_EQ(format(row.code, row.lang, row.value), row.text);
  }
}

TEST(NumberFormat, takes_its_separators_from_the_language_of_the_tag) {
  struct Group {
    std::vector<std::string_view> langs;
    std::string_view text;
  };
  const Group groups[] = {
      {{"ru", "uk", "be", "kk", "fr", "pl", "cs", "sk", "sv", "fi", "nb", "nn", "no", "bg", "lt", "lv", "et", "hu",
        "uz", "hy", "ka", "az", "RU-ru", "sv_SE"},
       "1\u00A0234,5"},
      {{"de", "es", "it", "pt", "nl", "da", "tr", "el", "ro", "id", "sr", "hr", "sl", "vi", "pt-BR", "De_at"},
       "1.234,5"},
      {{"en", "en-US", "ja", "zh-Hans", "", "-de", "d", "deu", "e\u00E9"}, "1,234.5"},
  };
  for (const Group& group : groups) {
    for (std::string_view lang : group.langs) {
      EXPECT_EQ(format("#,##0.0", lang, 1234.5), group.text) << lang;
    }
  }
  EXPECT_EQ(format("#,##0.0", std::nullopt, 1234.5), "1,234.5");
}

TEST(NumberFormat, shows_no_text_for_values_that_are_not_finite) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  for (std::string_view code : {"0.00", "General", "\"N/A\"", "d/m/yyyy", "0.0E+0", ""}) {
    for (double v : {kNaN, kInf, -kInf}) {
      EXPECT_EQ(format(code, "de", v), "") << code << " " << v;
    }
  }
}

TEST(NumberFormat, shows_no_date_outside_the_calendar) {
  const Row rows[] = {
      {"d/m/yyyy", {}, -1, ""},
      {"d/m/yyyy", {}, 2958466, ""},
      {"d/m/yyyy", {}, 1e300, ""},
      {"0;d/m/yyyy", {}, -45000, ""},
      // The last second of the calendar still shows; rounding past it does not.
      {"d/m/yyyy h:mm:ss", {}, 2958465.99999, "31/12/9999 23:59:59"},
      {"d/m/yyyy", {}, 2958465.999999999, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(format(row.code, row.lang, row.value), row.text) << row.code << " " << row.value;
  }
}

// Broken and hostile codes read as far as they go and never fail.
TEST(NumberFormat, reads_unfinished_and_odd_codes_leniently) {
  const Row rows[] = {
      {"0.0\"", {}, 1.25, "1.3"},
      {"\"abc", {}, 1, "abc"},
      {"[Red", {}, 1, ""},
      {"0\\", {}, 4, "4"},
      {"0_", {}, 4, "4"},
      {"0*", {}, 4, "4"},
      {";;;", {}, 4, "4"},
      {";", {}, -4, "4"},
      {"E+0", {}, 4, "E+4"},
      {"0E+", {}, 4, "4E+"},
      {"0E0", {}, 4, "04"},
      {"0.0E+0;0", {}, 4, "4.0E+0"},
      {"0%%", {}, 1e307, "0%%"},
      {"0.00", {}, 1e-300, "0.00"},
      {"€0", {}, 2, "€2"},
      {"\xE2\x82", {}, 2, "\xE2\x82"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(format(row.code, row.lang, row.value), row.text) << row.code << " " << row.value;
  }
  EXPECT_EQ(format("0", {}, 1e20), "100000000000000000000");
  EXPECT_EQ(format(std::string(5000, '0'), {}, 1).size(), 5000u);
}

TEST(NumberFormat, fixed_renders_the_digit_run_between_two_placeholders) {
  const std::vector<Tok> toks = {Tok::Literal{"<"}, Tok::Digit{'#'}, Tok::Comma{}, Tok::Digit{'#'}, Tok::Digit{'#'},
                                 Tok::Digit{'0'},   Tok::Point{},      Tok::Digit{'0'}, Tok::Digit{'#'}, Tok::Percent{}};
  EXPECT_EQ(fixed(toks, 1, 8, ",", ".", 12.3456), "<1,234.56%");
  EXPECT_EQ(fixed(toks, 1, 8, "\u00A0", ",", 0), "<0,0%");
  // Only the part of the list between the two indexes shapes the number.
  EXPECT_EQ(fixed(toks, 5, 5, ",", ".", 1234.4), "<123440%");
  EXPECT_EQ(fixed(toks, 5, 5, ",", ".", std::numeric_limits<double>::infinity()), "<0%");
}

// The table through npm's ssf 0.11: the rows marked Same must print the same
// text there, and each departure must really depart.
TEST(NumberFormat, agrees_with_npm_ssf_except_the_listed_departures) {
  HUB_NEED("node", "ssf");
  std::vector<const Row*> rows;
  char path[] = "/tmp/numfmt_ssf_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream file(path);
    for (const Row& row : kRows) {
      if (row.ssf == Ssf::NoLanguage) continue;
      char value[40];
      std::snprintf(value, sizeof value, "%.17g", row.value);
      file << value << '\t' << row.code << '\n';
      rows.push_back(&row);
    }
  }
  const auto out = run_peer("cd '" NODE_TESTS_DIR "' && node ssf_format.mjs '" + std::string(path) + "'");
  std::remove(path);
  ASSERT_TRUE(out) << "ssf is missing: run scripts/install-deps.sh";
  std::istringstream lines(*out);
  std::string hex;
  std::size_t i = 0;
  for (; i < rows.size() && std::getline(lines, hex); ++i) {
    std::string ssf;
    for (std::size_t at = 0; hex != "-" && at + 1 < hex.size(); at += 2) {
      ssf.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    const Row& row = *rows[i];
    SCOPED_TRACE(testing::Message() << "code [" << row.code << "] value " << row.value << " ssf [" << ssf << "]");
    EXPECT_EQ(format(row.code, row.lang, row.value), row.text);
    if (row.ssf == Ssf::Same) {
      EXPECT_EQ(ssf, row.text);
    } else {
      EXPECT_NE(ssf, row.text) << "ssf now agrees: the row is no longer a departure";
    }
  }
  EXPECT_EQ(i, rows.size()) << "ssf printed fewer lines than rows";
}

}  // namespace
