/*
 * Turns a date field's type, a moment and a language tag into display text. field_text checks the
 * moment first, because the month and weekday lookups index by its numbers. It then normalizes the
 * language tag, which picks the order of the short date and decides whether the formats built on
 * English conventions are available. The text itself is put together by small helpers that rely on
 * that check. No state is kept between calls, and only now_local reads the clock.
 */
#include "text/datetime.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "fonts/unicode.h"

namespace sheetloom_text::datetime {

namespace {

constexpr std::array<std::string_view, 12> MONTHS = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> WEEKDAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool is_leap(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs a month in 1..12, because month - 1 indexes the table.
std::uint32_t days_in_month(std::int32_t year, std::uint32_t month) {
  static constexpr std::array<std::uint32_t, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// The month test has to come before days_in_month, so that && stops month 0 from wrapping to a
// huge index. The clock parts are unsigned and need only an upper bound.
bool is_valid(const DateTime& t) {
  return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= days_in_month(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 60;
}

// Days since 1 January 1970 in the proleptic Gregorian calendar: eras of
// 400 years repeat exactly, so the count needs no table.
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  // Years are counted from March, which puts a leap day at the very end of its year; January and
  // February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is shifted by 399 to round down: -1 falls
  // in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // With months numbered from March as 0, (153 * n + 2) / 5 is the number of days before month n:
  // 31 for April, 61 for May.
  const std::int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 moves day 0 to the start of 1970: that date is day 135080
  // of era 4, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

// 0 for Sunday; 1 January 1970 was a Thursday.
std::size_t weekday(const DateTime& t) {
  const std::int64_t days = days_from_civil(t.year, t.month, t.day);
  // The remainder of a negative count is negative, so 7 is added and the remainder taken again:
  // for day -5, -1 becomes 6, a Saturday.
  return static_cast<std::size_t>(((days + 4) % 7 + 7) % 7);
}

struct Language {
  std::string tag;      // trimmed, lower-case; "en-us" when absent or blank
  std::string primary;  // the text before the first '-' or '_'
  bool english = false;
};

Language read_language(std::optional<std::string_view> lang) {
  const std::string_view raw = sheetloom_fonts::unicode::ascii_trim(lang.value_or(""));
  Language out;
  out.tag = raw.empty() ? "en-us" : sheetloom_fonts::unicode::ascii_lower(raw);
  // Without a separator the search gives npos, and substr then takes the whole tag.
  out.primary = out.tag.substr(0, out.tag.find_first_of("-_"));
  out.english = out.tag == "en" || out.tag.starts_with("en-");
  return out;
}

std::string two_digits(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u", v);
  return buffer;
}

std::string four_digits(std::int32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", v);
  return buffer;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (const std::string_view option : options) {
    if (value == option) return true;
  }
  return false;
}

std::string short_date(const DateTime& t, const Language& lang) {
  const std::string dd = two_digits(t.day), mm = two_digits(t.month), yyyy = four_digits(t.year);
  const std::string d = std::to_string(t.day), m = std::to_string(t.month);
  const std::string day_first = dd + "/" + mm + "/" + yyyy;
  const std::string iso = yyyy + "-" + mm + "-" + dd;
  // Regions are tested before languages, so "fr-ca" gets the ISO order although "fr" alone puts
  // the day first.
  if (one_of(lang.tag, {"en-gb", "en-au", "en-nz", "en-ie", "en-in"})) return day_first;
  if (one_of(lang.tag, {"en-ca", "fr-ca", "en-za"})) return iso;
  if (lang.primary.size() == 2) {
    const std::string_view p = lang.primary;
    if (one_of(p, {"fr", "es", "it", "pt", "el", "ca", "vi"})) return day_first;
    if (one_of(p, {"de", "ru", "pl", "cs", "sk", "tr", "fi", "nb", "nn", "no", "da", "uk", "ro"})) {
      return dd + "." + mm + "." + yyyy;
    }
    if (p == "nl") return d + "-" + m + "-" + yyyy;
    if (one_of(p, {"ja", "zh"})) return yyyy + "/" + m + "/" + d;
    if (one_of(p, {"ko", "sv", "lt"})) return iso;
  }
  // Unlisted languages and the remaining English tags end here, unpadded: 3/5/2024 for 5 March.
  return m + "/" + d + "/" + yyyy;
}

std::string clock12(const DateTime& t, bool seconds) {
  // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1.
  const std::uint32_t hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  std::string out = std::to_string(hour) + ":" + two_digits(t.minute);
  if (seconds) out += ":" + two_digits(t.second);
  out += t.hour < 12 ? " AM" : " PM";
  return out;
}

std::string clock24(const DateTime& t, bool seconds) {
  std::string out = std::to_string(t.hour) + ":" + two_digits(t.minute);
  if (seconds) out += ":" + two_digits(t.second);
  return out;
}

}  // namespace

std::optional<DateTime> DateTime::now_local() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return DateTime{};
  DateTime t;
  // std::tm counts years from 1900 and months from 0.
  t.year = local.tm_year + 1900;
  t.month = static_cast<std::uint32_t>(local.tm_mon + 1);
  t.day = static_cast<std::uint32_t>(local.tm_mday);
  t.hour = static_cast<std::uint32_t>(local.tm_hour);
  t.minute = static_cast<std::uint32_t>(local.tm_min);
  t.second = static_cast<std::uint32_t>(local.tm_sec);
  return t;
}

bool is_date_field(std::string_view type) { return type.size() >= 8 && type.starts_with("datetime"); }

std::optional<std::string> field_text(std::string_view type, std::optional<std::string_view> lang,
                                      const DateTime& when) {
  // Rejecting an impossible date here keeps the MONTHS index below in range.
  if (!is_valid(when)) return std::nullopt;
  const Language language = read_language(lang);
  const DateTime& t = when;
  const std::string month(MONTHS[t.month - 1]);
  const std::string abbreviation = month.substr(0, 3);
  const std::string day = std::to_string(t.day);
  const std::string year = std::to_string(t.year);
  const std::string yy = two_digits(static_cast<std::uint32_t>(t.year % 100));

  // The short date and the 24-hour clock contain no English words, so they are answered for every
  // language, ahead of the English test.
  if (type == "datetime" || type == "datetime1" || type == "datetimeFigureOut") return short_date(t, language);
  if (type == "datetime10") return clock24(t, false);
  if (type == "datetime11") return clock24(t, true);
  if (!language.english) return std::nullopt;
  if (type == "datetime2") return std::string(WEEKDAYS[weekday(t)]) + ", " + month + " " + day + ", " + year;
  if (type == "datetime3") return day + " " + month + " " + year;
  if (type == "datetime4") return month + " " + day + ", " + year;
  if (type == "datetime5") return day + "-" + abbreviation + "-" + yy;
  if (type == "datetime6") return month + " " + yy;
  if (type == "datetime7") return abbreviation + "-" + yy;
  if (type == "datetime8") return short_date(t, language) + " " + clock12(t, false);
  if (type == "datetime9") return short_date(t, language) + " " + clock12(t, true);
  if (type == "datetime12") return clock12(t, false);
  if (type == "datetime13") return clock12(t, true);
  return std::nullopt;
}

}  // namespace sheetloom_text::datetime
