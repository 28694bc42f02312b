// The edit runner on real decks with sections: one list of edits adds,
// duplicates, moves and deletes slides and writes shapes with text onto
// them; xmllint reads every part it changed, the sections still list every
// slide once in deck order, and an inspection of the result finds the text
// on the slides where it was written.
#include "pptx/edit.h"

#include "editor_fixtures.h"
#include "pptx/inspect.h"
#include "pptx/opc.h"
#include "runner_fixtures.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include "support/peers.h"

namespace edit_corpus_test {
namespace {

using pptx_file::Package;

std::vector<std::uint32_t> deck_ids(const Package& package) {
    std::vector<std::uint32_t> ids;
    for (const pptx_file::Slide& slide : package.slides().value_or(std::vector<pptx_file::Slide>{})) {
        ids.push_back(slide.id);
    }
    return ids;
}

// The slide ids of every section in turn; none when the deck has no sections.
std::optional<std::vector<std::uint32_t>> section_ids(const Package& package) {
    auto presentation = pptx::opc::doc(package, "ppt/presentation.xml");
    EXPECT_TRUE(presentation.ok()) << presentation.error();
    if (!presentation.ok()) return std::nullopt;
    std::vector<const pptx::xml::Element*> lists;
    presentation->root.find_all("sectionLst", lists);
    if (lists.empty()) return std::nullopt;
    std::vector<const pptx::xml::Element*> entries;
    lists.front()->find_all("sldId", entries);
    std::vector<std::uint32_t> ids;
    for (const auto* entry : entries) ids.push_back(static_cast<std::uint32_t>(entry->attr_i64("id").value_or(0)));
    return ids;
}

// The texts of every shape of the inspected slide, one paragraph a line.
std::string texts_on(const core::Json& slide) {
    std::string all;
    for (const core::Json& shape : slide.value("shapes", core::Json::array())) {
        for (const core::Json& paragraph : shape.value("paragraphs", core::Json::array())) {
            all += paragraph.value("text", "") + "\n";
        }
    }
    return all;
}

TEST(EditRunnerOnRealDecks, keeps_every_part_readable_and_the_sections_in_step) {
    HUB_NEED("corpus/pptx");
    for (const std::string_view name : {"poi-60810.pptx", "poi-bug64693.pptx"}) {
        SCOPED_TRACE(name);
        Package package = editor_test::corpus_deck(name);
        const Package original = package;
        const std::vector<std::uint32_t> before = deck_ids(package);
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(section_ids(package)) << "a deck with sections";

        const std::string edits = fmt::format(R"j([
            {{"op":"add_slide","position":2,"ops":[
                {{"op":"add_text_box","name":"Runner box","text":"RUNNERADDED box"}},
                {{"op":"add_shape","geometry":"wedgeRoundRectCallout","text":["RUNNERADDED shape","second line"]}},
                {{"op":"set_text","shape":"Runner box","text":"RUNNERADDED written","bold":true}}]}},
            {{"op":"duplicate_slide","slide":1,"ops":[{{"op":"add_text_box","name":"Copy mark","text":"RUNNERCOPY"}}]}},
            {{"op":"move_slide","slide":1,"position":{}}},
            {{"op":"delete_slide","slide":1}},
            {{"slide":1,"ops":[{{"op":"add_text_box","text":"RUNNERFIRST"}}]}}
        ])j",
                                              before.size() + 2);
        const core::Json list = runner_test::json(edits);
        const pptx::edit::EditOutcome outcome =
            pptx::edit::apply(package, std::vector<core::Json>(list.begin(), list.end()));
        ASSERT_EQ(outcome.failed, 0u) << core::Json(outcome.reports).dump(2);

        // The new slide went second, the copy of the first between them; the
        // first slide went last and the copy, now first, was deleted: the new
        // slide, the others as they were, the first.
        const std::vector<std::uint32_t> after = deck_ids(package);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.back(), before.front());
        EXPECT_EQ(section_ids(package), after) << "every section lists each slide once, in deck order";

        for (const pptx_file::Part& part : package.parts()) {
            if (!part.name.ends_with(".xml") && !part.name.ends_with(".rels")) continue;
            if (const auto old = original.part(part.name); old && *old == *part.bytes) continue;
            SCOPED_TRACE(part.name);
            EXPECT_EQ(editor_test::xmllint_errors(*part.bytes), "");
        }

        auto inspected = pptx::inspect::presentation(package, "c0ffee0000", {});
        ASSERT_TRUE(inspected.ok()) << inspected.error();
        const core::Json& slides = (*inspected)["slides"];
        EXPECT_THAT(texts_on(slides[0]), ::testing::AllOf(::testing::HasSubstr("RUNNERADDED written"),
                                                          ::testing::HasSubstr("RUNNERADDED shape\nsecond line"),
                                                          ::testing::HasSubstr("RUNNERFIRST")));
        EXPECT_THAT(texts_on(slides.back()), ::testing::Not(::testing::HasSubstr("RUNNER")));
        for (const core::Json& slide : slides) {
            EXPECT_THAT(texts_on(slide), ::testing::Not(::testing::HasSubstr("RUNNERCOPY"))) << "the copy was deleted";
        }
    }
}

}  // namespace
}  // namespace edit_corpus_test
