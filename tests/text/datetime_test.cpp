// Date and time fields: formats by type and language, validation, and the
// English weekday and month names against Python's datetime.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../model/peer_process.h"
#include "text/datetime.h"
#include "support/peers.h"

namespace {

using sheetloom_text::datetime::DateTime;
using sheetloom_text::datetime::field_text;
using sheetloom_text::datetime::is_date_field;

constexpr DateTime FRIDAY_13{2026, 3, 13, 16, 5, 9};
constexpr DateTime JULY_5{2026, 7, 5, 9, 30, 0};

struct FieldCase {
  const char* type;
  std::optional<const char*> lang;
  DateTime when;
  std::optional<const char*> text;
};

TEST(DateFields, TypesAndLanguagesGiveTheirFormats) {
  const FieldCase cases[] = {
      {"datetime", "en-US", FRIDAY_13, "3/13/2026"},
      {"datetime1", "en-US", FRIDAY_13, "3/13/2026"},
      {"datetimeFigureOut", "en-US", FRIDAY_13, "3/13/2026"},
      {"datetime2", "en-US", FRIDAY_13, "Friday, March 13, 2026"},
      {"datetime3", "en-US", FRIDAY_13, "13 March 2026"},
      {"datetime4", "en-US", FRIDAY_13, "March 13, 2026"},
      {"datetime5", "en-US", FRIDAY_13, "13-Mar-26"},
      {"datetime6", "en-US", FRIDAY_13, "March 26"},
      {"datetime7", "en-US", FRIDAY_13, "Mar-26"},
      {"datetime8", "en-US", FRIDAY_13, "3/13/2026 4:05 PM"},
      {"datetime9", "en-US", FRIDAY_13, "3/13/2026 4:05:09 PM"},
      {"datetime10", "en-US", FRIDAY_13, "16:05"},
      {"datetime11", "en-US", FRIDAY_13, "16:05:09"},
      {"datetime12", "en-US", FRIDAY_13, "4:05 PM"},
      {"datetime13", "en-US", FRIDAY_13, "4:05:09 PM"},
      // Short dates by language.
      {"datetime1", "en-GB", JULY_5, "05/07/2026"},
      {"datetime1", "de-DE", JULY_5, "05.07.2026"},
      {"datetime1", "ja-JP", JULY_5, "2026/7/5"},
      {"datetime1", "sv-SE", JULY_5, "2026-07-05"},
      {"datetime1", std::nullopt, JULY_5, "7/5/2026"},
      {"datetime1", "   ", JULY_5, "7/5/2026"},
      {"datetime1", "en-CA", JULY_5, "2026-07-05"},
      {"datetime1", "fr-CA", JULY_5, "2026-07-05"},
      {"datetime1", "fr-FR", JULY_5, "05/07/2026"},
      {"datetime1", "pt_BR", JULY_5, "05/07/2026"},
      {"datetime1", "nl-NL", JULY_5, "5-7-2026"},
      {"datetime1", "zh-Hans-CN", JULY_5, "2026/7/5"},
      {"datetime1", "ko", JULY_5, "2026-07-05"},
      {"datetime1", "nb-NO", JULY_5, "05.07.2026"},
      {"datetime1", "en-NZ", JULY_5, "05/07/2026"},
      {"datetime1", "en-PH", JULY_5, "7/5/2026"},
      {"datetime1", "haw-US", JULY_5, "7/5/2026"},  // only two-letter primary subtags have their own order
      {"datetime9", "en-GB", JULY_5, "05/07/2026 9:30:00 AM"},
      // English-only formats.
      {"datetime8", "fr-FR", FRIDAY_13, std::nullopt},
      {"datetime2", "de", FRIDAY_13, std::nullopt},
      {"datetime10", "fr-FR", FRIDAY_13, "16:05"},
      {"datetime2", "  EN-us ", FRIDAY_13, "Friday, March 13, 2026"},
      {"datetime2", "en", FRIDAY_13, "Friday, March 13, 2026"},
      {"datetime2", "eng", FRIDAY_13, std::nullopt},
      // The 12-hour clock.
      {"datetime12", "en-US", DateTime{2026, 1, 1, 0, 7, 0}, "12:07 AM"},
      {"datetime12", "en-US", DateTime{2026, 1, 1, 12, 0, 0}, "12:00 PM"},
      {"datetime13", "en-US", DateTime{2026, 1, 1, 23, 59, 60}, "11:59:60 PM"},
      {"datetime6", "en-US", DateTime{2005, 11, 2, 0, 0, 0}, "November 05"},
      {"datetime5", "en-US", DateTime{1, 1, 1, 0, 0, 0}, "1-Jan-01"},
      {"datetime1", "en-US", DateTime{1, 1, 1, 0, 0, 0}, "1/1/0001"},
      // Unknown types.
      {"datetime14", "en-US", FRIDAY_13, std::nullopt},
      {"datetimefigureout", "en-US", FRIDAY_13, std::nullopt},
      {"slidenum", "en-US", FRIDAY_13, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto lang = c.lang ? std::optional<std::string_view>(*c.lang) : std::nullopt;
    const auto text = field_text(c.type, lang, c.when);
    const auto expected = c.text ? std::optional<std::string>(*c.text) : std::nullopt;
    EXPECT_EQ(text, expected) << c.type << " " << c.lang.value_or("(none)");
  }
}

TEST(DateFields, DatesAndTimesThatDoNotExistGiveNothing) {
  const DateTime invalid[] = {
      {2100, 2, 29, 0, 0, 0}, {2026, 2, 29, 0, 0, 0}, {2026, 4, 31, 0, 0, 0}, {2026, 13, 1, 0, 0, 0},
      {2026, 0, 1, 0, 0, 0},  {2026, 1, 0, 0, 0, 0},  {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0},
      {-5, 1, 1, 0, 0, 0},    {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0}, {2026, 1, 1, 0, 0, 61},
  };
  for (const auto& when : invalid) {
    EXPECT_EQ(field_text("datetime10", "en-US", when), std::nullopt) << when.year << "-" << when.month << "-" << when.day;
  }
  EXPECT_EQ(field_text("datetime2", "en-US", {2000, 2, 29, 0, 0, 0}), "Tuesday, February 29, 2000");
  EXPECT_EQ(field_text("datetime2", "en-US", {1600, 2, 29, 0, 0, 0}), "Tuesday, February 29, 1600");
  EXPECT_EQ(field_text("datetime3", "en-US", {9999, 12, 31, 23, 59, 59}), "31 December 9999");
}

TEST(DateFields, DateFieldsAreNamedByPrefix) {
  EXPECT_TRUE(is_date_field("datetime"));
  EXPECT_TRUE(is_date_field("datetime14"));
  EXPECT_TRUE(is_date_field("datetimeFigureOut"));
  EXPECT_FALSE(is_date_field("datetim"));
  EXPECT_FALSE(is_date_field("Datetime1"));
  EXPECT_FALSE(is_date_field("slidenum"));
}

TEST(DateFields, NowIsAValidLocalTime) {
  const auto now = DateTime::now_local();
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(field_text("datetime11", std::nullopt, *now).has_value());
}

// Every 997th day from 1 January 1 to 31 December 9999 (3,664 dates, all
// weekdays and months many times over), named by Python's datetime.
TEST(DateFields, NamesEqualPythonsOnThousandsOfDates) {
  HUB_NEED("python3");
  const std::string script =
      "import datetime\n"
      "d = datetime.date(1, 1, 1)\n"
      "while True:\n"
      "    print(d.year, d.month, d.day, d.strftime('%A %B %b'))\n"
      "    try:\n"
      "        d += datetime.timedelta(days=997)\n"
      "    except OverflowError:\n"
      "        break\n";
  const auto out = sheetloom_model_test::run_peer("LC_ALL=C python3 -c \"" + script + "\"");
  ASSERT_TRUE(out) << "python3 failed";
  std::istringstream lines(*out);
  int count = 0;
  DateTime when;
  std::string weekday, month, abbreviation;
  while (lines >> when.year >> when.month >> when.day >> weekday >> month >> abbreviation) {
    const std::string d = std::to_string(when.day), y = std::to_string(when.year);
    char yy[8];
    std::snprintf(yy, sizeof yy, "%02d", when.year % 100);
    const std::pair<const char*, std::string> expected[] = {
        {"datetime2", weekday + ", " + month + " " + d + ", " + y},
        {"datetime3", d + " " + month + " " + y},
        {"datetime4", month + " " + d + ", " + y},
        {"datetime5", d + "-" + abbreviation + "-" + yy},
        {"datetime6", month + " " + yy},
        {"datetime7", abbreviation + "-" + yy},
    };
    for (const auto& [type, text] : expected) ASSERT_EQ(field_text(type, "en-US", when), text) << type;
    ++count;
  }
  EXPECT_GT(count, 3600);
}

}  // namespace
