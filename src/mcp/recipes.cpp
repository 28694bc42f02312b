#include "mcp/recipes.h"

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <utility>

namespace mcp::recipes {
extern const std::string_view kRecipesJson;

namespace {

constexpr std::string_view kGuideUri = "plotwright://guide/recipes";

constexpr std::string_view kGuideIntroduction =
    "# Analysis recipes\n"
    "\n"
    "Check this list before building a chart from scratch. A recipe is a finished, consulting-grade exhibit for one "
    "business question: chart type, label scheme, highlights, callouts and number formats are decided, and colors "
    "follow the organization's brand.\n"
    "\n"
    "1. Pick the recipe whose use-when matches the question (or call `get_recipe { query }`).\n"
    "2. `get_recipe { id }` gives the data shape, headline guidance and a worked example.\n"
    "3. `create_chart { recipe, title, subtitle, footnote, categories, series }` builds it. Without data it renders "
    "the example. Styling sections you add (annotations, axes, …) apply on top. `insert_chart` in "
    "`update_presentation` takes the same `chart: { recipe, … }`.\n"
    "4. Write the title as the finding (\"Churn peaked at 3.4% in August\"), not the topic (\"Churn\").\n"
    "\n"
    "No recipe fits? Build with `create_chart` as usual.\n";

// Category keys in guide order, with their section headings.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCategories{{
    {"finance", "Finance"},
    {"customers", "Customers"},
    {"market", "Market and strategy"},
    {"operations", "Operations and people"},
}};

constexpr std::array<std::string_view, 9> kStopWords{"the", "and", "for", "per", "our", "with", "over", "show", "chart"};

constexpr std::string_view kPropertyDescription =
    "Build a ready-made analysis exhibit (bridge, cohort, churn, segmentation, market map, …) instead of styling from "
    "scratch: type, labels, highlights, callouts and the organization's brand colors come from the recipe. Pass your "
    "categories/series (shape: get_recipe), plus title/subtitle/footnote; omit data to get the worked example. Any "
    "styling section you add is applied on top. Find one with get_recipe { query } or plotwright://guide/recipes.";

// A field of a record (or of any object) as text; empty when it is missing or
// not a string, so that a damaged record still describes without failing.
std::string_view text_of(const core::Json* object, std::string_view key) {
    const core::Json* value = core::json_member(object, key);
    if (!value || !value->is_string()) return {};
    return value->get_ref<const std::string&>();
}

std::string_view text_of(const core::Json& object, std::string_view key) { return text_of(&object, key); }

// The string entries of a list field, in order; other entries are skipped.
std::vector<std::string_view> texts_of(const core::Json* object, std::string_view key) {
    std::vector<std::string_view> out;
    const core::Json* list = core::json_member(object, key);
    if (!list || !list->is_array()) return out;
    for (const core::Json& entry : *list) {
        if (entry.is_string()) out.push_back(entry.get_ref<const std::string&>());
    }
    return out;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool joins_ascii_token(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '&';
}

// Letters and numbers of any script hold a token together, as does "&" (so
// that "p&l" and "r&d" stay whole).
bool joins_token(UChar32 c) {
    return c == '&' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

void end_token(std::string& run, std::vector<std::string>& out) {
    if (run.empty()) return;
    out.emplace_back(canonical(run));
    run.clear();
}

// Most texts are ASCII (every recipe is), where lower-casing and the letter
// classes are the ASCII ones; ICU handles everything else.
std::vector<std::string> ascii_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string run;
    for (char c : text) {
        if (!joins_ascii_token(c)) {
            end_token(run, out);
            continue;
        }
        run += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    end_token(run, out);
    return out;
}

std::vector<std::string> unicode_tokens(std::string_view text) {
    // ICU counts in 32-bit lengths; no argument comes near, and a cut through
    // a character only turns it into U+FFFD.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
    lowered.toLower(icu::Locale::getRoot());
    std::vector<std::string> out;
    std::string run;
    for (int32_t i = 0; i < lowered.length();) {
        const UChar32 c = lowered.char32At(i);
        i += U16_LENGTH(c);
        if (joins_token(c) && !U_IS_SURROGATE(c)) {
            core::append_utf8(run, static_cast<char32_t>(c));
        } else {
            end_token(run, out);
        }
    }
    end_token(run, out);
    return out;
}

bool is_word(std::string_view token) {
    return token.size() > 2 && std::find(kStopWords.begin(), kStopWords.end(), token) == kStopWords.end();
}

bool contains_tokens(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
    return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The byte length of the text without its last UTF-8 character.
std::size_t without_last_character(std::string_view word) {
    std::size_t end = word.size();
    if (end == 0) return 0;
    --end;
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
    return end;
}

// A query, read once for all the records it is scored against.
struct Query {
    std::vector<std::string> tokens;
    std::vector<std::string> words;
};

Query read_query(std::string_view text) {
    Query query{.tokens = tokens(text), .words = {}};
    std::copy_if(query.tokens.begin(), query.tokens.end(), std::back_inserter(query.words), is_word);
    return query;
}

// A word of the query counts once wherever it occurs in the record. Short
// words must match whole; longer ones match any record word that starts like
// them, so that "margins" finds "margin" and "marginal".
bool finds_word(const std::vector<std::string>& sorted_record_words, std::string_view word) {
    const std::string_view stem = word.size() <= 4 ? word : word.substr(0, without_last_character(word));
    auto it = std::lower_bound(sorted_record_words.begin(), sorted_record_words.end(), stem,
                               [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    if (it == sorted_record_words.end()) return false;
    return word.size() <= 4 ? *it == word : std::string_view(*it).starts_with(stem);
}

// What a record offers a query, read from its texts. The catalog's own
// records are read once (a query then only compares); any other record is
// read when it is scored.
struct RecordTerms {
    std::vector<std::string> id_tokens;
    std::vector<std::string> name_tokens;
    std::vector<std::vector<std::string>> keyword_tokens;
    std::vector<std::string> sorted_words;
};

RecordTerms terms_of(const core::Json& record) {
    const std::string id_text = core::replace_all(text_of(record, "id"), "-", " ");
    const std::string_view name = text_of(record, "name");
    RecordTerms terms{.id_tokens = tokens(id_text), .name_tokens = tokens(name), .keyword_tokens = {},
                      .sorted_words = words(fmt::format("{} {} {} {}", id_text, name, text_of(record, "summary"),
                                                        text_of(record, "useWhen")))};
    for (std::string_view keyword : texts_of(&record, "keywords")) {
        std::vector<std::string>& keyword_tokens = terms.keyword_tokens.emplace_back(tokens(keyword));
        std::copy_if(keyword_tokens.begin(), keyword_tokens.end(), std::back_inserter(terms.sorted_words), is_word);
    }
    std::sort(terms.sorted_words.begin(), terms.sorted_words.end());
    return terms;
}

const std::vector<RecordTerms>& index_terms() {
    static const std::vector<RecordTerms> terms = [] {
        std::vector<RecordTerms> out;
        for (const core::Json& record : index()) out.push_back(terms_of(record));
        return out;
    }();
    return terms;
}

std::uint32_t score_terms(const RecordTerms& terms, const Query& query) {
    const bool names_it = contains_tokens(query.tokens, terms.id_tokens) || contains_tokens(query.tokens, terms.name_tokens);
    std::uint32_t total = names_it ? 6 : 0;
    for (const std::vector<std::string>& keyword : terms.keyword_tokens) {
        if (contains_tokens(query.tokens, keyword)) total += 2 * static_cast<std::uint32_t>(keyword.size()) + 2;
    }
    for (const std::string& word : query.words) {
        if (finds_word(terms.sorted_words, word)) ++total;
    }
    return total;
}

std::string joined_ids() {
    std::string out;
    for (const core::Json& record : index()) {
        if (!out.empty()) out += ", ";
        out += text_of(record, "id");
    }
    return out;
}

core::Result<std::string> recipe_by_id(std::string_view sent) {
    const std::string wanted = core::ascii_lower(core::trim_unicode_whitespace(sent));
    for (const core::Json& record : index()) {
        if (text_of(record, "id") == wanted) return describe(record);
    }
    return core::fail("No recipe \"{}\". Recipes: {}.", sent, joined_ids());
}

std::string recipes_for_query(std::string_view query_text) {
    const Query query = read_query(query_text);
    std::vector<std::pair<const core::Json*, std::uint32_t>> ranked;
    const core::Json& records = index();
    const std::vector<RecordTerms>& terms = index_terms();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const std::uint32_t points = score_terms(terms[i], query); points > 0) ranked.emplace_back(&records[i], points);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.empty()) {
        return fmt::format("No recipe matches \"{}\". Build it with create_chart from scratch, or browse {}.",
                           query_text, kGuideUri);
    }
    std::string reply = describe(*ranked.front().first);
    if (ranked.size() > 1) reply += "\nalso_consider:";
    const std::size_t alternatives = std::min<std::size_t>(ranked.size(), 5);
    for (std::size_t i = 1; i < alternatives; ++i) {
        const core::Json& record = *ranked[i].first;
        reply += fmt::format("\n  - {} ({}): {}", text_of(record, "id"), text_of(record, "type"),
                             text_of(record, "useWhen"));
    }
    return reply;
}

// A non-negative integer field; decimals, negatives and other kinds of value
// do not count as a limit.
std::optional<std::uint64_t> limit_field(const core::Json& data, std::string_view field) {
    const core::Json* value = core::json_member(&data, field);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::nullopt;
}

std::string build_guide() {
    std::string out(kGuideIntroduction);
    for (const auto& [key, heading] : kCategories) {
        out += fmt::format("\n## {}\n\n", heading);
        for (const core::Json& record : index()) {
            if (text_of(record, "category") != key) continue;
            out += fmt::format("- **{}** ({}) — {} Use when: {}\n", text_of(record, "id"), text_of(record, "type"),
                               text_of(record, "summary"), text_of(record, "useWhen"));
        }
    }
    return out;
}

}  // namespace

const core::Json& index() {
    static const core::Json records = [] {
        auto parsed = core::parse_json(kRecipesJson);
        if (!parsed || !parsed->is_array()) {
            // The file is part of the program and a test reads it, so this
            // is a broken build, not something a user can cause or mend.
            core::log_line("recipes", "recipes.json is valid JSON: {}",
                           parsed ? "the document is not an array" : parsed.error());
            std::abort();
        }
        // nlohmann::json holds object members in byte order of their keys; the
        // round trip through it leaves every record's keys in that order.
        return core::Json(nlohmann::json(*parsed));
    }();
    return records;
}

const std::string& guide() {
    static const std::string text = build_guide();
    return text;
}

core::Json property() {
    core::Json ids = core::Json::array();
    for (const core::Json& record : index()) ids.push_back(text_of(record, "id"));
    return {{"type", "string"}, {"enum", std::move(ids)}, {"description", kPropertyDescription}};
}

core::Result<std::string> get_recipe(const core::Json& arguments) {
    const core::Json* id = core::json_member(&arguments, "id");
    if (id && id->is_string() && !core::trim_unicode_whitespace(id->get_ref<const std::string&>()).empty()) {
        return recipe_by_id(id->get_ref<const std::string&>());
    }
    const std::string_view query = core::trim_unicode_whitespace(text_of(&arguments, "query"));
    if (!query.empty()) return recipes_for_query(query);
    return core::fail("get_recipe needs id or query.");
}

std::string describe(const core::Json& record) {
    const std::string_view id = text_of(record, "id");
    const core::Json* data = core::json_member(&record, "data");
    const core::Json no_data;
    const core::Json& shape = data ? *data : no_data;

    std::string out = fmt::format("recipe: {} — {} ({}, type {})", id, text_of(record, "name"),
                                  text_of(record, "category"), text_of(record, "type"));
    out += fmt::format("\nsummary: {}\nuse_when: {}", text_of(record, "summary"), text_of(record, "useWhen"));
    const core::Json* not_for = core::json_member(&record, "notFor");
    if (not_for && not_for->is_string()) out += fmt::format("\nnot_for: {}", not_for->get_ref<const std::string&>());
    out += fmt::format("\ndata:\n  categories: {}", text_of(data, "categories"));
    const std::vector<std::string_view> series = texts_of(data, "series");
    for (std::size_t i = 0; i < series.size(); ++i) out += fmt::format("\n  series[{}]: {}", i, series[i]);
    out += fmt::format("\n  limits: categories: {}; series: {}", limits(shape, "minCategories", "maxCategories"),
                       limits(shape, "minSeries", "maxSeries"));
    out += "\nguidance:";
    for (std::string_view line : texts_of(&record, "guidance")) out += fmt::format("\n  - {}", line);
    const core::Json* example = core::json_member(&record, "example");
    out += fmt::format("\nexample (create_chart {{ recipe: \"{}\" }} without data renders this): {}", id,
                       core::to_sorted_json(example ? *example : core::Json()));
    out += fmt::format(
        "\ncall: create_chart {{ recipe: \"{}\", title, subtitle, footnote, categories, series }}. Write a title that "
        "states the finding, as in the example. Annotations, axes and other sections are optional extras on top.",
        id);
    return out;
}

std::uint32_t score(const core::Json& record, std::string_view query) {
    return score_terms(terms_of(record), read_query(query));
}

std::vector<std::string> tokens(std::string_view text) {
    return is_ascii(text) ? ascii_tokens(text) : unicode_tokens(text);
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out = tokens(text);
    std::erase_if(out, [](const std::string& token) { return !is_word(token); });
    return out;
}

bool contains_phrase(const std::vector<std::string>& tokens_of_text, std::string_view phrase) {
    return contains_tokens(tokens_of_text, tokens(phrase));
}

std::string_view canonical(std::string_view token) {
    if (token == "walk" || token == "walks" || token == "bridges") return "bridge";
    return token;
}

std::string limits(const core::Json& data, std::string_view minimum_field, std::string_view maximum_field) {
    const std::optional<std::uint64_t> minimum = limit_field(data, minimum_field);
    const std::optional<std::uint64_t> maximum = limit_field(data, maximum_field);
    if (minimum && maximum) {
        return *minimum == *maximum ? fmt::format("exactly {}", *minimum) : fmt::format("{}-{}", *minimum, *maximum);
    }
    if (maximum) return fmt::format("at most {}", *maximum);
    if (minimum) return fmt::format("at least {}", *minimum);
    return "any number";
}

core::Json example_arguments(const core::Json& record) {
    core::Json arguments = {{"type", text_of(record, "type")}, {"recipe", text_of(record, "id")}};
    const core::Json* example = core::json_member(&record, "example");
    for (std::string_view key : {"title", "subtitle", "footnote", "categories", "series"}) {
        if (const core::Json* value = core::json_member(example, key)) arguments[std::string(key)] = *value;
    }
    return arguments;
}

}  // namespace mcp::recipes
