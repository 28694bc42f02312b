#include "core/clock.h"

#include "support/env.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

core::SystemTime at(int y, unsigned m, unsigned d, int h, int mi, int s, nanoseconds frac = {}) {
    return time_point_cast<system_clock::duration>(sys_days(year{y} / m / d) + hours(h) + minutes(mi) +
                                                   seconds(s) + frac);
}

TEST(Clock, rfc3339_uses_plus_zero_offset_and_groups_of_three_digits) {
    struct Case { nanoseconds frac; const char* text; };
    const Case cases[] = {
        {nanoseconds(0), "2026-03-07T09:05:01+00:00"},
        {milliseconds(250), "2026-03-07T09:05:01.250+00:00"},
        {microseconds(250001), "2026-03-07T09:05:01.250001+00:00"},
        {nanoseconds(250000001), "2026-03-07T09:05:01.250000001+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::rfc3339_utc(at(2026, 3, 7, 9, 5, 1, c.frac)), c.text);
    }
}

TEST(Clock, parses_what_it_writes_and_other_offsets) {
    const auto when = at(2026, 12, 31, 23, 59, 59, milliseconds(5));
    EXPECT_EQ(*core::parse_rfc3339(core::rfc3339_utc(when)), when);
    EXPECT_EQ(*core::parse_rfc3339("2027-01-01T01:59:59.005+02:00"), when);
    EXPECT_EQ(*core::parse_rfc3339("2026-12-31T23:59:59.005Z"), when);
    for (const char* bad : {"", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-01-01T00:00:00",
                            "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00Zjunk"}) {
        EXPECT_FALSE(core::parse_rfc3339(bad).ok()) << bad;
    }
}

TEST(Clock, file_stamp_has_milliseconds) {
    EXPECT_EQ(core::file_stamp_utc(at(2026, 3, 7, 9, 5, 1, microseconds(7999))), "20260307-090501-007");
}

TEST(Clock, local_date_follows_the_time_zone) {
    hubtest::ScopedEnv env;
    env.set("TZ", "Pacific/Kiritimati");  // UTC+14
    ::tzset();
    EXPECT_EQ(core::local_date(at(2026, 3, 7, 12, 0, 0)), "2026-03-08");
    env.set("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(core::local_date(at(2026, 3, 7, 12, 0, 0)), "2026-03-07");
}

TEST(Clock, unix_millis) {
    EXPECT_EQ(core::unix_millis(at(1970, 1, 1, 0, 0, 1, milliseconds(500))), 1500);
}

}  // namespace
