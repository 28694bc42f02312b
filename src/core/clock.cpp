/*
 * Turns system clock time points into text or counts, and reads RFC 3339 text back. The UTC
 * writers share to_civil_utc, which splits a time point into a date and a time of day; local_date
 * goes through the C library's time zone instead. Parsing moves one position through the text by
 * way of read_digits and expect, checks the ranges of date and time once all the text is consumed,
 * and only then does the arithmetic.
 */
#include "core/clock.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

namespace core {
namespace {

using namespace std::chrono;

struct Civil {
    year_month_day date;
    hh_mm_ss<nanoseconds> time;
};

Civil to_civil_utc(SystemTime when) {
    const auto nanos = time_point_cast<nanoseconds>(when);
    // floor rounds towards the past where a plain cast would round towards zero, so a time before
    // 1970 keeps a time of day that is not negative: one second before the epoch gives 1969-12-31
    // 23:59:59.
    const auto day = floor<days>(nanos);
    return Civil{year_month_day(day), hh_mm_ss<nanoseconds>(nanos - day)};
}

// Expects 0 to 999'999'999 and picks the shortest group that loses nothing: 1'500'000 is no whole
// number of milliseconds, so it becomes ".001500".
std::string fraction_digits(std::int64_t nanos) {
    if (nanos == 0) return "";
    if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

// Reads exactly count digits; on failure neither pos nor out changes.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char wanted) {
    if (pos >= text.size() || text[pos] != wanted) return false;
    ++pos;
    return true;
}

}  // namespace

std::string rfc3339_utc(SystemTime when) {
    const Civil c = to_civil_utc(when);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(c.date.year()),
                       static_cast<unsigned>(c.date.month()), static_cast<unsigned>(c.date.day()),
                       c.time.hours().count(), c.time.minutes().count(), c.time.seconds().count(),
                       fraction_digits(c.time.subseconds().count()));
}

std::string rfc3339_utc_now() { return rfc3339_utc(system_clock::now()); }

Result<SystemTime> parse_rfc3339(std::string_view text) {
    const auto bad = [&] { return fail("not an RFC 3339 time stamp: {}", text); };
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !read_digits(text, pos, 2, d)) {
        return bad();
    }
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return bad();
    ++pos;
    if (!read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !read_digits(text, pos, 2, s)) {
        return bad();
    }
    std::int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the ninth are consumed but dropped, which cuts the fraction to
            // nanoseconds and keeps nanos from overflowing.
            if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return bad();
        // Scales a short fraction up: ".25" leaves 25 after two digits, and seven more factors of
        // ten make 250'000'000.
        for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
    }
    int offset_minutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!read_digits(text, pos, 2, oh) || !expect(text, pos, ':') || !read_digits(text, pos, 2, om) ||
            oh > 23 || om > 59) {
            return bad();
        }
        offset_minutes = sign * (oh * 60 + om);
    } else {
        return bad();
    }
    if (pos != text.size()) return bad();
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // A second of 60 passes as a leap second and the sum below carries it over, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return bad();
    const auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(nanos);
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 10:00 at +02:00 is
    // 08:00 UTC.
    return time_point_cast<system_clock::duration>(local - minutes(offset_minutes));
}

std::string file_stamp_utc(SystemTime when) {
    const Civil c = to_civil_utc(when);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", static_cast<int>(c.date.year()),
                       static_cast<unsigned>(c.date.month()), static_cast<unsigned>(c.date.day()),
                       c.time.hours().count(), c.time.minutes().count(), c.time.seconds().count(),
                       duration_cast<milliseconds>(c.time.subseconds()).count());
}

std::string local_date(SystemTime when) {
    const std::time_t t = system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::int64_t unix_millis(SystemTime when) {
    return duration_cast<milliseconds>(when.time_since_epoch()).count();
}

std::int64_t unix_millis_now() { return unix_millis(system_clock::now()); }

std::uint64_t unix_seconds_now() {
    const auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // Cast as it is, a negative count would wrap to a huge unsigned number.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace core
