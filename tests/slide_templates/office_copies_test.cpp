// What new Office and PowerPoint files take without a dialog: the
// date in suggested names, the extension a typed name gets, and the dialog
// filters of each kind. The dialogs themselves are played through the
// dispatcher in the commands' tests.
#include "slide_templates/office_copies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/clock.h"

namespace {

namespace fs = std::filesystem;
using slide_templates::OfficeKind;

// A local wall-clock time, as the user's calendar shows it.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

class DateStamp : public testing::Test {
   protected:
    ~DateStamp() override { slide_templates::set_date_clock_for_testing({}); }
};

TEST_F(DateStamp, is_the_local_calendar_date_with_padded_month_and_day) {
    const struct {
        int year, month, day, hour, minute;
        const char* expected;
    } cases[] = {
        {2026, 3, 9, 12, 0, "2026-03-09"},
        // The first and last minute of a local day keep that day, whatever
        // the offset from UTC.
        {2026, 12, 31, 23, 59, "2026-12-31"},
        {2027, 1, 1, 0, 0, "2027-01-01"},
        {2026, 10, 25, 0, 30, "2026-10-25"},
    };
    for (const auto& c : cases) {
        const auto when = local_time(c.year, c.month, c.day, c.hour, c.minute);
        slide_templates::set_date_clock_for_testing([when] { return when; });
        EXPECT_EQ(slide_templates::date_stamp(), c.expected) << c.expected;
    }
}

TEST_F(DateStamp, follows_the_system_clock_when_none_is_set) {
    const auto long_ago = local_time(1999, 5, 1, 12, 0);
    slide_templates::set_date_clock_for_testing([long_ago] { return long_ago; });
    ASSERT_EQ(slide_templates::date_stamp(), "1999-05-01");
    slide_templates::set_date_clock_for_testing({});
    const auto before = core::local_date(std::chrono::system_clock::now());
    const std::string stamp = slide_templates::date_stamp();
    const auto after = core::local_date(std::chrono::system_clock::now());
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
}

TEST(TypedNames, get_the_kinds_extension_only_when_they_have_none) {
    const struct {
        const char* typed;
        const char* extension;
        const char* kept;
    } cases[] = {
        {"/home/u/Budget", "xlsx", "/home/u/Budget.xlsx"},
        {"/home/u/Plan", "docx", "/home/u/Plan.docx"},
        {"/home/u/Plan.DOCX", "docx", "/home/u/Plan.DOCX"},
        {"/home/u/Review.key", "pptx", "/home/u/Review.key"},
        {"/home/u/notes.txt", "docx", "/home/u/notes.txt"},
        // Whatever follows the last dot counts as an extension.
        {"/home/u/Q3 v1.2 final", "xlsx", "/home/u/Q3 v1.2 final"},
        // A name that only starts with a dot has no extension.
        {"/home/u/.budget", "xlsx", "/home/u/.budget.xlsx"},
        {"/home/u.d/Budget", "xlsx", "/home/u.d/Budget.xlsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slide_templates::with_default_extension(fs::path(c.typed), c.extension), fs::path(c.kept)) << c.typed;
    }
}

TEST(Filters, name_each_kind_as_its_dialog_shows_it) {
    EXPECT_EQ(slide_templates::office_filter_name(OfficeKind::excel), "Excel workbook");
    EXPECT_EQ(slide_templates::office_filter_name(OfficeKind::word), "Word document");
}

}  // namespace
