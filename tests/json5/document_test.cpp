/*
 * Edits JSON5 text through json5::Document and compares the whole resulting text, so a moved
 * comma, space or comment fails a case. The usual path is load, then set or remove by key path,
 * then text(), with get() and value() read back to show that the parsed value follows the text.
 * Most cases sit in tables of before and after texts. The later tests cover paths that lead
 * nowhere, edits that are refused and text that cannot be loaded, where the text must stay as it
 * was or the error must match word for word.
 */
#include "json5/document.h"

#include "core/json.h"
#include "core/text.h"
#include "json5/json5.h"
#include "support/file_shapes.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using core::Json;
using json5::Document;
using json5::KeyPath;

const std::filesystem::path kFixtures = HUB_JSON5_FIXTURES;
// The blank-file test spells this path out again in its expected text, and the connected fixtures
// must hold it too, so a change here has to be made there as well.
const std::string kCommand = "/usr/local/bin/quenda";

// For text that must load. The test of refused text calls Document::load itself, because it needs
// the error.
Document load(std::string_view text) { return formats_test::load<Document>(text); }

std::string fixture(const std::string& name) { return hubtest::read_file(kFixtures / name); }

// The inner braces make args an array of one string, not a plain string. The order args, command,
// type matters because set() writes members in the order the value holds them and the tests
// compare text.
Json entry(bool with_type) {
    Json value = {{"args", {"--mcp"}}, {"command", kCommand}};
    if (with_type) value["type"] = "stdio";
    return value;
}

struct SettingsEdit {
    const char* before;  // fixture names
    const char* after;
    KeyPath path;
    Json value;
    bool removal_restores;  // removing the entry again gives back the first text
};

// Each fixture pair is run in each file shape. The same shape is applied to the before and the
// after text, so an edit that brought in its own style for the new lines would differ from the
// expected text.
TEST(Json5Document, adding_the_entry_to_real_settings_files_changes_only_the_entry) {
    const SettingsEdit cases[] = {
        {"claude_desktop_config.json", "claude_desktop_config.connected.json", {"mcpServers", "quenda"}, entry(false), true},
        {"cursor_mcp.json", "cursor_mcp.connected.json", {"mcpServers", "quenda"}, entry(true), true},
        {"claude.json", "claude.connected.json", {"mcpServers", "quenda"}, entry(true), false},
        {"mcp_config.json", "mcp_config.connected.json", {"mcpServers", "quenda"}, entry(false), false},
        {"opencode.jsonc", "opencode.connected.jsonc", {"mcp", "servers", "quenda"},
         {{"command", {kCommand, "--mcp"}}, {"type", "local"}}, false},
    };
    for (const SettingsEdit& c : cases) {
        for (const formats_test::FileShape& shape : formats_test::kFileShapes) {
            SCOPED_TRACE(std::string(c.before) + ", " + shape.name);
            const std::string before = shape.apply(fixture(c.before));
            const std::string after = shape.apply(fixture(c.after));
            Document doc = load(before);
            ASSERT_TRUE(doc.set(c.path, c.value).ok());
            EXPECT_EQ(doc.text(), after);
            ASSERT_NE(doc.get(c.path), nullptr);
            EXPECT_EQ(*doc.get(c.path), c.value);
            // Everything else reads as before: the old document with the member set.
            Json expected = json5::parse(before).value();
            // The pointer is built key by key, so no key needs escaping, and indexing with it
            // creates the parents that are missing, as set() must do on its own side.
            Json::json_pointer member;
            for (const std::string& key : c.path) member.push_back(key);
            expected[member] = c.value;
            EXPECT_EQ(doc.value(), expected);

            ASSERT_TRUE(doc.set(c.path, c.value).ok());
            EXPECT_EQ(doc.text(), after) << "a second identical edit changed the text";

            if (c.removal_restores) {
                EXPECT_TRUE(doc.remove(c.path).value());
                EXPECT_EQ(doc.text(), before);
                // Removing a member that is already gone is a success with the value false, not an
                // error, and it leaves the text alone.
                EXPECT_FALSE(doc.remove(c.path).value());
                EXPECT_EQ(doc.text(), before);
            }
        }
    }
}

// Blank means empty, white space or a lone byte order mark. Loading keeps such text as it is, and
// the first set() replaces it whole, so the mark and the stray spaces are gone from the result. A
// text with only a comment is not blank: the test of refused text shows it failing to load.
TEST(Json5Document, a_blank_file_is_an_empty_object_and_gets_a_pretty_one) {
    for (const char* blank : {"", "\n", "  \r\n\t", "\xEF\xBB\xBF"}) {
        Document doc = load(blank);
        EXPECT_EQ(doc.value(), Json::object());
        EXPECT_EQ(doc.text(), blank);
        EXPECT_FALSE(doc.remove({"mcpServers", "quenda"}).value());
        ASSERT_TRUE(doc.set({"mcpServers", "quenda"}, entry(false)).ok());
        const std::string pretty = R"({
  "mcpServers": {
    "quenda": {
      "args": [
        "--mcp"
      ],
      "command": "/usr/local/bin/quenda"
    }
  }
}
)";
        // The new object takes its line ends from the blank text. "  \r\n\t" holds a CR LF, so its
        // result uses CR LF throughout, while the other three blanks give LF.
        const bool crlf = std::string_view(blank).find("\r\n") != std::string_view::npos;
        EXPECT_EQ(doc.text(), crlf ? core::replace_all(pretty, "\n", "\r\n") : pretty);
    }
}

struct LayoutCase {
    const char* name;
    const char* before;
    KeyPath path;
    Json value;
    const char* after;
};

// A new member copies its neighbours. In the tabs case "b" sits behind two tabs, so "c" gets two,
// its own member "d" three, and the comma goes right after the 1. In the case with "// one" the
// comma has to land before the comment, since after it the comma would be part of the comment and
// the text would no longer parse.
TEST(Json5Document, new_members_follow_the_layout_around_them) {
    const LayoutCase cases[] = {
        {"one-line object stays on one line", R"({"mcpServers": {"a": {"command": "x"}}})", {"mcpServers", "b"},
         {{"args", {"--mcp"}}, {"command", "y"}},
         R"({"mcpServers": {"a": {"command": "x"}, "b": {"args": ["--mcp"], "command": "y"}}})"},
        {"one-line object with a trailing comma", "{a: 1,}", {"b"}, 2, R"({a: 1, "b": 2,})"},
        {"empty object in a pretty file opens up", "{\n  \"mcpServers\": {},\n  \"x\": 1\n}\n", {"mcpServers", "q"},
         Json::array({1}), "{\n  \"mcpServers\": {\n    \"q\": [\n      1\n    ]\n  },\n  \"x\": 1\n}\n"},
        {"empty object on one line inside a one-line object", R"({"a": {}, "b": 1})", {"a", "k"}, "v",
         R"({"a": {"k": "v"}, "b": 1})"},
        {"empty document object", "{}", {"k"}, true, "{\n  \"k\": true\n}"},
        {"comment in an empty object stays", "{\n  \"s\": { // none yet\n  }\n}", {"s", "k"}, 1,
         "{\n  \"s\": { // none yet\n    \"k\": 1\n  }\n}"},
        {"tabs", "{\n\t\"a\": {\n\t\t\"b\": 1\n\t}\n}", {"a", "c"}, Json::object({{"d", 2}}),
         "{\n\t\"a\": {\n\t\t\"b\": 1,\n\t\t\"c\": {\n\t\t\t\"d\": 2\n\t\t}\n\t}\n}"},
        {"comment after the last member stays on its line", "{\n  \"a\": 1 // one\n}", {"b"}, 2,
         "{\n  \"a\": 1, // one\n  \"b\": 2\n}"},
        {"closing brace on the last member's line", "{\n  \"a\": 1}", {"b"}, 2, "{\n  \"a\": 1,\n  \"b\": 2}"},
        {"missing objects are made on the way", "{\n  \"a\": 1\n}", {"x", "y", "z"}, "v",
         "{\n  \"a\": 1,\n  \"x\": {\n    \"y\": {\n      \"z\": \"v\"\n    }\n  }\n}"},
        {"keys that need escapes", "{}", {"quote\"d"}, "line\nbreak", "{\n  \"quote\\\"d\": \"line\\nbreak\"\n}"},
        {"a repeated key: the last one is edited", "{\n  \"a\": 1,\n  \"a\": 2\n}", {"a"}, 3,
         "{\n  \"a\": 1,\n  \"a\": 3\n}"},
        {"an existing value keeps its place", "{\n  // c\n  'a': [1,2], b: 2\n}", {"a"}, Json::array({3}),
         "{\n  // c\n  'a': [\n    3\n  ], b: 2\n}"},
        {"an equal value, written otherwise, is left alone", "{a: {y: 0x2, x: +1, }}", {"a"},
         Json::object({{"y", 2}, {"x", 1}}), "{a: {y: 0x2, x: +1, }}"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = load(c.before);
        ASSERT_TRUE(doc.set(c.path, c.value).ok());
        EXPECT_EQ(doc.text(), c.after);
        // With a repeated key, get() must give the last copy, the one that set() edited: 3 in that
        // case, while the first "a" still says 1.
        EXPECT_EQ(*doc.get(c.path), c.value);
    }
}

struct RemovalCase {
    const char* name;
    const char* before;
    KeyPath path;
    const char* after;
};

// What shares the member's line goes with it, and what stands on a line of its own stays. Removing
// "b" in the first case takes "// about b" along, but "// keep" survives. When the last member
// goes, the comma before it goes too, even with a comment behind it: "1, // about a" becomes "1 //
// about a". A file that ended its members with a trailing comma keeps that style.
TEST(Json5Document, removing_a_member_takes_its_comma_and_its_line_comments) {
    const RemovalCase cases[] = {
        {"middle member", "{\n  \"a\": 1,\n  \"b\": 2, // about b\n  \"c\": 3\n}", {"b"}, "{\n  \"a\": 1,\n  \"c\": 3\n}"},
        {"last member gives up the comma before it", "{\n  \"a\": 1, // about a\n  \"b\": {\n    \"x\": 1\n  }\n}",
         {"b"}, "{\n  \"a\": 1 // about a\n}"},
        {"last member with a trailing comma", "{\n  a: 1,\n  b: 2,\n}", {"b"}, "{\n  a: 1,\n}"},
        {"only member closes the object", "{\n  \"s\": {\n    \"q\": {}\n  }\n}", {"s", "q"}, "{\n  \"s\": {}\n}"},
        {"only member beside a comment keeps it", "{\n  \"s\": {\n    // keep\n    \"q\": 1\n  }\n}", {"s", "q"},
         "{\n  \"s\": {\n    // keep\n  }\n}"},
        {"one-line first member", R"({"a": 1, "b": 2})", {"a"}, R"({"b": 2})"},
        {"one-line last member", R"({"a": 1, "b": 2})", {"b"}, R"({"a": 1})"},
        {"closing brace on the line", "{ \"a\": 1,\n  \"b\": 2 }", {"b"}, "{ \"a\": 1 }"},
        {"every copy of a repeated key", "{\n  \"a\": 1,\n  \"b\": 0,\n  \"a\": 2\n}", {"a"}, "{\n  \"b\": 0\n}"},
        {"CRLF lines", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n", {"b"}, "{\r\n  \"a\": 1\r\n}\r\n"},
        {"block comment on the line goes too", "{\n  \"a\": 1, /* about a */\n  \"b\": 2\n}", {"a"},
         "{\n  \"b\": 2\n}"},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = load(c.before);
        ASSERT_TRUE(doc.remove(c.path).value());
        EXPECT_EQ(doc.text(), c.after);
        // This also shows that no earlier copy of a repeated key is left to come back into view.
        EXPECT_EQ(doc.get(c.path), nullptr);
        EXPECT_FALSE(doc.remove(c.path).value());
    }
}

// The paths fail in different ways: an absent key at the top and one level down, a step through
// the number 1, and an index into an array, which a key path does not do.
TEST(Json5Document, missing_paths_change_nothing) {
    const std::string text = "{\"a\": {\"b\": 1}, \"l\": [1]}";
    Document doc = load(text);
    for (const KeyPath& path : {KeyPath{"x"}, KeyPath{"a", "x"}, KeyPath{"a", "b", "c"}, KeyPath{"l", "0"}, KeyPath{}}) {
        // The empty path names the whole document, so it is the one path here for which get()
        // finds something. remove() still answers false for it.
        EXPECT_EQ(doc.get(path) == nullptr, !path.empty());
        EXPECT_FALSE(doc.remove(path).value());
    }
    EXPECT_EQ(doc.text(), text);
    EXPECT_EQ(*doc.get({"a", "b"}), 1);
    EXPECT_EQ(*doc.get({}), doc.value());
}

// The error names the path up to the value that blocks the way, joined with dots: for a, b, c it
// is a.b, which holds 1. At the top there is no key to name, so the message speaks of the
// document's value.
TEST(Json5Document, refuses_edits_through_values_that_are_not_objects) {
    Document doc = load("{\"mcpServers\": [], \"a\": {\"b\": 1}}");
    EXPECT_EQ(doc.set({"mcpServers", "quenda"}, 1).error(), "mcpServers is not an object");
    EXPECT_EQ(doc.set({"a", "b", "c"}, 1).error(), "a.b is not an object");
    EXPECT_EQ(doc.set({}, 1).error(), "a key path is needed to set a value");
    EXPECT_EQ(doc.text(), "{\"mcpServers\": [], \"a\": {\"b\": 1}}");

    Document list = load("// a list\n[1, 2]");
    EXPECT_EQ(list.set({"a"}, 1).error(), "the document's value is not an object");
    // Unlike set(), remove() treats a list at the top as a member not found, not as an error.
    EXPECT_FALSE(list.remove({"a"}).value());
    EXPECT_EQ(list.text(), "// a list\n[1, 2]");
}

// A single trailing comma is allowed, so the error points at the second one, in column 10. The
// comment is 24 characters long, which puts the end of the text in column 25.
TEST(Json5Document, unreadable_text_is_refused_with_the_readers_error) {
    EXPECT_EQ(Document::load("{\n  \"a\": 1,,\n}").error(),
              "expected a key or '}' but found ',' at line 2, column 10");
    EXPECT_EQ(Document::load("// nothing but a comment").error(),
              "expected a value but found the end of the text at line 1, column 25");
}

TEST(Json5Document, indentation_step_comes_from_the_file) {
    // Four spaces, with the first nested member deeper than its object.
    Document doc = load("{\n    \"a\": {}\n}");
    ASSERT_TRUE(doc.set({"a", "b"}, Json::object({{"c", 1}})).ok());
    // "a" stands 4 spaces in, which gives the step, so "b" lands at 8 and "c" at 12.
    EXPECT_EQ(doc.text(), "{\n    \"a\": {\n        \"b\": {\n            \"c\": 1\n        }\n    }\n}");
}

}  // namespace
