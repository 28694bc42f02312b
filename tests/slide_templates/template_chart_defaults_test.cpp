// Setting a template's chart defaults: in the store for local, PowerPoint and
// Blank templates, on the service for shared ones, and refused whole when the
// set or the template is unknown.
#include "slide_templates/template_chart_defaults.h"

#include <gtest/gtest.h>

#include "chart_templates/style_store.h"
#include "service_world.h"
#include "sharing/sync.h"
#include "slide_templates/lookup.h"
#include "slide_templates/shared.h"

namespace templatestest {
namespace {

namespace st = slide_templates;

// Saved chart-defaults sets "c-q3" and "c-board".
Json two_chart_sets() {
    // Both records have the same shape and differ only in id and name, so a test can move a
    // template from one set to the other and tell which of the two was kept.
    Json templates = Json::array();
    for (const char* id : {"c-q3", "c-board"}) {
        templates.push_back({{"id", id},
                             {"name", std::string("Set ") + id},
                             {"builtin", false},
                             {"style", Json::object()},
                             {"shared", false},
                             {"version", 0}});
    }
    return {{"version", 1},
            {"default_id", "c-q3"},
            {"seeded", true},
            {"templates", templates},
            {"owner_id", nullptr},
            {"dirty_ids", Json::array()},
            {"deleted_ids", Json::array()}};
}

// Each test starts with one template of each stored kind: "s1" for Google Slides, "d1" for Google
// Docs and "x1" for PowerPoint. The Blank template needs no record of its own.
class TemplateChartDefaults : public testing::Test {
   protected:
    TemplateChartDefaults() {
        // The sets must be on disk before a test calls set(), because an id that names no saved
        // set is refused.
        hubtest::write_file(world.home.app_data() / "chart-templates.json", two_chart_sets().dump(2));
        File store;
        store.google_slides = {slides_template("s1", "Deck", "p1")};
        store.google_docs = {docs_template("d1", "Doc", "doc1")};
        store.powerpoint = {pptx_template("x1", "Plain")};
        world.put_store(store);
    }

    // Runs the command to its end and hands back its status. An absent value asks for the
    // template's choice to be cleared.
    core::Status set(std::string id, std::optional<std::string> value) {
        return world.run(st::presentation_template_set_chart_defaults(world.sharing, std::move(id), std::move(value)));
    }

    // The chart defaults the store holds for the template now.
    std::optional<std::string> stored(const std::string& id) {
        // The store is read anew on each call, so a check made after set() sees what the command
        // wrote. Blank is in none of the three lists; its choice has a field of its own.
        const File store = world.store();
        if (id == "blank") return store.blank_chart_defaults_id;
        for (const auto& t : store.google_slides) {
            if (t.id == id) return t.chart_defaults_id;
        }
        for (const auto& t : store.google_docs) {
            if (t.id == id) return t.chart_defaults_id;
        }
        for (const auto& t : store.powerpoint) {
            if (t.id == id) return t.chart_defaults_id;
        }
        // Returning nullopt alone would look like a template without chart defaults, so an unknown
        // id also fails the test.
        ADD_FAILURE() << "no template " << id;
        return std::nullopt;
    }

    ServiceWorld world;
};

// The steps run in order on one template, and each clearing step follows a step that set a value.
// "   " must remove "c-board" and the absent value must remove "c-q3", so neither can pass on a
// field that was empty already.
TEST_F(TemplateChartDefaults, templates_here_take_the_trimmed_id_and_blank_or_absent_clears_it) {
    for (const char* id : {"s1", "d1", "x1", "blank"}) {
        SCOPED_TRACE(id);
        const struct {
            std::optional<std::string> given;
            std::optional<std::string> kept;
        } steps[] = {
            {" c-q3\t", "c-q3"}, {"c-board", "c-board"},       {"   ", std::nullopt},
            {"c-q3", "c-q3"},    {std::nullopt, std::nullopt},
        };
        for (const auto& step : steps) {
            const auto done = set(id, step.given);
            ASSERT_TRUE(done.ok()) << done.error();
            EXPECT_EQ(stored(id), step.kept) << step.given.value_or("(absent)");
        }
    }
    EXPECT_TRUE(world.google.template_operations().empty());
}

TEST_F(TemplateChartDefaults, an_unknown_set_or_template_leaves_the_store_and_the_service_alone) {
    const File before = world.store();
    // The expected wording is asked for with the bare id, while the command gets " c-gone ". Equal
    // texts therefore show that the id is trimmed before it is looked up and quoted.
    const auto expected = chart_templates::resolve_style(std::string_view("c-gone"));
    ASSERT_FALSE(expected.ok());
    // The last case gives no set at all, so the unknown template is the one thing left to refuse:
    // clearing needs a known template too.
    const struct {
        std::string id;
        std::optional<std::string> value;
        std::string error;
    } cases[] = {
        {"s1", " c-gone ", expected.error()},
        {"nope", "c-q3", std::string(kNoLongerSavedText)},
        {"nope", std::nullopt, std::string(kNoLongerSavedText)},
    };
    for (const auto& c : cases) {
        const auto refused = set(c.id, c.value);
        ASSERT_FALSE(refused.ok()) << c.id;
        EXPECT_EQ(refused.error(), c.error);
    }
    EXPECT_TRUE(expected.error().starts_with("No chart template \"c-gone\"")) << expected.error();
    // The whole store is compared, so a change to a template other than the one named would show
    // as well.
    EXPECT_EQ(world.store(), before);
    EXPECT_TRUE(world.google.service_requests().empty());
}

TEST_F(TemplateChartDefaults, a_shared_template_is_changed_on_the_service_and_the_store_follows) {
    // The space itself can be edited, and so can "t1", but "t2" cannot. The refusal at the end
    // therefore has to come from the template's own flag.
    world.google.add_template_space(Json{{"type", "project"},
                                         {"id", "proj-1"},
                                         {"name", "Marketing"},
                                         {"can_edit", true},
                                         {"templates", Json::array({Json{{"id", "t1"},
                                                                         {"kind", "gdocs"},
                                                                         {"name", "Shared"},
                                                                         {"file_id", "f1"},
                                                                         {"url", "u"},
                                                                         {"can_edit", true},
                                                                         {"version", 5}},
                                                                    Json{{"id", "t2"},
                                                                         {"kind", "gslides"},
                                                                         {"name", "Closed"},
                                                                         {"file_id", "f2"},
                                                                         {"url", "u"},
                                                                         {"can_edit", false},
                                                                         {"version", 1}}})}});
    // The sync has to come first: until then the store knows just the constructor's templates, and
    // "t1" would be refused as no longer saved.
    ASSERT_TRUE(world.run(sharing::sync_now(world.sharing)).value());

    ASSERT_TRUE(set("t1", " c-board ").ok());
    ASSERT_TRUE(set("t1", std::nullopt).ok());
    const auto operations = world.google.template_operations();
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0]["method"], "PATCH");
    // Each change carries the version it was made from: 5 as synced, then 6. The second body can
    // only hold 6 if the first change updated the stored version. Clearing is sent as an explicit
    // null, not as a missing member.
    EXPECT_EQ(operations[0]["body"], (Json{{"chart_defaults_id", "c-board"}, {"version", 5}}));
    EXPECT_EQ(operations[1]["body"], (Json{{"chart_defaults_id", nullptr}, {"version", 6}}));
    EXPECT_EQ(stored("t1"), std::nullopt);
    // One past the 6 that the second change was sent with.
    EXPECT_EQ(world.store().google_docs.at(0).shared.version, 7u);

    const auto closed = set("t2", "c-q3");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), st::kOwnersOnlyText);
    // Still the two changes made to "t1": the refusal came without a third operation.
    EXPECT_EQ(world.google.template_operations().size(), 2u);
}

}  // namespace
}  // namespace templatestest
