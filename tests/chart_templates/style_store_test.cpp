// Looking a chart default up by id or name, over lists a store may hold.
#include "chart_templates/style_store.h"

#include <gtest/gtest.h>

namespace {

using chart_templates::StyleEntry;
using core::Json;

const std::vector<StyleEntry> kEntries{
    {"cd-1", "Default 1", Json{{"title.fontSize", 20}}},
    {"cd-2", "Q3", Json{{"title.fontSize", 24}}},
    {"cd-3", " q3 ", Json{{"title.fontSize", 28}}},
};

TEST(StyleStore, a_key_finds_an_entry_by_exact_id_or_by_trimmed_name_in_any_case) {
    const std::vector<std::pair<std::optional<std::string_view>, Json>> cases{
        {std::nullopt, Json{{"title.fontSize", 20}}},
        {"  ", Json{{"title.fontSize", 20}}},
        {"q3", Json{{"title.fontSize", 24}}},  // the first of two names that match
        {" Q3 ", Json{{"title.fontSize", 24}}},
        {"cd-3", Json{{"title.fontSize", 28}}},
        {"\u00a0cd-3\u00a0", Json{{"title.fontSize", 28}}},  // the key is trimmed of Unicode blanks too
    };
    for (const auto& [key, style] : cases) {
        auto found = chart_templates::resolve_style(kEntries, key);
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(*found, style) << key.value_or("(none)");
    }
}

TEST(StyleStore, an_unknown_key_names_every_entry_there_is) {
    auto missing = chart_templates::resolve_style(kEntries, "CD-1");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No chart template \"CD-1\". Hub has \"Default 1\", \"Q3\", \" q3 \".");
    auto none = chart_templates::resolve_style({}, "X");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No chart template \"X\". Hub has .");
}

TEST(StyleStore, this_build_keeps_no_chart_defaults_yet) {
    auto entries = chart_templates::read_style_entries();
    ASSERT_TRUE(entries.ok()) << entries.error();
    EXPECT_TRUE(entries->empty());
    auto style = chart_templates::resolve_style(std::nullopt);
    ASSERT_TRUE(style.ok()) << style.error();
    EXPECT_EQ(*style, Json::object());
}

}  // namespace
