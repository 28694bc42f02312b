/*
 * Pins how brand::agent_text rewrites product names in plain text and how brand::agent_json does
 * it inside JSON values. The text cases compare whole strings, including names that must survive.
 * The JSON cases compare compact output, so member names and values that are not strings are
 * covered too.
 */
#include "brand/brand.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

TEST(Brand, agent_text_rewrites_in_order_and_keeps_companion_products) {
    struct Case { std::string in; std::string out; };
    // The case with embedded zero bytes passes its length, 11, because a string built from the
    // bare literal would end at the first zero. "Plotwright Hubs" shows that a match need not end
    // at a word boundary.
    const Case cases[] = {
        {"Install the Plotwright Chrome extension, then open Plotwright Hub.",
         "Install the Plotwright Chrome extension, then open Quenda."},
        {"Files live in ~/.plotwright/mcp-port; run plotwright --mcp.",
         "Files live in ~/.quenda/mcp-port; run quenda --mcp."},
        {"~/.plotwright", "~/.plotwright"},
        {"PLOTWRIGHT_URL, plotwright://guide/charts, plotwright", "PLOTWRIGHT_URL, plotwright://guide/charts, plotwright"},
        {"Plotwright Hubs", "Quendas"},
        {"Plotwright chartsmith", "Plotwright chartsmith"},
        {"Plotwright for PowerPoint and Plotwright Hub", "Plotwright for PowerPoint and Quenda"},
        {std::string("a \0KEPT0\0 b", 11), "a Plotwright Chrome extension b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(brand::agent_text(c.in), c.out) << c.in;
}

TEST(Brand, agent_json_rewrites_values_but_not_member_names) {
    Json object = Json::object();
    // The same word as name and value: the name stays and the value becomes "Quenda".
    object["Plotwright"] = "Plotwright";
    object["n"] = 3;
    object["nested"] = {{"list", Json::array({"Plotwright Hub", nullptr, false})}};
    const Json out = brand::agent_json(object);
    EXPECT_EQ(core::to_compact_json(out),
              R"({"Plotwright":"Quenda","n":3,"nested":{"list":["Quenda",null,false]}})");

    const Json array = Json::array({1.5, nullptr, "Plotwright Hub"});
    EXPECT_EQ(core::to_compact_json(brand::agent_json(array)), R"([1.5,null,"Quenda"])");
}

}  // namespace
