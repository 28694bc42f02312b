/*
 * Pins the stored text of the template records in both directions: store_text against a Python
 * rendering and literal text, parse_store against what store_text wrote and against hand-written
 * JSON. Strictness and tolerance are tested apart: one table holds texts that must be refused
 * whole, and one text mixes absent, null and unknown members that must be accepted. The tests
 * share no state; the fuller records come from varied_store in the fixture, and the small texts
 * from builders that leave a gap for each case to fill.
 */
#include "slide_templates/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "store_fixture.h"
#include "support/env.h"

namespace {

using namespace slide_templates;
using templatestest::varied_store;

// Two stores are compared, the empty one and one with varied records, so that both the bare lists
// and the record members are checked against Python's layout.
TEST(StoreText, is_what_python_writes_for_the_same_records) {
    hubtest::TempDir dir;
    for (const File& file : {File{}, varied_store()}) {
        // Python sees the records with their keys sorted, so the order and
        // the members it writes come from its own layout, not from ours.
        hubtest::write_file(dir / "records.json", core::to_sorted_json(to_json(file)));
        EXPECT_EQ(store_text(file), templatestest::python_layout(dir / "records.json"));
    }
}

TEST(StoreText, of_an_empty_store_is_the_five_empty_lists_and_no_final_newline) {
    EXPECT_EQ(store_text(File{}),
              "{\n  \"google_slides\": [],\n  \"powerpoint\": [],\n  \"google_docs\": [],\n  \"excel\": [],\n"
              "  \"word\": []\n}");
}

// The keys are collected into a vector and compared as one, so their order counts as well as their
// presence.
TEST(StoreText, writes_a_google_templates_shared_part_inside_its_object_after_its_own_keys) {
    const core::Json record = to_json(varied_store().google_slides[1]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "url", "presentation_id", "chart_defaults_id", "space",
                                              "can_edit", "version", "guide_version", "inherited_chart_defaults_id"}));
    // This is 2^64 - 1, the largest unsigned 64-bit number, which would lose digits if it passed
    // through a double on the way.
    EXPECT_EQ(record["version"].get<std::uint64_t>(), 18446744073709551615ull);
}

// The round trip compares whole File values, so a member that is written but not read back, or the
// reverse, shows up as long as varied_store gives it a value other than its default.
TEST(ParseStore, reads_back_every_record_it_wrote) {
    const File file = varied_store();
    auto read = parse_store(store_text(file));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, file);
}

struct RefusedText {
    const char* why;
    std::string text;
};

// One Google Slides template, complete but for what `extra` replaces.
std::string slides_with(const std::string& members) {
    // The members are pasted straight after the last value, so a non-empty text must begin with a
    // comma: `, "version": -1` gives a record ending in `"presentation_id": "p", "version": -1}`.
    return R"({"google_slides": [{"id": "a", "name": "A", "url": "https://x", "presentation_id": "p")" + members +
           "}]}";
}

// The record lacks "slides", so on its own it is already refused. Cases about another member must
// supply "slides" themselves, or they would pass for the wrong reason.
std::string pptx_with(const std::string& members) {
    return R"({"powerpoint": [{"id": "a", "name": "A", "file_name": "a.pptx")" + members + "}]}";
}

// The shared file opened here has a space but neither can_edit nor version. Each case gives one of
// the two, which leaves the other as the single missing member.
std::string shared_file_with(const std::string& members) {
    return pptx_with(R"(, "slides": 1, "shared_file": {"space": {"type": "user", "id": "u", "name": "Me"})" + members +
                     "}");
}

// Each text has one fault, and the reason beside it is printed when the text is accepted. The
// numbers sit at the edges: 18446744073709551616 is one more than 64 bits can hold, and 1.0 is
// refused although its value is whole, because it is written as a decimal.
TEST(ParseStore, refuses_the_whole_text_for_any_fault_anywhere) {
    const std::vector<RefusedText> cases = {
        {"a Slides template without url", R"({"google_slides": [{"id": "a", "name": "A", "presentation_id": "p"}]})"},
        {"a key twice in a record", slides_with(R"(, "name": "B")")},
        {"a key twice at the top", R"({"excel": [], "word": [], "excel": []})"},
        {"a key twice in an unknown member", R"({"extra": {"k": 1, "k": 2}})"},
        {"a truncated write", store_text(varied_store()).substr(0, 200)},
        {"not JSON at all", "slide templates"},
        {"an empty file", ""},
        {"a list at the top", "[]"},
        {"a version given as text", slides_with(R"(, "version": "1")")},
        {"a negative version", slides_with(R"(, "version": -1)")},
        {"a version with a fraction", slides_with(R"(, "version": 1.5)")},
        {"a version written as a decimal", slides_with(R"(, "guide_version": 1.0)")},
        {"a version beyond 64 bits", slides_with(R"(, "version": 18446744073709551616)")},
        {"can_edit given as null", slides_with(R"(, "can_edit": null)")},
        {"a space without a name", slides_with(R"(, "space": {"type": "user", "id": "u"})")},
        {"a PowerPoint template without slides", pptx_with("")},
        {"a colour that is a number", pptx_with(R"(, "slides": 1, "colors": ["#000000", 0])")},
        {"builtin given as text", pptx_with(R"(, "slides": 1, "builtin": "false")")},
        {"a shared file without can_edit", shared_file_with(R"(, "version": 1)")},
        {"a shared file without version", shared_file_with(R"(, "can_edit": true)")},
        {"a shared file without space", pptx_with(R"(, "slides": 1, "shared_file": {"can_edit": true, "version": 1})")},
        {"an Excel template whose file name is null", R"({"excel": [{"id": "x", "name": "X", "file_name": null}]})"},
        {"an origin without target", R"({"origins": [{"kind": "pptx", "template_id": "a"}]})"},
        {"an origin time given as text",
         R"({"origins": [{"kind": "pptx", "target": "t", "template_id": "a", "at": "1"}]})"},
        {"a list that is an object", R"({"word": {}})"},
        {"the Blank chart defaults as a number", R"({"blank_chart_defaults_id": 3})"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_store(c.text).ok()) << c.why;
    }
}

// Null counts as absent for optional members such as space and unsynced_copy, unlike can_edit,
// where the table above has null refused. Unknown members are skipped at the top, in an origin and
// in a shared file.
TEST(ParseStore, fills_in_what_is_missing_and_writes_it_back_by_the_writing_rules) {
    const std::string text = R"({
      "origins": [{"template_id": "a1", "target": "/t.pptx", "kind": "pptx", "unknown": [1, 2]}],
      "google_docs": [{"id": "d", "name": "D", "url": "https://d", "document_id": "doc",
                       "inherited_chart_defaults_id": null, "space": null}],
      "powerpoint": [{"id": "a1", "name": "A", "file_name": "", "slides": 0,
                      "shared_file": {"space": {"name": "Me", "id": "u", "type": "user"}, "can_edit": false,
                                      "version": 2, "unsynced_copy": null, "future": true}}],
      "later": {"anything": "goes"}
    })";
    auto read = parse_store(text);
    ASSERT_TRUE(read.ok()) << read.error();
    const File& file = *read;
    ASSERT_EQ(file.google_docs.size(), 1u);
    // A Google template without a can_edit of its own is taken as editable, with version 0 and no
    // space.
    EXPECT_TRUE(file.google_docs[0].shared.can_edit);
    EXPECT_EQ(file.google_docs[0].shared.version, 0u);
    EXPECT_FALSE(file.google_docs[0].shared.space);
    ASSERT_EQ(file.powerpoint.size(), 1u);
    EXPECT_FALSE(file.powerpoint[0].builtin);
    EXPECT_TRUE(file.powerpoint[0].colors.empty());
    ASSERT_TRUE(file.powerpoint[0].shared_file);
    EXPECT_EQ(file.powerpoint[0].shared_file->sha256, "");
    EXPECT_FALSE(file.powerpoint[0].shared_file->unsynced_copy);
    ASSERT_EQ(file.origins.size(), 1u);
    EXPECT_EQ(file.origins[0].template_sha, "");
    EXPECT_EQ(file.origins[0].at, 0u);
    EXPECT_TRUE(file.google_slides.empty() && file.excel.empty() && file.word.empty());

    const std::string written = store_text(file);
    EXPECT_NE(written.find("\"builtin\": false"), std::string::npos);
    EXPECT_NE(written.find("\"colors\": []"), std::string::npos);
    // This can only come from the Google Docs record, where it was filled in: the PowerPoint
    // template's shared file says false.
    EXPECT_NE(written.find("\"can_edit\": true"), std::string::npos);
    // Defaults are written for some members but not for others: an empty template_sha and unset
    // optional members leave no key behind. The unknown members are gone too, so reading and
    // writing a store drops what the reader does not know.
    for (const char* gone : {"template_sha", "unknown", "later", "future", "unsynced_copy",
                             "inherited_chart_defaults_id", "blank_chart_defaults_id"}) {
        EXPECT_EQ(written.find(gone), std::string::npos) << gone;
    }
}

}  // namespace
