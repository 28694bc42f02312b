// Date and time fields of slides ("datetime", "datetime1" ... "datetime13",
// "datetimeFigureOut"): the field's text for a date, a time and the run's
// language tag. A date that does not exist, a field type this module does
// not know, or an English-only format asked for another language gives
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sheetloom_text::datetime {

struct DateTime {
  std::int32_t year = 1970;
  std::uint32_t month = 1;   // 1..12
  std::uint32_t day = 1;     // 1..31
  std::uint32_t hour = 0;    // 0..23
  std::uint32_t minute = 0;  // 0..59
  std::uint32_t second = 0;  // 0..60: a leap second is allowed

  // The local clock's date and time in the local time zone; always present.
  static std::optional<DateTime> now_local();

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// True for every type that names a date field, known or not ("datetime14").
bool is_date_field(std::string_view type);

// The text of field `type` for `when`, written for language tag `lang`
// ("en-US", "de_DE"; absent or blank reads as "en-us").
std::optional<std::string> field_text(std::string_view type, std::optional<std::string_view> lang,
                                      const DateTime& when);

}  // namespace sheetloom_text::datetime
