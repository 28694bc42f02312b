/*
 * Exercises the functions that resolve, list, name and insert templates, and the journal that
 * records which template a made file came from. The Select, Labels, Names, Insert, Assign,
 * ChartDefaults and Paths tests pass their values in directly, while the Lookup fixture goes
 * through a store saved in a temporary home. Those fixture tests write the store with keep() or
 * the function under test, call the lookup functions, and where the write itself matters read it
 * back with stored(). Error messages are compared in full, so rewording one means changing it here
 * too.
 */
#include "slide_templates/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "slide_templates/blank_deck.h"
#include "slide_templates/store.h"
#include "store_fixture.h"
#include "support/env.h"

namespace {

namespace fs = std::filesystem;
using namespace slide_templates;
using templatestest::docs_template;
using templatestest::pptx_template;
using templatestest::slides_template;

// Compared as a whole vector, so the order of the colours counts as well as their values.
const std::vector<std::string> kBlankColors = {"#4285F4", "#212121", "#78909C", "#FFAB40", "#0097A7", "#EEFF41"};

class Lookup : public ::testing::Test {
   protected:
    hubtest::IsolatedHome home;

    // An ASSERT inside a helper returns only from the helper. If saving fails, the test is marked
    // as failed but its body still runs on against whatever the store holds.
    void keep(const File& file) { ASSERT_TRUE(save(*file_path(), file).ok()); }
    File stored() { return load(*file_path()); }
};

// ------------------------------------------------------------------ select

std::vector<SlideTemplate> shelf() {
    // The first two entries set an id against a name: "weekly-id" is the id of Report and also the
    // name of another template, so a lookup that tried names first would return "x".
    SlideTemplate report = slides_template("weekly-id", "Report", "p0");
    SlideTemplate named_like_an_id = slides_template("x", "weekly-id", "px");
    SlideTemplate personal = slides_template("b", "Weekly", "p1");
    personal.shared.space = TemplateSpace{"user", "u-1", "Mine"};
    // The padded name is deliberate: matching ignores the spaces, but messages show the name as it
    // was stored.
    SlideTemplate marketing = slides_template("c", " Weekly ", "p2");
    marketing.shared.space = TemplateSpace{"project", "P1", "Marketing"};
    SlideTemplate board = slides_template("d", "Board", "p3");
    board.shared.space = TemplateSpace{"organization", "org-1", "Acme"};
    return {report, named_like_an_id, personal, marketing, board};
}

// One row for select(): the reference typed, the current project if there is one, and the outcome
// in a single string, whichever of the three results is expected.
struct SelectCase {
    const char* reference;
    std::optional<std::string> project;
    std::string expected;  // an id, "none", or the ambiguity message
};

TEST(Select, finds_by_id_then_by_name_then_by_space_and_name) {
    // The double space after the slash and the space before the closing quote come from the stored
    // name " Weekly ", which is quoted untrimmed.
    const std::string both =
        "More than one template is called \"weekly\": \"Personal / Weekly\", "
        "\"Marketing /  Weekly \". Pass the one you mean.";
    // A project id settles a tie only when a candidate is shared in that project: P1 picks "c",
    // while P9 fits neither and leaves the reference ambiguous. Before the slash, space names and
    // the fixed words Personal and Organization ignore case, but space ids must match exactly, so
    // "P1 / Weekly" finds "c" and "p1 / Weekly" finds nothing. "Report / Weekly" shows that
    // another template's name does not serve as a space.
    const std::vector<SelectCase> cases = {
        {"weekly-id", std::nullopt, "weekly-id"},
        {"  weekly-id\t", std::nullopt, "weekly-id"},
        {" weekly ", "P1", "c"},
        {"weekly", std::nullopt, both},
        {"weekly", "P9", both},
        {"Marketing (this project) / Weekly", std::nullopt, "c"},
        {"marketing / weekly", std::nullopt, "c"},
        {"P1 / Weekly", std::nullopt, "c"},
        {"p1 / Weekly", std::nullopt, "none"},
        {"Personal / WEEKLY", std::nullopt, "b"},
        {"Organization / Board", std::nullopt, "d"},
        {"Organization (Acme) / board", std::nullopt, "d"},
        {"acme / Board", std::nullopt, "d"},
        {"org-1 / Board", std::nullopt, "d"},
        {"ORG-1 / Board", std::nullopt, "none"},
        {"Personal / Board", std::nullopt, "none"},
        {"Report / Weekly", std::nullopt, "none"},
        {"Nothing", std::nullopt, "none"},
        {"", std::nullopt, "none"},
    };
    const auto templates = shelf();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto found = select(templates, c.reference, c.project);
        // select() returns a variant with three outcomes: one template, an error for an ambiguous
        // reference, or a third alternative for no match. The last branch compares against the
        // word "none", so an unexpected miss prints what had been expected.
        if (const auto* one = std::get_if<SlideTemplate>(&found)) {
            EXPECT_EQ(one->id, c.expected);
        } else if (const auto* error = std::get_if<core::Error>(&found)) {
            EXPECT_EQ(error->message, c.expected);
        } else {
            EXPECT_EQ("none", c.expected);
        }
    }
}

TEST(Labels, name_the_space_a_template_is_shared_in) {
    Shared shared;
    EXPECT_EQ(shared_label(shared, "Weekly"), "Weekly");
    shared.space = TemplateSpace{"user", "u", "Me"};
    EXPECT_EQ(shared_label(shared, "Weekly"), "Personal / Weekly");
    shared.space = TemplateSpace{"project", "p", "Marketing"};
    EXPECT_EQ(shared_label(shared, "Weekly"), "Marketing / Weekly");
    shared.space = TemplateSpace{"organization", "o", "Acme"};
    EXPECT_EQ(shared_label(shared, "Weekly"), "Organization (Acme) / Weekly");
    // A space type outside the known ones falls back to the Personal label and does not show the
    // space's own name.
    shared.space = TemplateSpace{"team", "t", "Ops"};
    EXPECT_EQ(shared_label(shared, "Weekly"), "Personal / Weekly");
}

// ------------------------------------------------------------------ by name, with their messages

TEST_F(Lookup, an_empty_store_answers_the_messages_for_no_templates) {
    // With nothing saved, the message tells the user where to add the template and repeats the
    // name asked for, instead of ending in an empty list of choices.
    auto slides = find_by_name("Weekly", std::nullopt);
    ASSERT_FALSE(slides.ok());
    EXPECT_EQ(slides.error(),
              "No Google Slides templates are saved in Hub. Add \"Weekly\" under Templates, then retry.");
    auto docs = find_doc_by_name("Memo", std::nullopt);
    ASSERT_FALSE(docs.ok());
    EXPECT_EQ(
        docs.error(),
        "No Google Docs templates are saved in Hub. Add \"Memo\" under Templates \u2192 Google Docs, then retry.");
    // Blank is recognised even though the store is empty, because it is built in. The comparison
    // trims the reference, but the message quotes it exactly as typed.
    auto blank = find_by_name(" blank ", std::nullopt);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error(),
              "\" blank \" is a PowerPoint template. Pass file_path (an absolute .pptx path) to create "
              "a PowerPoint file from it.");
}

TEST_F(Lookup, a_name_of_another_kind_says_which_kind_it_is) {
    // "Weekly" is saved both as a Slides and as a Docs template, which the is_doc_template checks
    // at the end depend on.
    File file;
    file.google_slides = {slides_template("s1", "Weekly", "p1"), slides_template("s2", "Board", "p2")};
    file.google_slides[1].shared.space = TemplateSpace{"project", "P1", "Marketing"};
    file.powerpoint = {pptx_template("a1", "Deck A")};
    file.google_docs = {docs_template("d1", "Memo", "doc1"), docs_template("d2", "Weekly", "doc2")};
    keep(file);

    struct Case {
        const char* reference;
        std::string message;
    };
    // A miss among the Slides templates is checked against the other kinds before it is reported
    // as unknown. Only the last row matches no kind, and it lists the Slides templates by their
    // labels, so the shared one appears as "Marketing / Board".
    const std::vector<Case> cases = {
        {"deck a",
         "\"deck a\" is a PowerPoint template. Pass file_path (an absolute .pptx path) to create a "
         "PowerPoint file from it."},
        {"MEMO ",
         "\"MEMO \" is a Google Docs template; create_presentation makes a Google Doc from it when "
         "file_path is left out."},
        {"Plan", "No saved template \"Plan\". Hub has \"Weekly\", \"Marketing / Board\"."},
    };
    for (const auto& c : cases) {
        auto found = find_by_name(c.reference, std::nullopt);
        ASSERT_FALSE(found.ok()) << c.reference;
        EXPECT_EQ(found.error(), c.message);
    }
    EXPECT_EQ(find_by_name("weekly", std::nullopt)->id, "s1");
    // The part after the slash is the template's name, matched without regard to case, and the
    // part before it is the space that s2 is shared in.
    EXPECT_EQ(find_by_name("Marketing / board", std::nullopt)->id, "s2");
    EXPECT_EQ(find_doc_by_name("memo", std::nullopt)->id, "d1");
    auto missing_doc = find_doc_by_name("Plan", std::nullopt);
    ASSERT_FALSE(missing_doc.ok());
    EXPECT_EQ(missing_doc.error(), "No saved Google Docs template \"Plan\". Hub has \"Memo\", \"Weekly\".");

    EXPECT_TRUE(is_doc_template("memo", std::nullopt));
    // find_doc_by_name would find d2 under this name. is_doc_template answers a different
    // question, whether the name should lead to a Docs template, and there the Slides template
    // wins.
    EXPECT_FALSE(is_doc_template("Weekly", std::nullopt)) << "a Slides template of the name comes first";
    EXPECT_FALSE(is_doc_template("Plan", std::nullopt));
}

TEST_F(Lookup, an_ambiguous_docs_reference_counts_as_a_docs_template) {
    File file;
    // The two names differ only in case, so a reference to either one matches both.
    file.google_docs = {docs_template("d1", "Memo", "doc1"), docs_template("d2", "memo", "doc2")};
    file.google_docs[0].shared.space = TemplateSpace{"user", "u", "Me"};
    keep(file);
    // Ambiguity is still a yes here: every candidate is a Docs template, so the kind is known even
    // though the template is not. Choosing between them is left to find_doc_by_name, which returns
    // the error.
    EXPECT_TRUE(is_doc_template("Memo", std::nullopt));
    auto found = find_doc_by_name("Memo", std::nullopt);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(),
              "More than one template is called \"Memo\": \"Personal / Memo\", \"memo\". Pass the one you mean.");
}

// ------------------------------------------------------------------ by id and the lists

TEST_F(Lookup, lists_blank_first_with_its_chart_defaults_and_fills_in_missing_colours) {
    File file;
    file.blank_chart_defaults_id = "cd-blank";
    // Both records start without colours. Only a1 gets a file on disk below, so a2 shows what
    // happens when there is nothing to read colours from.
    file.powerpoint = {pptx_template("a1", "From the Blank deck"), pptx_template("a2", "File gone")};
    keep(file);
    hubtest::write_file(*stored_pptx("a1"), blank_pptx_bytes());

    auto listed = list_pptx();
    ASSERT_TRUE(listed.ok()) << listed.error();
    // Blank is put in front of the two saved templates, so the saved ones start at index 1.
    ASSERT_EQ(listed->size(), 3u);
    const PptxTemplate& blank = listed->at(0);
    EXPECT_EQ(blank.id, "blank");
    EXPECT_EQ(blank.name, "Blank");
    EXPECT_EQ(blank.file_name, "blank-presentation.pptx");
    EXPECT_EQ(blank.slides, 1u);
    EXPECT_TRUE(blank.builtin);
    EXPECT_EQ(blank.colors, kBlankColors);
    // Blank has no record of its own in the store. Its chart defaults are kept in a separate field
    // of the file and copied onto the entry when the list is built.
    EXPECT_EQ(blank.chart_defaults_id, "cd-blank");
    EXPECT_EQ(listed->at(1).colors, kBlankColors);
    // A missing file does not fail the listing. The entry stays in the list with its colours
    // empty.
    EXPECT_TRUE(listed->at(2).colors.empty());

    // The store is read again from disk because listing has a side effect: colours found in a deck
    // are saved, while a2 must stay empty and not be given a placeholder.
    const File after = stored();
    EXPECT_EQ(after.powerpoint[0].colors, kBlankColors) << "the colours found are written to the store";
    EXPECT_TRUE(after.powerpoint[1].colors.empty());

    EXPECT_EQ(find_pptx("blank")->chart_defaults_id, "cd-blank");
    // The lookup goes by the record alone, so a template whose file is gone is still found.
    EXPECT_EQ(find_pptx("a2")->name, "File gone");
    // Ids are matched exactly, unlike names: "Blank" and "A1" differ from real ids only in case
    // and are refused.
    for (const char* id : {"Blank", "A1", "nothing"}) {
        auto found = find_pptx(id);
        ASSERT_FALSE(found.ok()) << id;
        EXPECT_EQ(found.error(), "That template is no longer saved.");
    }
}

TEST_F(Lookup, an_unreadable_store_answers_empty_lists_and_no_longer_saved) {
    // The text is valid JSON, but its one entry has nothing except an id. The store then counts as
    // unreadable as a whole, so not even "s1" can be found.
    hubtest::write_file(*file_path(), "{\"google_slides\": [{\"id\": \"s1\"}]}");
    EXPECT_TRUE(list()->empty());
    EXPECT_TRUE(list_docs()->empty());
    EXPECT_TRUE(office_templates(OfficeKind::word)->empty());
    // The one entry left is the built-in Blank, which does not depend on the store being readable.
    EXPECT_EQ(list_pptx()->size(), 1u);
    EXPECT_EQ(find_doc("s1").error(), "That template is no longer saved.");
    EXPECT_EQ(find_office(OfficeKind::excel, "s1").error(), "That template is no longer saved.");
    // Zero stands for an unknown id, so callers get a number and no error.
    EXPECT_EQ(template_version("s1"), 0u);
}

TEST_F(Lookup, template_version_is_the_google_templates_version) {
    File file;
    // The id "s1" is given to a Slides and a Docs template with different versions, to fix which
    // is looked at first: Slides answers with 5, and the 6 of the Docs one is not reached.
    file.google_slides = {slides_template("s1", "S", "p1")};
    file.google_slides[0].shared.version = 5;
    file.google_docs = {docs_template("s1", "D", "d1"), docs_template("d2", "D2", "d2")};
    file.google_docs[0].shared.version = 6;
    file.google_docs[1].shared.version = 7;
    keep(file);
    EXPECT_EQ(template_version("s1"), 5u);
    EXPECT_EQ(template_version("d2"), 7u);
    EXPECT_EQ(template_version("S1"), 0u);
}

// ------------------------------------------------------------------ names

TEST(Names, are_trimmed_and_cut_to_eighty_characters) {
    // The name is trimmed before it is tested, so one made of blanks counts as missing.
    EXPECT_EQ(clean_name("   \t").error(), "Give the template a name.");
    // U+00A0 is a no-break space, so trimming has to know Unicode white space and not just the
    // ASCII kind.
    EXPECT_EQ(*clean_name("  Weekly \u00a0"), "Weekly");
    EXPECT_EQ(*clean_name(std::string(100, 'n')), std::string(80, 'n'));
    // Each é takes two bytes in UTF-8, so the input is 200 bytes long and the result 160. A limit
    // counted in bytes would stop after 40 letters.
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "\u00e9";
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "\u00e9";
    EXPECT_EQ(*clean_name(accents), eighty) << "characters, not bytes";
}

TEST(Names, clash_with_blank_and_with_the_first_saved_template_of_the_name) {
    // Names are unique across all kinds, so the file mixes Slides, PowerPoint and Word. "Dup" and
    // "dup" already clash with each other, which shows which one is reported.
    File file;
    file.google_slides = {slides_template("s1", "Dup", "p1")};
    file.powerpoint = {pptx_template("a1", "dup"), pptx_template("a2", "Weekly")};
    file.word = {{"w1", " Letter ", "l.docx"}};
    struct Case {
        const char* name;
        std::optional<std::string> clash;
    };
    // The expected value is the name as saved, not as asked for: "letter" reports " Letter " with
    // its spaces, and "DUP" reports the Slides template's "Dup" ahead of the PowerPoint one's
    // "dup". "Blanket" shows that a shared beginning is no clash.
    const std::vector<Case> cases = {
        {"BLANK", "Blank"},     {" blank\t", "Blank"},     {" weekly ", "Weekly"}, {"DUP", "Dup"},
        {"letter", " Letter "}, {"Blanket", std::nullopt}, {"New", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(name_taken(file, c.name), c.clash) << c.name;
}

TEST(Insert, refuses_a_taken_name_and_a_google_file_saved_twice) {
    File file;
    file.google_slides = {slides_template("s1", "weekly", "p1")};
    file.google_docs = {docs_template("d1", "Memo", "doc1")};

    // The saved spelling is quoted, not the new one, so the user can recognise the template that
    // is in the way.
    EXPECT_EQ(insert_pptx(file, pptx_template("a1", "Weekly")).error(),
              "A template named \"weekly\" is already saved.");
    EXPECT_EQ(insert_office(file, OfficeKind::excel, {"x1", "memo", ""}).error(),
              "A template named \"Memo\" is already saved.");
    // The name "Other" is free in both of these calls. What is refused is the Google file id, p1
    // or doc1, which already belongs to a saved template.
    EXPECT_EQ(insert(file, slides_template("s2", "Other", "p1")).error(), "This deck is already saved as \"weekly\".");
    EXPECT_EQ(insert_doc(file, docs_template("d2", "Other", "doc1")).error(),
              "This document is already saved as \"Memo\".");
    // The same id and name as in the refused call now succeed with another file id, so the refusal
    // added nothing to the file that would block a retry.
    ASSERT_TRUE(insert(file, slides_template("s2", "Other", "p2")).ok());
    ASSERT_TRUE(insert_office(file, OfficeKind::word, {"w1", "Letter", ""}).ok());
    EXPECT_EQ(file.google_slides.back().id, "s2");
    EXPECT_EQ(file.word.back().id, "w1");
    EXPECT_TRUE(file.excel.empty());
}

// ------------------------------------------------------------------ chart defaults

TEST(Assign, sets_the_first_template_with_the_id_and_blank_by_its_exact_id) {
    File file;
    // The id is shared by two kinds to show that assign() stops at the first match. PowerPoint is
    // searched before Docs, so the Docs record stays untouched.
    file.powerpoint = {pptx_template("same", "P")};
    file.google_docs = {docs_template("same", "D", "doc")};
    ASSERT_TRUE(assign(file, "same", std::string(" cd-1 ")).ok());
    // Blanks are looked at only to decide whether the value is empty; a value that has content
    // keeps its surrounding spaces.
    EXPECT_EQ(file.powerpoint[0].chart_defaults_id, " cd-1 ") << "stored as given";
    EXPECT_FALSE(file.google_docs[0].chart_defaults_id);
    ASSERT_TRUE(assign(file, "same", std::string("  ")).ok());
    EXPECT_FALSE(file.powerpoint[0].chart_defaults_id) << "a blank value clears";
    ASSERT_TRUE(assign(file, "blank", std::string("cd-b")).ok());
    EXPECT_EQ(file.blank_chart_defaults_id, "cd-b");
    // "blank" is compared as an id, so the capital letter makes it unknown, although as a name it
    // would be matched in any case.
    EXPECT_EQ(assign(file, "Blank", std::string("cd-b")).error(), "That template is no longer saved.");
    ASSERT_TRUE(assign(file, "blank", std::nullopt).ok());
    EXPECT_FALSE(file.blank_chart_defaults_id);
}

TEST(ChartDefaults, effective_prefers_the_templates_own_and_filled_trims) {
    Shared shared;
    shared.inherited_chart_defaults_id = "space-cd";
    EXPECT_EQ(effective(std::string("own"), shared), "own");
    // An empty string counts as not set, so the default inherited from the space applies just as
    // it does for nullopt.
    EXPECT_EQ(effective(std::string(""), shared), "space-cd");
    EXPECT_EQ(effective(std::nullopt, shared), "space-cd");
    EXPECT_EQ(effective(std::nullopt, Shared{}), std::nullopt);
    // filled() turns a blank value into nullopt and trims the rest, so its callers need to test
    // for only one kind of empty.
    EXPECT_EQ(filled(std::string("  cd ")), "cd");
    EXPECT_EQ(filled(std::string(" \t")), std::nullopt);
    EXPECT_EQ(filled(std::nullopt), std::nullopt);
}

// ------------------------------------------------------------------ origins

TEST_F(Lookup, remembers_one_origin_per_file_the_newest) {
    // Five calls leave two entries. The second replaces the first because the target is trimmed
    // before it is compared, the third is kept apart by its kind, and the last two are dropped for
    // a blank target and a blank template id.
    remember_origin("pptx", "  /made/a.pptx ", "t1");
    remember_origin("pptx", "/made/a.pptx", "t2");
    remember_origin("slides", "/made/a.pptx", "t3");
    remember_origin("pptx", "   ", "t4");
    remember_origin("pptx", "/made/b.pptx", " ");
    const File file = stored();
    ASSERT_EQ(file.origins.size(), 2u);
    EXPECT_EQ(file.origins[0].kind, "pptx");
    EXPECT_EQ(file.origins[0].target, "/made/a.pptx");
    EXPECT_EQ(file.origins[0].template_id, "t2");
    EXPECT_EQ(file.origins[1].kind, "slides");
    EXPECT_GT(file.origins[0].at, 1700000000u);
    auto origin = origin_of("pptx", "/made/a.pptx");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->template_id, "t2");
    // Only writing trims the target. Reading compares it as given, so a caller has to pass the
    // same path that was stored.
    EXPECT_FALSE(origin_of("pptx", " /made/a.pptx"));
    EXPECT_FALSE(origin_of("docs", "/made/a.pptx"));
}

TEST_F(Lookup, keeps_the_journal_to_four_hundred_dropping_the_oldest) {
    File file;
    // Fills the journal exactly to its limit, so that one more entry has to push one out: doc-0
    // goes, and doc-1 becomes the first.
    for (int i = 0; i < 400; ++i) file.origins.push_back({"docs", "doc-" + std::to_string(i), "t", 0, "", 100});
    keep(file);
    remember_origin("docs", "doc-new", "t");
    const File after = stored();
    ASSERT_EQ(after.origins.size(), 400u);
    EXPECT_EQ(after.origins.front().target, "doc-1");
    EXPECT_EQ(after.origins.back().target, "doc-new");
}

TEST_F(Lookup, an_origin_records_the_templates_guide_version_and_file_hash) {
    File file;
    // The four ids cover the sources an origin can draw on: a shared PowerPoint file, that plus a
    // Slides template of the same id, a PowerPoint template that is not shared, and an id nobody
    // saved.
    file.powerpoint = {pptx_template("shared", "S"), pptx_template("both", "B"), pptx_template("local", "L")};
    file.powerpoint[0].shared_file = SharedFile{{"user", "u", "Me"}, true, 1, std::string(64, 'a'), 2, 5};
    file.powerpoint[1].shared_file = SharedFile{{"user", "u", "Me"}, true, 1, std::string(64, 'b'), 2, 6};
    file.google_slides = {slides_template("both", "G", "p")};
    // For "both" the two values come from different records: the guide version is the Slides
    // template's 9, not the 6 of the shared file, while the hash is still the shared file's.
    file.google_slides[0].shared.guide_version = 9;
    keep(file);
    // The origins are written after the store is saved, since the version and hash are looked up
    // at the moment of recording. An unknown id is recorded too, with zero and an empty hash.
    for (const char* id : {"shared", "both", "local", "unknown"}) remember_origin("pptx", std::string("/") + id, id);

    struct Case {
        const char* id;
        std::uint64_t guide_version;
        std::string sha;
    };
    for (const Case& c : std::vector<Case>{{"shared", 5, std::string(64, 'a')},
                                           {"both", 9, std::string(64, 'b')},
                                           {"local", 0, ""},
                                           {"unknown", 0, ""}}) {
        auto origin = origin_of("pptx", std::string("/") + c.id);
        ASSERT_TRUE(origin) << c.id;
        EXPECT_EQ(origin->guide_version, c.guide_version) << c.id;
        EXPECT_EQ(origin->template_sha, c.sha) << c.id;
    }
}

TEST_F(Lookup, copies_come_newest_first_and_the_later_recorded_first_among_equal_times) {
    File file;
    // The repeated "/a" could not come from remember_origin, which keeps one entry per kind and
    // target. It is written by hand to show that readers cope with such a journal.
    file.origins = {{"pptx", "/a", "t", 0, "", 10},
                    {"slides", "s", "t", 0, "", 30},
                    {"docs", "d", "other", 0, "", 50},
                    {"pptx", "/b", "t", 0, "", 10},
                    {"pptx", "/a", "t", 0, "", 20}};
    keep(file);
    // Two entries share the time 10: "/a" was recorded first and "/b" later, so "/b" comes out
    // ahead. A plain stable sort by falling time would give the opposite order. Both "/a" entries
    // are listed, since copies_of does not merge duplicates.
    EXPECT_EQ(copies_of("t"),
              (std::vector<Copy>{{"slides", "s", 30}, {"pptx", "/a", 20}, {"pptx", "/b", 10}, {"pptx", "/a", 10}}));
    EXPECT_EQ(origin_of("pptx", "/a")->at, 20u) << "the newest of a hand-edited journal";
    EXPECT_TRUE(copies_of("nobody").empty());
}

// ------------------------------------------------------------------ paths

TEST(Paths, sanitize_file_name_replaces_the_nine_characters_only) {
    // Each forbidden character becomes its own dash, so nine in a row give nine dashes and the
    // length of the name does not change.
    EXPECT_EQ(sanitize_file_name("a\"*/:<>?\\|b"), "a---------b");
    // Control characters and accented letters are left as they are.
    EXPECT_EQ(sanitize_file_name(std::string("Q3 \x01 r\u00e9sum\u00e9.", 13)),
              std::string("Q3 \x01 r\u00e9sum\u00e9.", 13));
}

TEST(Paths, canonical_display_resolves_links_and_keeps_a_path_that_is_not_there) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "real.pptx", "x");
    // The link points back at the directory that contains it, so the path through the link and the
    // direct path name the same file.
    fs::create_directory_symlink(dir.path(), dir / "link");
    EXPECT_EQ(canonical_display(dir / "link" / "real.pptx"), fs::canonical(dir / "real.pptx").string());
    // A path that cannot be resolved comes back exactly as given. Even the ".." stays, so the
    // result must not be taken for a normalised path.
    EXPECT_EQ(canonical_display(dir / "missing" / ".." / "x.pptx"), (dir / "missing" / ".." / "x.pptx").string());
}

}  // namespace
