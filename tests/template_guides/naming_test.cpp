// Descriptions of templates, naming patterns against GNU date as the peer,
// and the edition names the Google heads ask for.
#include "template_guides/naming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "gslides_head/create.h"
#include "guide_world.h"
#include "slide_templates/hooks.h"
#include "template_guides/guide_commands.h"
#include "template_guides/hooks.h"

namespace guides_test {
namespace {

namespace tg = template_guides;
namespace chr = std::chrono;

// What the command prints for the lines of `input` (one `date -f` run).
std::vector<std::string> run_date(const std::vector<std::string>& input, const std::string& format) {
    // All lines go through a single process, which keeps thousands of dates quick. LC_ALL=C gives
    // English month names and TZ=UTC fixes the zone. A line that date cannot read yields no output
    // line, which would shift the rest, so callers compare the sizes before pairing results with
    // inputs.
    hubtest::TempDir dir;
    std::string lines;
    for (const auto& line : input) lines += line + "\n";
    hubtest::write_file(dir / "dates", lines);
    const std::string command = "LC_ALL=C TZ=UTC date -f '" + (dir / "dates").string() + "' +'" + format + "'";
    std::vector<std::string> out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) {
            std::string line(buffer);
            // fgets keeps the newline, which would spoil an exact comparison.
            if (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        pclose(pipe);
    }
    return out;
}

// Builds the date without checking it; the tests pass only real ones.
constexpr chr::year_month_day day(int y, unsigned m, unsigned d) { return chr::year(y) / chr::month(m) / chr::day(d); }

TEST(Naming, every_day_of_2020_to_2030_matches_gnu_date) {
    std::vector<chr::year_month_day> days;
    std::vector<std::string> texts;
    // Steps through a count of days, so month lengths and leap days come from the calendar
    // conversion. The range holds 4018 days, with 2020, 2024 and 2028 as leap years.
    for (chr::sys_days d = chr::sys_days(day(2020, 1, 1)); d <= chr::sys_days(day(2030, 12, 31)); d += chr::days(1)) {
        const chr::year_month_day ymd(d);
        days.push_back(ymd);
        texts.push_back(fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())));
    }
    // %V is the ISO week, which near New Year can belong to the neighbouring year.
    const auto expected = run_date(texts, "%Y %y %m %d %V %b %B");
    ASSERT_EQ(expected.size(), days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        // In "2020 20 01 ..." the month takes positions 8 and 9, after the four-digit year, the
        // two-digit year and two spaces.
        const int month = std::stoi(expected[i].substr(8, 2));
        // The quarter is worked out here instead of being asked of date: November gives (11 - 1) /
        // 3 + 1 = 4.
        const std::string quarter = fmt::format(" Q{}", (month - 1) / 3 + 1);
        ASSERT_EQ(tg::expand_naming("{yyyy} {yy} {mm} {dd} {week} {mon} {month} {q}", days[i]), expected[i] + quarter)
            << texts[i];
    }
}

// Known names match in any case, unknown ones stay as written, and the result is trimmed. {week}
// is the ISO week while {yyyy} is the calendar year, so 1 January 2027, in week 53 of 2026, gives
// "2027-W53". For the year -5, {yy} is the remainder counted upwards, 95.
TEST(Naming, placeholders_names_and_plain_braces) {
    const auto march5 = day(2026, 3, 5);
    const struct {
        const char* pattern;
        chr::year_month_day date;
        const char* expected;
    } cases[] = {
        {"Board deck {Month} {YYYY}", march5, "Board deck March 2026"},
        {"{yyyy}-W{week}", day(2027, 1, 1), "2027-W53"},
        {"{q} review", day(2026, 11, 20), "Q4 review"},
        {"{mon}", day(2026, 5, 1), "May"},
        {"{client} {yyyy}", march5, "{client} 2026"},
        {"{Client}", march5, "{Client}"},
        {"{}", march5, "{}"},
        {"{yyyy", march5, "{yyyy"},
        {"{a b}", march5, "{a b}"},
        {"  {dd}.{mm}.  ", march5, "05.03."},
        {"{{yyyy}}", march5, "{2026}"},
        {"{a-b {dd}", march5, "{a-b 05"},
        {"}{mm}{", march5, "}03{"},
        {"{wee\u212A} {Été}", march5, "10 {Été}"},  // Kelvin sign lower-cases to k
        {"{jour_1} {٣}", march5, "{jour_1} {٣}"},    // other letters and numbers are names
        {"{yy}", day(2000, 1, 1), "00"},
        {"{yyyy} {yy}", day(-5, 6, 1), "-5 95"},
        {"no placeholders", march5, "no placeholders"},
    };
    for (const auto& c : cases) EXPECT_EQ(tg::expand_naming(c.pattern, c.date), c.expected) << c.pattern;
}

// Times become whole seconds since 1970, with the offset applied and fractions rounded down: half
// a second before the epoch is -1, not 0. The 2038 stamp is 2147483648, one more than a signed
// 32-bit number holds.
TEST(Naming, created_at_times_match_gnu_date) {
    const std::vector<std::string> stamps = {
        "2026-03-05T09:30:00Z",          "2026-03-05T09:30:00.999Z",      "2026-03-05T09:30:00+05:30",
        "2026-03-05T09:30:00.5-08:00",   "1969-12-31T23:59:59.5Z",        "2024-02-29T23:59:59.123456789+14:00",
        "2000-01-01T00:00:00-00:00",     "2038-01-19T03:14:08Z",
    };
    const auto expected = run_date(stamps, "%s");
    ASSERT_EQ(expected.size(), stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_EQ(tg::made_at_of(Json(stamps[i])), std::stoll(expected[i])) << stamps[i];
    }
    // Anything that is not a full timestamp gives 0, including a bare date and values that are not
    // text.
    for (const Json& unusable : {Json("yesterday"), Json(""), Json(17), Json(nullptr), Json("2026-03-05")}) {
        EXPECT_EQ(tg::made_at_of(unusable), 0) << unusable.dump();
    }
}

// Compares the whole dump, so an added, missing or renamed member fails the test. The share's own
// version is not among the members, and a template without a space still has "space", as null.
TEST(Naming, describe_gives_exactly_the_template_members) {
    tg::Template local{"s1", "Review", "deck-1", "https://docs.google.com/presentation/d/deck-1/edit", {}, "slides"};
    local.shared.can_edit = false;
    local.shared.guide_version = 7;
    EXPECT_EQ(tg::describe(local).dump(),
              R"({"can_edit":false,"file_id":"deck-1","guide_version":7,"id":"s1","kind":"slides","name":"Review",)"
              R"("space":null,"url":"https://docs.google.com/presentation/d/deck-1/edit"})");
    tg::Template shared{"p1", "Deck", "p1", "", shared_in("organization", "o1", "Acme", 2), "pptx"};
    EXPECT_EQ(tg::describe(shared).dump(),
              R"({"can_edit":true,"file_id":"p1","guide_version":2,"id":"p1","kind":"pptx","name":"Deck",)"
              R"("space":{"id":"o1","name":"Acme","type":"organization"},"url":""})");
}

// The one template is shared at guide_version 1 and starts without a cached guide, so the first
// name asked for has to fetch it.
class EditionNames : public GuideWorld {
   protected:
    EditionNames() {
        st::File file;
        file.google_slides = {slides("s1", "Review", shared_in("project", "p1", "Design", 1))};
        put_store(file);
    }
    // The value unwraps the result of the call; the optional inside it tells whether there is a
    // name.
    std::optional<std::string> name_of(const std::string& id) { return runtime.block_on(tg::edition_name(app, id)).value(); }
};

TEST_F(EditionNames, the_naming_pattern_expanded_with_the_local_date) {
    google.set_template_guide("s1", Json::parse(R"({"version": 1, "guide": {"naming": "  Review {yyyy}-{mm}  "}})"));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The pattern's outer
    // spaces must be gone from the name.
    EXPECT_EQ(name_of("s1"), fmt::format("Review {:04}-{:02}", local.tm_year + 1900, local.tm_mon + 1));
    // The cache is current now: the next name costs no request.
    EXPECT_EQ(name_of("s1"), fmt::format("Review {:04}-{:02}", local.tm_year + 1900, local.tm_mon + 1));
    EXPECT_EQ(guide_requests("s1"), 1u);
}

TEST_F(EditionNames, no_usable_pattern_or_template_gives_no_name) {
    for (const char* guide : {R"({"version": 1, "guide": {"naming": "   "}})", R"({"version": 1, "guide": {}})",
                              R"({"version": 1, "guide": {"naming": 2026}})", R"({"version": 1})"}) {
        // Every guide in the list is at version 1, so a copy cached in one round would be served
        // as current in the next and hide the new guide. Removing a file that does not exist is no
        // error, which covers the first round.
        std::filesystem::remove(cache_file("s1"));
        google.set_template_guide("s1", Json::parse(guide));
        EXPECT_FALSE(name_of("s1")) << guide;
    }
    google.set_template_guide("s1", Json::parse(R"({"version": 1, "guide": {"naming": "{yyyy}"}})"));
    // The lookup by name in find would accept "Review"; edition_name goes by id alone.
    EXPECT_FALSE(name_of("Review"));  // a name is not an id
    EXPECT_FALSE(name_of("nope"));
}

TEST_F(EditionNames, the_google_heads_name_copies_through_the_installed_guides) {
    // The services come from st::install, and tg::install adds edition_name to them. Taking the
    // guides away again, further down, leaves the services in place without that member.
    st::install(*app);
    tg::install(app);
    google.set_template_guide("s1", Json::parse(R"({"version": 1, "guide": {"naming": "Weekly {yyyy}"}})"));
    const auto services = gslides_head::template_services();
    ASSERT_TRUE(services && services->edition_name);
    const auto named = runtime.block_on(services->edition_name("s1"));
    ASSERT_TRUE(named.ok()) << named.error();
    ASSERT_TRUE(named->has_value());
    // Checks only the century, so the test does not depend on the year it runs in.
    EXPECT_TRUE((*named)->starts_with("Weekly 20")) << **named;
    // A copy with a title keeps it; without one it takes the edition name.
    const gslides_head::SavedTemplate saved{"s1", "Review", "deck-s1", "project", "p1", "Design", 1.0};
    // The title is trimmed before use.
    EXPECT_EQ(runtime.block_on(gslides_head::copy_name(services, saved, " Mine ")).value(), "Mine");
    EXPECT_EQ(runtime.block_on(gslides_head::copy_name(services, saved, std::nullopt)).value(), **named);
    tg::uninstall(*app);
    EXPECT_FALSE(gslides_head::template_services()->edition_name);
    // An empty title counts as none. With no edition name to be had either, the copy takes the
    // template's own name.
    EXPECT_EQ(runtime.block_on(gslides_head::copy_name(gslides_head::template_services(), saved, "")).value(), "Review");
    // The services are reached without an app, so they are shared by the whole process and would
    // otherwise stay installed for later tests.
    st::uninstall();
}

}  // namespace
}  // namespace guides_test
