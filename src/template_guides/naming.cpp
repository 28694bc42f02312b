/*
 * Turns a guide's naming pattern into the name of a new copy, and a template into JSON.
 * edition_name drives the naming: it looks the template up on the blocking pool, loads its guide,
 * takes the pattern out and passes it to expand_naming with local_today. A step that finds nothing
 * or fails ends in an empty result, not in an error.
 */
#include "template_guides/naming.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <utility>

#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "runtime/runtime.h"

namespace template_guides {

namespace {

namespace chr = std::chrono;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// ASCII letters and digits, '_', and every other Unicode letter or number.
bool is_name_char(char32_t c) {
    if (c == '_') return true;
    // The macro turns the character's general category into a single bit, so one AND tests the
    // letter and number categories together.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_name(std::string_view text) {
    // Steps by decoded character, not by byte, so a name may hold letters outside ASCII. A length
    // of 0 has to end the scan, since pos would otherwise stay where it is.
    for (std::size_t pos = 0; pos < text.size();) {
        const core::Utf8Char c = core::decode_utf8(text, pos);
        if (c.length == 0 || !is_name_char(c.value)) return false;
        pos += c.length;
    }
    return !text.empty();
}

// ISO 8601: the week that holds the date's Thursday, counted in that
// Thursday's year (so 1 January 2027 is in week 53 of 2026).
unsigned iso_week(chr::year_month_day date) {
    const chr::sys_days day(date);
    const unsigned weekday = chr::weekday(day).iso_encoding();  // Monday 1 .. Sunday 7
    // The step runs from +3 for Monday to -3 for Sunday. 1 January 2027 is a Friday (5), so 4 - 5
    // goes back one day to 31 December 2026. That is 364 days after 1 January 2026, and 364 / 7 +
    // 1 gives 53.
    const chr::sys_days thursday = day + chr::days(4 - static_cast<int>(weekday));
    const chr::year_month_day of_thursday(thursday);
    const chr::sys_days first = of_thursday.year() / chr::January / 1;
    return static_cast<unsigned>((thursday - first).count() / 7 + 1);
}

// Expects the name already in lower case and a month from 1 to 12, which indexes the month table.
// No value means the name is unknown, and the caller then keeps the placeholder.
std::optional<std::string> replacement(std::string_view name, chr::year_month_day date) {
    const int year = static_cast<int>(date.year());
    const unsigned month = static_cast<unsigned>(date.month());
    const std::string_view month_name = kMonthNames[month - 1];
    // Integer division groups the months by three: March gives 2 / 3 + 1 = 1, April 3 / 3 + 1 = 2.
    if (name == "q") return fmt::format("Q{}", (month - 1) / 3 + 1);
    // A C++ remainder takes the sign of the year, so 100 is added and the remainder taken again to
    // stay within 0 to 99; 2027 gives 27.
    if (name == "yy") return fmt::format("{:02}", ((year % 100) + 100) % 100);
    if (name == "yyyy") return fmt::format("{}", year);
    if (name == "mm") return fmt::format("{:02}", month);
    if (name == "dd") return fmt::format("{:02}", static_cast<unsigned>(date.day()));
    if (name == "week") return fmt::format("{:02}", iso_week(date));
    if (name == "mon") return std::string(month_name.substr(0, 3));
    if (name == "month") return std::string(month_name);
    return std::nullopt;
}

core::Json space_of(const Template& found) {
    if (!found.shared.space) return nullptr;
    const auto& space = *found.shared.space;
    return core::Json{{"id", space.id}, {"name", space.name}, {"type", space.type}};
}

runtime::Task<std::optional<Template>> by_exact_id(std::string id) {
    auto listing = [id = std::move(id)]() -> std::optional<Template> {
        // The listing is a temporary owned by this loop, so the matching entry can be moved out of
        // it. Names are not compared here, unlike in find.
        for (Template& entry : templates()) {
            if (entry.id == id) return std::move(entry);
        }
        return std::nullopt;
    };
    co_return co_await runtime::run_blocking(std::move(listing));
}

}  // namespace

core::Json describe(const Template& found) {
    core::Json description = core::Json::object();
    description["can_edit"] = found.shared.can_edit;
    description["file_id"] = found.file_id;
    description["guide_version"] = found.shared.guide_version;
    description["id"] = found.id;
    description["kind"] = std::string(found.kind);
    description["name"] = found.name;
    description["space"] = space_of(found);
    description["url"] = found.url;
    return description;
}

// Copies plain text up to each brace, then decides what the brace means. On 9 March 2027 "Deck
// {Month} {yy}" becomes "Deck March 27".
std::string expand_naming(std::string_view pattern, chr::year_month_day date) {
    std::string out;
    std::size_t pos = 0;
    // After a placeholder that ends the pattern, pos equals the size; the search then finds no
    // brace, an empty tail is added and the loop ends.
    while (pos <= pattern.size()) {
        const std::size_t open = pattern.find('{', pos);
        if (open == std::string_view::npos) {
            out.append(pattern.substr(pos));
            break;
        }
        out.append(pattern.substr(pos, open - pos));
        const std::size_t close = pattern.find('}', open + 1);
        const std::string_view name =
            close == std::string_view::npos ? std::string_view() : pattern.substr(open + 1, close - open - 1);
        // No closing brace, an empty name or one that is not a name: the
        // brace is plain text and the scan goes on right after it.
        if (!is_name(name)) {
            // Going on one character later lets an inner placeholder still count: in "{{yy}" the
            // first name read is "{yy", which is refused, and the second pass fills "{yy}", giving
            // "{27" for 2027.
            out.push_back('{');
            pos = open + 1;
            continue;
        }
        if (auto filled = replacement(core::lower_unicode(name), date)) {
            out.append(*filled);
        } else {
            // Copied from the pattern, not from the lower-cased name, so "{Client}" keeps its
            // capital.
            out.append(pattern.substr(open, close - open + 1));
        }
        pos = close + 1;
    }
    return std::string(core::trim_unicode_whitespace(out));
}

chr::year_month_day local_today() {
    // "%Y-%m-%d" of the local clock.
    const std::string text = core::local_date(chr::system_clock::now());
    // from_chars leaves its target unchanged when it finds no number, so a part that cannot be
    // read keeps its default here. Each later part is tried only after the one before it was read,
    // skipping the separator with ptr + 1.
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto read = std::from_chars(begin, end, year);
    if (read.ec == std::errc() && read.ptr < end) read = std::from_chars(read.ptr + 1, end, month);
    if (read.ec == std::errc() && read.ptr < end) std::from_chars(read.ptr + 1, end, day);
    return chr::year(year) / chr::month(month) / chr::day(day);
}

runtime::Task<std::optional<std::string>> edition_name(std::shared_ptr<sharing::Sharing> app,
                                                       std::string template_id) {
    auto finding = by_exact_id(std::move(template_id));
    std::optional<Template> found = co_await std::move(finding);
    if (!found) co_return std::nullopt;
    auto loading = load(std::move(app), std::move(*found), false);
    auto guide = co_await std::move(loading);
    if (!guide.ok()) co_return std::nullopt;
    const core::Json* naming = core::json_member(core::json_member(&*guide, "guide"), "naming");
    if (!naming || !naming->is_string()) co_return std::nullopt;
    // The pattern is a view into the guide's own string; guide stays in this coroutine until
    // expand_naming has built its result.
    const std::string_view pattern = core::trim_unicode_whitespace(naming->get_ref<const std::string&>());
    if (pattern.empty()) co_return std::nullopt;
    co_return expand_naming(pattern, local_today());
}

}  // namespace template_guides
