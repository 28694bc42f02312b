// Looking a chart default up by id or name: over a store's list, over the
// store file, and through the sets of shared projects.
#include "chart_templates/style_store.h"
#include "support/env.h"

#include <gtest/gtest.h>

namespace {

namespace ct = chart_templates;
using core::Json;

// Each entry has its own title size, so a result shows which entry answered. The second and third
// names are equal once trimmed and compared without case, and the first entry doubles as the
// default.
ct::File three_entries() {
    ct::File file;
    for (const auto& [id, name, size] :
         {std::tuple{"cd-1", "Default 1", 20}, std::tuple{"cd-2", "Q3", 24}, std::tuple{"cd-3", " q3 ", 28}}) {
        ct::ChartTemplate entry;
        entry.id = id;
        entry.name = name;
        entry.style = Json{{"title.size", size}};
        file.templates.push_back(std::move(entry));
    }
    return file;
}

TEST(ResolveStyle, a_key_finds_an_entry_by_exact_id_or_by_trimmed_name_in_any_case) {
    const ct::File file = three_entries();
    const std::vector<std::pair<std::optional<std::string_view>, int>> cases{
        {std::nullopt, 20}, {"  ", 20},   {"q3", 24},                // the first of two names that match
        {" Q3 ", 24},       {"cd-3", 28}, {"\u00a0cd-3\u00a0", 28},  // the key is trimmed of Unicode blanks too
        {"default 1", 20},
    };
    for (const auto& [key, size] : cases) {
        // The empty last argument means that there are no shared sets to ask, so only the file can
        // answer.
        auto found = ct::resolve_style(file, key, {});
        ASSERT_TRUE(found.ok()) << found.error();
        // The extra brackets keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*found, (Json{{"title.size", size}})) << key.value_or("(none)");
    }
    // No key and no entries is not an error: the caller gets an empty style. An unknown key, by
    // contrast, fails even on an empty store, as the next test shows.
    auto empty = ct::resolve_style(ct::File{}, std::nullopt, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, Json::object());
}

// Ids are compared with case, so "CD-1" does not find cd-1, although names match in any case. Only
// the ends of a key are trimmed: the double blank in " Default  1 " stays and prevents a match.
// The message quotes the trimmed key but the entry names as they are stored, blanks included.
TEST(ResolveStyle, an_unknown_key_names_every_entry_there_is) {
    const struct {
        ct::File file;
        const char* key;
        const char* error;
    } cases[] = {
        {three_entries(), "CD-1", "No chart template \"CD-1\". Hub has \"Default 1\", \"Q3\", \" q3 \"."},
        {three_entries(), " Default  1 ", "No chart template \"Default  1\". Hub has \"Default 1\", \"Q3\", \" q3 \"."},
        {ct::File{}, "X", "No chart template \"X\". Hub has ."},
    };
    for (const auto& c : cases) {
        auto missing = ct::resolve_style(c.file, c.key, {});
        ASSERT_FALSE(missing.ok()) << c.key;
        EXPECT_EQ(missing.error(), c.error);
    }
}

TEST(ResolveStyle, a_shared_project_s_set_answers_only_when_no_entry_matches_and_is_repaired) {
    std::vector<std::string> asked;
    // The lookup has three answers: a style, a null value for a set that exists without a style,
    // and no value for an unknown id. The second must resolve to an empty style and only the third
    // to an error.
    const ct::SharedSetLookup shared = [&](std::string_view id) -> std::optional<Json> {
        // Stores a copy as a string, because the view need not stay valid after the call.
        asked.emplace_back(id);
        if (id == "org-set") return Json{{"title.size", "7.5"}, {"nonsense", true}};
        if (id == "styleless") return Json();
        return std::nullopt;
    };
    const ct::File file = three_entries();
    auto org = ct::resolve_style(file, " org-set ", shared);
    ASSERT_TRUE(org.ok()) << org.error();
    // The shared style is repaired like any other: "7.5" is rounded to 8 and the unknown key is
    // dropped.
    EXPECT_EQ(*org, (Json{{"title.size", 8}}));
    auto styleless = ct::resolve_style(file, "styleless", shared);
    ASSERT_TRUE(styleless.ok()) << styleless.error();
    EXPECT_EQ(*styleless, Json::object());
    EXPECT_FALSE(ct::resolve_style(file, "other", shared).ok());
    ASSERT_TRUE(ct::resolve_style(file, "Q3", shared).ok());
    ASSERT_TRUE(ct::resolve_style(file, "", shared).ok());
    // "Q3" and the empty key are missing from the list because the file answered them first. The
    // first id was asked for without the blanks around it.
    EXPECT_EQ(asked, (std::vector<std::string>{"org-set", "styleless", "other"}));
}

class ResolveFromStore : public ::testing::Test {
   protected:
    // The lookup is shared by the whole process, so it has to be cleared even after a failed
    // assertion, or later tests would get answers from this one.
    void TearDown() override { ct::set_shared_set_lookup({}); }
    hubtest::IsolatedHome home;
};

TEST_F(ResolveFromStore, the_store_file_and_the_installed_lookup_answer) {
    hubtest::write_file(home.app_data() / "chart-templates.json",
                        R"({"templates": [{"id": "d1", "name": "Default 1", "style": {"title.size": 99}},
                                          {"id": "q3", "name": "Q3", "style": {"legend.position": "top"}}]})");
    // Stored values are repaired before they are returned: 99 becomes the maximum 48, and the
    // alias "top" becomes "topCenter".
    const std::vector<std::pair<std::optional<std::string_view>, Json>> found{
        {std::nullopt, Json{{"title.size", 48}}},
        {" q3 ", Json{{"legend.position", "topCenter"}}},
    };
    for (const auto& [key, style] : found) {
        auto resolved = ct::resolve_style(key);
        ASSERT_TRUE(resolved.ok()) << resolved.error();
        EXPECT_EQ(*resolved, style);
    }
    // Asked before a lookup is installed, so the same key first fails and then succeeds below,
    // which shows that the installed function made the difference.
    auto missing = ct::resolve_style("X");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No chart template \"X\". Hub has \"Default 1\", \"Q3\".");

    ct::set_shared_set_lookup([](std::string_view id) -> std::optional<Json> {
        // The first branch names the optional type because a plain Json and nullopt would not
        // agree on one type for the expression.
        return id == "X" ? std::optional<Json>(Json{{"legend.visible", true}}) : std::nullopt;
    });
    auto shared = ct::resolve_style("X");
    ASSERT_TRUE(shared.ok()) << shared.error();
    EXPECT_EQ(*shared, (Json{{"legend.visible", true}}));
}

TEST_F(ResolveFromStore, a_store_that_cannot_be_reached_is_the_error) {
    // A plain file takes the place of the data folder, so the store file below it can be neither
    // read nor created.
    hubtest::write_file(home.app_data(), "not a folder");
    // Even without a key this is an error. A store that cannot be reached must not look like an
    // empty one, which would give an empty style.
    auto resolved = ct::resolve_style(std::nullopt);
    ASSERT_FALSE(resolved.ok());
    EXPECT_TRUE(resolved.error().starts_with("Could not store chart templates: ")) << resolved.error();
}

}  // namespace
