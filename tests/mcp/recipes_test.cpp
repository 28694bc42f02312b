// The recipe catalog, its guide, get_recipe and the chart type guide, as an
// agent reads them.
#include "core/json.h"
#include "mcp/arg_schema.h"
#include "mcp/catalog.h"
#include "mcp/chart_types.h"
#include "mcp/recipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

namespace recipes = mcp::recipes;

const core::Json& record_of(std::string_view id) {
    for (const core::Json& record : recipes::index()) {
        if (record["id"] == id) return record;
    }
    ADD_FAILURE() << "no recipe " << id;
    static const core::Json none = core::Json::object();
    return none;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator = "\n") {
    std::string out;
    for (const std::string& line : lines) {
        if (&line != &lines.front()) out += separator;
        out += line;
    }
    return out;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        out.emplace_back(text.substr(start, end - start));
    }
    out.emplace_back(text.substr(start));
    return out;
}

// What each record must keep, whatever its texts say: id, name, category,
// chart type, the wording of its data limits and whether it names a sibling.
struct CatalogRow {
    const char* id;
    const char* name;
    const char* category;
    const char* type;
    const char* categories;
    const char* series;
    bool not_for;
};

const CatalogRow kCatalog[] = {
    {"pl-bridge", "P&L bridge", "finance", "waterfall", "at least 3", "at most 1", true},
    {"revenue-bridge", "Revenue bridge (price, volume, mix)", "finance", "waterfall", "at least 3", "at most 1", true},
    {"pl-cascade", "P&L cascade", "finance", "waterfall", "at least 3", "at most 1", true},
    {"cash-flow-bridge", "Cash flow bridge", "finance", "waterfall", "at least 3", "at most 1", false},
    {"budget-variance", "Budget variance bridge", "finance", "waterfall", "at least 3", "at most 1", true},
    {"headcount-bridge", "Headcount bridge", "finance", "waterfall", "at least 3", "at most 1", false},
    {"actual-vs-budget", "Actual vs budget", "finance", "clusteredBar", "at least 1", "2-3", true},
    {"actual-vs-plan-trend", "Actual vs plan over time", "finance", "line", "at least 3", "2-3", false},
    {"cost-breakdown", "Cost breakdown", "finance", "donut", "2-8", "at most 1", true},
    {"opex-by-function", "Opex by function over time", "finance", "stackedBar", "at least 2", "at least 1", false},
    {"margin-trend", "Revenue and margin trend", "finance", "combo", "at least 2", "exactly 2", false},
    {"ltv-cac", "LTV to CAC by channel", "finance", "clusteredBar", "at least 2", "at most 1", false},
    {"cohort-retention", "Cohort retention curves", "customers", "line", "at least 3", "at least 1", true},
    {"cohort-revenue-layers", "Cohort revenue layer cake", "customers", "stackedArea", "at least 2", "at least 2", true},
    {"churn-analysis", "Churn analysis", "customers", "combo", "at least 3", "exactly 2", true},
    {"arr-bridge", "ARR bridge", "customers", "waterfall", "at least 3", "at most 1", false},
    {"net-revenue-retention", "Net revenue retention", "customers", "line", "at least 2", "1-2", false},
    {"customer-segmentation", "Customer segmentation", "customers", "mekko", "at least 2", "at least 2", true},
    {"segment-profitability", "Segment growth and profitability", "customers", "bubble", "at least 2", "exactly 3", true},
    {"customer-concentration", "Customer concentration (Pareto)", "customers", "combo", "at least 3", "exactly 2", false},
    {"funnel-conversion", "Funnel conversion", "customers", "clusteredBar", "at least 2", "at most 1", false},
    {"nps-breakdown", "NPS breakdown", "customers", "stackedBar100", "at least 1", "exactly 3", false},
    {"churn-reasons", "Churn reasons", "customers", "clusteredBar", "at least 2", "at most 1", false},
    {"cac-payback", "CAC payback by channel", "customers", "clusteredBar", "at least 2", "at most 1", false},
    {"market-share-trend", "Market share over time", "market", "stackedBar100", "at least 2", "at least 2", true},
    {"market-map", "Market map", "market", "barMekko", "at least 2", "exactly 2", false},
    {"market-sizing", "Market sizing (TAM, SAM, SOM)", "market", "clusteredBar", "at least 2", "at most 1", false},
    {"revenue-mix", "Revenue mix by product", "market", "stackedBar", "at least 2", "at least 2", true},
    {"market-growth", "Market growth by region", "market", "stackedBar", "at least 2", "at least 1", false},
    {"competitive-landscape", "Competitive landscape", "market", "mekko", "at least 2", "at least 2", false},
    {"competitor-positioning", "Competitor positioning", "market", "scatter", "at least 2", "exactly 2", false},
    {"growth-share-matrix", "Growth-share matrix", "market", "bubble", "at least 2", "exactly 3", true},
    {"price-benchmark", "Price benchmark", "market", "clusteredBar", "at least 1", "2-4", false},
    {"regional-split", "Revenue by region", "market", "pie", "2-7", "at most 1", true},
    {"scenario-comparison", "Scenario comparison", "market", "clusteredBar", "at least 1", "2-4", false},
    {"kpi-vs-target", "KPI vs target", "operations", "line", "at least 3", "exactly 2", false},
    {"capacity-vs-demand", "Capacity vs demand", "operations", "combo", "at least 2", "exactly 2", false},
    {"headcount-by-function", "Headcount by function", "operations", "stackedBar", "at least 2", "at least 1", false},
    {"attrition-by-team", "Attrition by team", "operations", "clusteredBar", "at least 2", "at most 1", false},
    {"sla-performance", "SLA performance", "operations", "line", "at least 3", "1-2", false},
    {"unit-cost-trend", "Unit cost vs volume", "operations", "combo", "at least 2", "exactly 2", false},
    {"workforce-mix", "Workforce mix", "operations", "stackedArea100", "at least 3", "at least 2", true},
    {"delivery-performance", "Delivery performance", "operations", "stackedBar100", "at least 1", "2-4", false},
    {"time-to-hire", "Time to hire by role", "operations", "clusteredBar", "at least 2", "at most 1", false},
};

std::string all_ids() {
    std::vector<std::string> ids;
    for (const CatalogRow& row : kCatalog) ids.emplace_back(row.id);
    return joined(ids, ", ");
}

bool is_lower_case(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

TEST(RecipeCatalog, holds_the_fixed_columns_of_every_record_in_order) {
    const core::Json& index = recipes::index();
    ASSERT_EQ(index.size(), std::size(kCatalog));
    for (std::size_t i = 0; i < index.size(); ++i) {
        const core::Json& record = index[i];
        const CatalogRow& row = kCatalog[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(record["id"], row.id);
        EXPECT_EQ(record["name"], row.name);
        EXPECT_EQ(record["category"], row.category);
        EXPECT_EQ(record["type"], row.type);
        EXPECT_EQ(recipes::limits(record["data"], "minCategories", "maxCategories"), row.categories);
        EXPECT_EQ(recipes::limits(record["data"], "minSeries", "maxSeries"), row.series);
        EXPECT_EQ(record.contains("notFor"), row.not_for);
        EXPECT_TRUE(record["data"]["minCategories"].is_number_unsigned()) << "every record states minCategories";
    }
}

TEST(RecipeCatalog, texts_stay_within_their_counts_and_name_real_siblings) {
    std::set<std::string> ids;
    for (const CatalogRow& row : kCatalog) ids.insert(row.id);
    for (const core::Json& record : recipes::index()) {
        SCOPED_TRACE(record["id"].get<std::string>());
        for (const char* field : {"summary", "useWhen"}) {
            const std::string text = record[field];
            EXPECT_TRUE(!text.empty() && text.back() == '.') << field << ": one sentence";
        }
        const core::Json& keywords = record["keywords"];
        EXPECT_GE(keywords.size(), 5u);
        EXPECT_LE(keywords.size(), 13u);
        for (const core::Json& keyword : keywords) EXPECT_TRUE(is_lower_case(keyword)) << keyword;
        EXPECT_EQ(std::set<core::Json>(keywords.begin(), keywords.end()).size(), keywords.size()) << "a keyword twice";
        EXPECT_GE(record["guidance"].size(), 1u);
        EXPECT_LE(record["guidance"].size(), 3u);
        EXPECT_TRUE(record["data"]["categories"].is_string());
        EXPECT_GE(record["data"]["series"].size(), 1u);
        EXPECT_LE(record["data"]["series"].size(), 3u);
        if (record.contains("notFor")) {
            // The sentence points to the recipe for the near miss by its id.
            const std::string not_for = record["notFor"];
            EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
                return id != record["id"] && not_for.find(id) != std::string::npos;
            })) << not_for;
        }
    }
}

TEST(RecipeCatalog, keeps_record_keys_in_byte_order) {
    for (const core::Json& record : recipes::index()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : record.items()) keys.push_back(key);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << joined(keys, ", ");
        EXPECT_EQ(keys.front(), "category");
    }
}

// Every worked example is a data set create_chart can draw with the record's
// type, within the record's own limits.
TEST(RecipeCatalog, every_example_fits_its_limits_and_its_chart_type) {
    const std::set<std::string> chart_types = {"clusteredBar", "stackedBar", "stackedBar100", "line", "stackedArea",
                                               "stackedArea100", "pie", "donut", "scatter", "bubble", "waterfall",
                                               "mekko", "barMekko", "combo"};
    for (const core::Json& record : recipes::index()) {
        const std::string type = record["type"];
        SCOPED_TRACE(record["id"].get<std::string>() + " (" + type + ")");
        EXPECT_TRUE(chart_types.contains(type));
        const core::Json& data = record["data"];
        const core::Json& example = record["example"];
        for (const char* field : {"title", "subtitle", "footnote"}) {
            EXPECT_TRUE(example[field].is_string() && !example[field].get<std::string>().empty()) << field;
        }
        const core::Json& categories = example["categories"];
        const core::Json& series = example["series"];
        ASSERT_TRUE(categories.is_array() && series.is_array());
        const std::size_t n = categories.size();
        const std::size_t m = series.size();
        EXPECT_TRUE(n >= 3 && n <= 13) << n << " categories";
        EXPECT_TRUE(m >= 1 && m <= 6) << m << " series";
        EXPECT_GE(n, data["minCategories"].get<std::size_t>());
        EXPECT_LE(n, data.value("maxCategories", n));
        EXPECT_GE(m, data.value("minSeries", std::size_t{0}));
        EXPECT_LE(m, data.value("maxSeries", m));
        for (const core::Json& category : categories) EXPECT_TRUE(category.is_string());

        bool all_positive = true;
        for (const core::Json& entry : series) {
            ASSERT_TRUE(entry.is_object());
            EXPECT_EQ(entry.size(), 2u) << "name and values only";
            EXPECT_TRUE(entry["name"].is_string());
            const core::Json& values = entry["values"];
            ASSERT_TRUE(values.is_array());
            EXPECT_EQ(values.size(), n) << entry["name"] << ": one value per category";
            for (const core::Json& value : values) {
                EXPECT_TRUE(value.is_number()) << entry["name"];
                if (value.is_number() && value.get<double>() <= 0) all_positive = false;
            }
        }
        if (type == "bubble") {
            EXPECT_EQ(m, 3u) << "x, y and size";
        } else if (type == "scatter") {
            EXPECT_TRUE(m == 2 || m == 3) << "x, y and an optional size";
        } else if (type == "combo") {
            EXPECT_EQ(m, 2u) << "one bar and one line series";
        }
        if (type == "pie" || type == "donut") {
            EXPECT_EQ(m, 1u);
            EXPECT_TRUE(all_positive) << "slices are shares of one total";
        }
        if (type == "barMekko") {
            ASSERT_GE(m, 2u) << "widths and at least one height";
            for (const core::Json& width : series[0]["values"]) EXPECT_GT(width.get<double>(), 0) << "bar widths";
        }
        if (type == "waterfall") {
            // The closing total is where the opening total and the steps land.
            const core::Json& values = series[0]["values"];
            double running = 0;
            for (std::size_t i = 0; i + 1 < n; ++i) running += values[i].get<double>();
            EXPECT_NEAR(running, values[n - 1].get<double>(), 1e-9);
        }
    }
}

TEST(RecipeCatalog, cohort_retention_keeps_its_series_text_and_example_shape) {
    const core::Json& record = record_of("cohort-retention");
    EXPECT_EQ(record["data"]["series"],
              core::Json::array({"One series per cohort, oldest first: % of the cohort still active at each age (100 "
                                 "at age 0); a young cohort's values stop at the last age it has reached."}));
    const core::Json& example = record["example"];
    EXPECT_EQ(example["series"].size(), 4u);
    EXPECT_EQ(example["categories"].front(), "M0");
    EXPECT_EQ(example["categories"].back(), "M12");
    EXPECT_EQ(example["categories"].size(), 13u);
}

TEST(RecipeSchema, property_lists_every_id_in_catalog_order) {
    const core::Json property = recipes::property();
    EXPECT_EQ(property.size(), 3u);
    EXPECT_EQ(property["type"], "string");
    ASSERT_EQ(property["enum"].size(), std::size(kCatalog));
    for (std::size_t i = 0; i < std::size(kCatalog); ++i) EXPECT_EQ(property["enum"][i], kCatalog[i].id);
    EXPECT_EQ(property["description"],
              "Build a ready-made analysis exhibit (bridge, cohort, churn, segmentation, market map, …) instead of "
              "styling from scratch: type, labels, highlights, callouts and the organization's brand colors come from "
              "the recipe. Pass your categories/series (shape: get_recipe), plus title/subtitle/footnote; omit data to "
              "get the worked example. Any styling section you add is applied on top. Find one with get_recipe { "
              "query } or plotwright://guide/recipes.");
}

TEST(RecipeSchema, example_arguments_are_a_create_and_export_call) {
    const core::Json arguments = recipes::example_arguments(record_of("market-map"));
    const core::Json& example = record_of("market-map")["example"];
    EXPECT_EQ(arguments["type"], "barMekko");
    EXPECT_EQ(arguments["recipe"], "market-map");
    for (const char* key : {"title", "subtitle", "footnote", "categories", "series"}) EXPECT_EQ(arguments[key], example[key]);
    EXPECT_EQ(arguments.size(), 7u);
    // A damaged record still gives an object, with only what it has.
    EXPECT_EQ(recipes::example_arguments(core::Json::object()), (core::Json{{"type", ""}, {"recipe", ""}}));
}

TEST(RecipeSchema, every_example_passes_the_tool_schemas_it_is_drawn_with) {
    for (const char* tool : {"create_and_export_chart_png", "create_chart"}) {
        const core::Json* schema = mcp::tools::schema_for(tool);
        ASSERT_NE(schema, nullptr) << tool;
        for (const core::Json& record : recipes::index()) {
            const core::Json arguments = recipes::example_arguments(record);
            EXPECT_EQ(mcp::arg_schema::validate(schema, tool, arguments), std::nullopt) << tool << " " << record["id"];
        }
    }
}

// The cohort recipe tells agents to end a young cohort's values early, not to
// pad them with null: the schema takes only numbers, and a short series is
// what it takes.
TEST(RecipeSchema, a_young_cohort_ends_early_and_null_is_refused) {
    const core::Json* schema = mcp::tools::schema_for("create_chart");
    ASSERT_NE(schema, nullptr);
    core::Json arguments = recipes::example_arguments(record_of("cohort-retention"));
    core::Json& youngest = arguments["series"].back()["values"];
    ASSERT_EQ(youngest.size(), 13u);

    core::Json short_cohort = arguments;
    short_cohort["series"].back()["values"] = core::Json::array({100, 86, 79, 74});
    EXPECT_EQ(mcp::arg_schema::validate(schema, "create_chart", short_cohort), std::nullopt);

    core::Json padded = arguments;
    for (std::size_t age = 4; age < 13; ++age) padded["series"].back()["values"][age] = nullptr;
    EXPECT_NE(mcp::arg_schema::validate(schema, "create_chart", padded), std::nullopt);
}

// ---------------------------------------------------------------- the guide

TEST(RecipeGuide, opens_with_the_introduction_and_the_finance_section) {
    const std::string& guide = recipes::guide();
    const std::string introduction =
        "# Analysis recipes\n"
        "\n"
        "Check this list before building a chart from scratch. A recipe is a finished, consulting-grade exhibit for "
        "one business question: chart type, label scheme, highlights, callouts and number formats are decided, and "
        "colors follow the organization's brand.\n"
        "\n"
        "1. Pick the recipe whose use-when matches the question (or call `get_recipe { query }`).\n"
        "2. `get_recipe { id }` gives the data shape, headline guidance and a worked example.\n"
        "3. `create_chart { recipe, title, subtitle, footnote, categories, series }` builds it. Without data it "
        "renders the example. Styling sections you add (annotations, axes, …) apply on top. `insert_chart` in "
        "`update_presentation` takes the same `chart: { recipe, … }`.\n"
        "4. Write the title as the finding (\"Churn peaked at 3.4% in August\"), not the topic (\"Churn\").\n"
        "\n"
        "No recipe fits? Build with `create_chart` as usual.\n"
        "\n"
        "## Finance\n"
        "\n"
        "- **pl-bridge** (waterfall) — Walk profit from one period to the next through its drivers. Use when: "
        "Explaining why profit or EBITDA changed between two periods, or between budget and actual, driver by "
        "driver.\n";
    EXPECT_EQ(guide.substr(0, introduction.size()), introduction);
    EXPECT_EQ(&guide, &recipes::guide()) << "built once";
}

TEST(RecipeGuide, has_four_sections_of_recipe_lines_in_catalog_order) {
    const std::vector<std::string> lines = lines_of(recipes::guide());
    std::vector<std::string> headings;
    std::vector<std::size_t> counts;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("## ")) {
            EXPECT_EQ(lines[i - 1], "") << lines[i];
            EXPECT_EQ(lines[i + 1], "") << lines[i];
            headings.push_back(lines[i].substr(3));
            counts.push_back(0);
        } else if (lines[i].starts_with("- **")) {
            ASSERT_FALSE(counts.empty()) << "a recipe line before the first section";
            ++counts.back();
            ids.push_back(lines[i].substr(4, lines[i].find("**", 4) - 4));
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Finance", "Customers", "Market and strategy", "Operations and people"}));
    EXPECT_EQ(counts, (std::vector<std::size_t>{12, 12, 11, 9}));
    EXPECT_EQ(joined(ids, ", "), all_ids());
    const std::string& guide = recipes::guide();
    const std::string last = "- **time-to-hire** (clusteredBar) — " + record_of("time-to-hire")["summary"].get<std::string>() +
                             " Use when: " + record_of("time-to-hire")["useWhen"].get<std::string>() + "\n";
    EXPECT_TRUE(guide.ends_with(last)) << guide.substr(guide.size() - 200);
}

// ---------------------------------------------------------------- get_recipe

TEST(GetRecipe, pl_bridge_reads_as_fourteen_lines) {
    const auto reply = recipes::get_recipe({{"id", "pl-bridge"}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const std::vector<std::string> expected = {
        "recipe: pl-bridge — P&L bridge (finance, type waterfall)",
        "summary: Walk profit from one period to the next through its drivers.",
        "use_when: Explaining why profit or EBITDA changed between two periods, or between budget and actual, driver "
        "by driver.",
        "not_for: A P&L read top to bottom, revenue down to EBIT, is pl-cascade.",
        "data:",
        "  categories: Opening total first, one column per driver, closing total last",
        "  series[0]: Value: the opening total, each driver as a signed change, and the closing total",
        "  limits: categories: at least 3; series: at most 1",
        "guidance:",
        "  - Title states the net change and the largest driver.",
        "  - Order drivers positive first, then negative, or by size.",
        "  - Keep driver labels to two or three words.",
        "example (create_chart { recipe: \"pl-bridge\" } without data renders this): "
        "{\"categories\":[\"EBITDA FY24\",\"Price increases\",\"Volume growth\",\"Product mix\",\"Input costs\","
        "\"Wage inflation\",\"Marketing\",\"EBITDA FY25\"],\"footnote\":\"Source: illustrative data\",\"series\":"
        "[{\"name\":\"€ millions\",\"values\":[118,22,14,-6,-19,-11,-7,111]}],\"subtitle\":\"EBITDA bridge FY24 to "
        "FY25, € millions\",\"title\":\"EBITDA fell 6% as input-cost and wage inflation outran price increases\"}",
        "call: create_chart { recipe: \"pl-bridge\", title, subtitle, footnote, categories, series }. Write a title "
        "that states the finding, as in the example. Annotations, axes and other sections are optional extras on top.",
    };
    EXPECT_EQ(*reply, joined(expected));
}

TEST(GetRecipe, chooses_between_id_and_query) {
    const std::string pl_bridge = recipes::describe(record_of("pl-bridge"));
    const std::string no_id = "No recipe \"{}\". Recipes: " + all_ids() + ".";
    const std::string needs = "get_recipe needs id or query.";
    struct Case {
        core::Json arguments;
        bool ok;
        std::string text;  // the whole reply or error; "{}" stands for the id sent
    };
    const Case cases[] = {
        {{{"id", " PL-Bridge "}}, true, pl_bridge},
        {{{"id", "pl-bridge"}, {"query", "churn"}}, true, pl_bridge},
        {{{"id", "pl_bridge"}}, false, "No recipe \"pl_bridge\". Recipes: " + all_ids() + "."},
        {{{"id", " Nope "}, {"query", "profit walk"}}, false, "No recipe \" Nope \". Recipes: " + all_ids() + "."},
        {{{"id", "   "}}, false, needs},
        {core::Json::object(), false, needs},
        {core::Json::array({"pl-bridge"}), false, needs},
        {{{"query", " \t "}}, false, needs},
        {{{"query", 7}}, false, needs},
        {{{"query", "the chart"}},
         true,
         "No recipe matches \"the chart\". Build it with create_chart from scratch, or browse "
         "plotwright://guide/recipes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        const auto reply = recipes::get_recipe(c.arguments);
        ASSERT_EQ(reply.ok(), c.ok) << (reply.ok() ? *reply : reply.error());
        EXPECT_EQ(reply.ok() ? *reply : reply.error(), c.text);
    }
    // An id that is not text, or only blanks, leaves the choice to the query.
    for (const core::Json& id : {core::Json(5), core::Json("  "), core::Json(nullptr)}) {
        const auto reply = recipes::get_recipe({{"id", id}, {"query", "  profit walk "}});
        ASSERT_TRUE(reply.ok());
        EXPECT_TRUE(reply->starts_with(pl_bridge + "\nalso_consider:")) << reply->substr(0, 80);
    }
}

TEST(GetRecipe, a_query_describes_the_best_recipe_and_names_up_to_four_more) {
    const auto many = recipes::get_recipe({{"query", "profit walk"}});
    ASSERT_TRUE(many.ok());
    std::vector<std::string> lines = lines_of(*many);
    const auto also = std::find(lines.begin(), lines.end(), "also_consider:");
    ASSERT_NE(also, lines.end());
    EXPECT_EQ(lines.end() - also - 1, 4) << *many;
    for (auto line = also + 1; line != lines.end(); ++line) {
        const std::string id = line->substr(4, line->find(' ', 4) - 4);
        const core::Json& record = record_of(id);
        EXPECT_EQ(*line, "  - " + id + " (" + record["type"].get<std::string>() + "): " +
                             record["useWhen"].get<std::string>());
    }

    // Two recipes share the keyword and tie: catalog order decides.
    const auto two = recipes::get_recipe({{"query", "marimekko"}});
    ASSERT_TRUE(two.ok());
    const core::Json& runner_up = record_of("competitive-landscape");
    EXPECT_EQ(*two, recipes::describe(record_of("customer-segmentation")) + "\nalso_consider:\n  - competitive-landscape (mekko): " +
                        runner_up["useWhen"].get<std::string>());

    const auto one = recipes::get_recipe({{"query", "pareto"}});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one, recipes::describe(record_of("customer-concentration")));
}

// The phrases the tool descriptions and the guide use as examples find the
// recipe an analyst would pick.
TEST(GetRecipe, plain_questions_find_the_fitting_recipe_first) {
    const std::pair<const char*, const char*> cases[] = {
        {"profit walk", "pl-bridge"},
        {"EBITDA bridge", "pl-bridge"},
        {"what drove the drop in EBITDA year over year", "pl-bridge"},
        {"price volume mix", "revenue-bridge"},
        {"income statement from revenue to EBIT", "pl-cascade"},
        {"where did the cash go", "cash-flow-bridge"},
        {"why we missed budget", "budget-variance"},
        {"monthly churn", "churn-analysis"},
        {"churn by month", "churn-analysis"},
        {"cohort retention", "cohort-retention"},
        {"customers by segment", "customer-segmentation"},
        {"ARR walk", "arr-bridge"},
        {"NPS by segment", "nps-breakdown"},
        {"market share over time", "market-share-trend"},
        {"TAM SAM SOM", "market-sizing"},
        {"BCG matrix", "growth-share-matrix"},
        {"pricing vs competitors", "price-benchmark"},
        {"on time in full", "delivery-performance"},
        {"cost per unit", "unit-cost-trend"},
        {"time to fill open roles", "time-to-hire"},
    };
    for (const auto& [query, id] : cases) {
        const auto reply = recipes::get_recipe({{"query", query}});
        ASSERT_TRUE(reply.ok()) << query;
        EXPECT_TRUE(reply->starts_with(std::string("recipe: ") + id + " — ")) << query << " -> " << reply->substr(0, 60);
    }
}

TEST(RecipeSearch, scores_ids_names_keywords_and_words) {
    struct Case {
        const char* id;
        const char* query;
        std::uint32_t points;
    };
    const Case cases[] = {
        // "profit bridge" and "profit walk" (6 each), "profit" and "bridge" as words.
        {"pl-bridge", "profit walk", 14},
        {"pl-bridge", "Profit walks", 14},
        {"pl-bridge", "P&L", 1},
        // The name as a phrase (6), the keyword "p&l bridge" (6), two words.
        {"pl-bridge", "P&L bridge", 14},
        // The id as a phrase; "pl" is too short to be a word.
        {"pl-bridge", "pl bridge", 7},
        // A keyword phrase counts once, a query word each time it is given.
        {"pl-bridge", "drivers drivers", 6},
        {"pl-bridge", "the chart", 0},
        {"pl-bridge", "", 0},
        // Compared as "march", which begins no word of the record.
        {"pl-bridge", "marché", 0},
        // "margins" finds "margin" by its stem.
        {"margin-trend", "margins", 1},
        // Four bytes or fewer must match whole: "marg" is no word of the record.
        {"margin-trend", "marg", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recipes::score(record_of(c.id), c.query), c.points) << c.id << " / " << c.query;
    }
    // A record without texts scores nothing and fails nothing.
    EXPECT_EQ(recipes::score(core::Json::object(), "profit walk"), 0u);
    EXPECT_EQ(recipes::score(core::Json("not a record"), "profit walk"), 0u);
}

TEST(RecipeSearch, tokens_are_lower_cased_runs_of_letters_digits_and_ampersands) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"P&L walk-through", {"p&l", "bridge", "through"}},
        {"  Bridges, WALKS & walk ", {"bridge", "bridge", "&", "bridge"}},
        {"Q3'25 EBITDA", {"q3", "25", "ebitda"}},
        {"Umsatz–Brücke 2025", {"umsatz", "brücke", "2025"}},
        {"ÉBITDA m² ½", {"ébitda", "m²", "½"}},
        // Full Unicode lower-casing: a final capital sigma becomes ς.
        {"ΟΔΟΣ", {"οδος"}},
        {"\xff\xfe" "ab", {"ab"}},
        {"—…", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(recipes::tokens(text), expected) << text;
    EXPECT_EQ(recipes::canonical("walks"), "bridge");
    EXPECT_EQ(recipes::canonical("bridging"), "bridging");
}

TEST(RecipeSearch, words_drop_short_tokens_and_stop_words) {
    EXPECT_EQ(recipes::words("Show the P&L walk over the year per region, for our CFO and me"),
              (std::vector<std::string>{"p&l", "bridge", "year", "region", "cfo"}));
    EXPECT_EQ(recipes::words("the chart with it"), std::vector<std::string>{});
}

TEST(RecipeSearch, phrases_match_whole_tokens_in_order) {
    const std::vector<std::string> tokens = recipes::tokens("P&L walk over time");
    const std::pair<const char*, bool> cases[] = {
        {"p&l bridge", true}, {"P&L walks", true}, {"over time", true}, {"time", true},
        {"bridge p&l", false}, {"over time now", false}, {"tim", false}, {"", false}, {" - ", false},
    };
    for (const auto& [phrase, expected] : cases) EXPECT_EQ(recipes::contains_phrase(tokens, phrase), expected) << phrase;
}

TEST(RecipeSearch, limits_word_what_the_data_allows) {
    const std::pair<core::Json, const char*> cases[] = {
        {{{"minSeries", 3}}, "at least 3"},
        {{{"maxSeries", 1}}, "at most 1"},
        {{{"minSeries", 2}, {"maxSeries", 2}}, "exactly 2"},
        {{{"minSeries", 2}, {"maxSeries", 4}}, "2-4"},
        {{{"minSeries", 0}}, "at least 0"},
        {core::Json::object(), "any number"},
        // Only non-negative integers count as limits.
        {{{"minSeries", -1}, {"maxSeries", 2.0}}, "any number"},
        {{{"minSeries", "3"}, {"maxSeries", nullptr}}, "any number"},
        {core::Json("not an object"), "any number"},
    };
    for (const auto& [data, expected] : cases) EXPECT_EQ(recipes::limits(data, "minSeries", "maxSeries"), expected) << data;
}

TEST(RecipeSearch, describe_reads_a_damaged_record_without_failing) {
    const core::Json record = {{"id", "odd"}, {"data", {{"series", {"first", 2, "third"}}}}, {"guidance", "not a list"}};
    EXPECT_EQ(recipes::describe(record),
              "recipe: odd —  (, type )\n"
              "summary: \n"
              "use_when: \n"
              "data:\n"
              "  categories: \n"
              "  series[0]: first\n"
              "  series[1]: third\n"
              "  limits: categories: any number; series: any number\n"
              "guidance:\n"
              "example (create_chart { recipe: \"odd\" } without data renders this): null\n"
              "call: create_chart { recipe: \"odd\", title, subtitle, footnote, categories, series }. Write a title "
              "that states the finding, as in the example. Annotations, axes and other sections are optional extras "
              "on top.");
}

// ---------------------------------------------------------------- chart types

TEST(ChartTypeGuide, is_the_fixed_nineteen_line_text) {
    const std::string& text = mcp::tools::describe_chart_types();
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(text.size(), 2726u) << "the text as agents know it, byte for byte";
    EXPECT_EQ(lines[0], "Supported chart types (pass as `type` to create_chart / edit_chart):");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "Choosing between look-alikes:");
    EXPECT_TRUE(text.ends_with("set colors via style_series."));
    EXPECT_EQ(&text, &mcp::tools::describe_chart_types());
    // Every type a recipe uses is explained there.
    for (const core::Json& record : recipes::index()) {
        EXPECT_NE(text.find(record["type"].get<std::string>()), std::string::npos) << record["type"];
    }
}

}  // namespace
