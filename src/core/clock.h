// Time stamps in the forms the program writes and reads.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

using SystemTime = std::chrono::system_clock::time_point;

// RFC 3339 in UTC with the numeric offset "+00:00" (never "Z"); the fraction
// of a second has as many digits as it needs in groups of three (none, 3, 6
// or 9): 2026-03-07T09:05:01.250+00:00.
std::string rfc3339_utc(SystemTime when);
std::string rfc3339_utc_now();

// Reads an RFC 3339 time stamp ("Z" or a numeric offset, any fraction).
Result<SystemTime> parse_rfc3339(std::string_view text);

// UTC as "%Y%m%d-%H%M%S-%3f" (20260307-090501-250), for file names.
std::string file_stamp_utc(SystemTime when);

// The local calendar date as "%Y-%m-%d".
std::string local_date(SystemTime when);

// Milliseconds since the Unix epoch.
std::int64_t unix_millis(SystemTime when);
std::int64_t unix_millis_now();
// Whole seconds since the Unix epoch now (0 for a clock set before it): the
// stamp in the names of files kept aside.
std::uint64_t unix_seconds_now();

}  // namespace core
