// Analysis recipes: finished exhibits for common business questions (a P&L
// bridge, cohort retention, a market map), each fixing the chart type and the
// shape of the data, with search keywords, headline guidance and a worked
// example. They are compiled in as recipes.json; agents find them through the
// recipes guide, the get_recipe tool and the `recipe` argument of the
// chart-creating tools.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::recipes {

// The records as a JSON array in file order, each an object whose keys are in
// byte order. Parsed once, on first use, and read-only afterwards; readers
// take fields by name.
const core::Json& index();

// The recipes guide, the text of "plotwright://guide/recipes": a short
// introduction, then one section per category with one line per recipe.
// Built once, on first use.
const std::string& guide();

// The schema of the chart tools' `recipe` argument: a string whose enum holds
// every recipe id in index order.
core::Json property();

// The get_recipe tool: the reply text, or the error text meant for the agent.
// A usable `id` wins over `query`; a query that matches nothing is a reply,
// not an error.
core::Result<std::string> get_recipe(const core::Json& arguments);

// One recipe as get_recipe shows it: data shape, limits, guidance, the worked
// example as compact JSON and the call that builds it.
std::string describe(const core::Json& record);

// How well a recipe answers a query in plain words; 0 means not at all.
std::uint32_t score(const core::Json& record, std::string_view query);

// The search tokens of a text: lower-cased, split into runs of letters,
// digits and "&", with "walk", "walks" and "bridges" read as "bridge".
std::vector<std::string> tokens(std::string_view text);

// The tokens that carry meaning: longer than two bytes and not a stop word.
std::vector<std::string> words(std::string_view text);

// True when the phrase's tokens occur, in order and side by side, in `tokens`.
// An empty phrase occurs nowhere.
bool contains_phrase(const std::vector<std::string>& tokens, std::string_view phrase);

// The token search compares with: the synonyms of a bridge become "bridge".
// The result views either `token` or a static text.
std::string_view canonical(std::string_view token);

// The wording of one data limit ("at least 3", "at most 1", "exactly 2",
// "2-4", "any number") from the named minimum and maximum fields of `data`.
std::string limits(const core::Json& data, std::string_view minimum_field, std::string_view maximum_field);

// The recipe's worked example as the arguments of a create_and_export_chart_png
// call that renders it: the recipe id and type with the example's titles,
// categories and series.
core::Json example_arguments(const core::Json& record);

}  // namespace mcp::recipes
