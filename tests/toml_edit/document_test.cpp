/*
 * Loads TOML texts into toml_edit::Document, edits them with set and remove, and compares the
 * complete resulting text, so comments, blank lines, line ends and the spelling of untouched
 * values are checked along with the data. The values are read back with get, value and is_table to
 * show that text and data still agree after an edit. Larger fixture files cover the client entry
 * that connect() writes, and small tables of cases cover where new keys land and what a removal
 * takes along. Refused edits must leave the text exactly as it was.
 */
#include "toml_edit/document.h"

#include "core/json.h"
#include "core/text.h"
#include "support/file_shapes.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using core::Json;
using toml_edit::Document;
using toml_edit::KeyPath;

const std::filesystem::path kFixtures = HUB_TOML_FIXTURES;
const std::string kCommand = "/usr/local/bin/quenda";
// The table that connect() fills and that the removal checks take out again.
const KeyPath kEntry = {"mcp_servers", "quenda"};

Document load(std::string_view text) { return formats_test::load<Document>(text); }

std::string fixture(const std::string& name) { return hubtest::read_file(kFixtures / name); }

// What connecting the Codex client writes: the command, then the arguments.
void connect(Document& doc) {
    // The first call creates the table if it is missing and the second adds its key below, so the
    // order of the calls is the order in the file. A failed ASSERT leaves only this helper; the
    // test that called it runs on.
    ASSERT_TRUE(doc.set({"mcp_servers", "quenda", "command"}, kCommand).ok());
    ASSERT_TRUE(doc.set({"mcp_servers", "quenda", "args"}, Json::array({"--mcp"})).ok());
}

struct SettingsFile {
    const char* before;  // fixture names
    const char* after;
    bool removal_restores;  // removing the entry's table gives back the first text
};

// Each fixture pair is tried in every file shape, then edited a second time and, where the table
// says so, undone.
TEST(TomlDocument, connecting_codex_changes_only_the_servers_entry) {
    const SettingsFile cases[] = {
        {"codex_config.toml", "codex_config.connected.toml", true},
        {"codex_servers_table.toml", "codex_servers_table.connected.toml", true},
        {"codex_dotted.toml", "codex_dotted.connected.toml", true},
        {"codex_inline.toml", "codex_inline.connected.toml", false},
        {"codex_repair.toml", "codex_repair.connected.toml", false},
        {"codex_projects.toml", "codex_projects.connected.toml", true},
    };
    const Json entry = {{"command", kCommand}, {"args", {"--mcp"}}};
    for (const SettingsFile& c : cases) {
        for (const formats_test::FileShape& shape : formats_test::kFileShapes) {
            SCOPED_TRACE(std::string(c.before) + ", " + shape.name);
            // The same shape is put on both texts, so the edit has to carry it over to the lines
            // it adds.
            const std::string before = shape.apply(fixture(c.before));
            const std::string after = shape.apply(fixture(c.after));
            Document doc = load(before);
            // Taken before the edit, as the measure for everything outside the entry.
            const Json untouched = doc.value();
            connect(doc);
            EXPECT_EQ(doc.text(), after);
            EXPECT_TRUE(doc.is_table(kEntry));
            EXPECT_EQ(doc.get({"mcp_servers", "quenda", "command"}), Json(kCommand));
            EXPECT_EQ(doc.get({"mcp_servers", "quenda", "args"}), Json::array({"--mcp"}));
            // Everything else reads as before.
            Json rest = doc.value();
            Json expected_rest = untouched;
            // The entry is erased on both sides, because a file may already have held one before
            // connecting. If the file had no mcp_servers at all, connecting created that table, so
            // its empty remainder is dropped before the comparison.
            rest["mcp_servers"].erase("quenda");
            if (expected_rest.contains("mcp_servers")) expected_rest["mcp_servers"].erase("quenda");
            if (rest["mcp_servers"].empty() && !expected_rest.contains("mcp_servers")) rest.erase("mcp_servers");
            EXPECT_EQ(rest, expected_rest);

            connect(doc);
            EXPECT_EQ(doc.text(), after) << "a second identical edit changed the text";

            if (c.removal_restores) {
                EXPECT_TRUE(doc.remove(kEntry).value());
                EXPECT_EQ(doc.text(), before);
                // A second removal finds nothing, answers false and leaves the text alone.
                EXPECT_FALSE(doc.remove(kEntry).value());
                EXPECT_EQ(doc.text(), before);
            }
        }
    }
}

// A text with only a line break or a byte order mark counts as blank: it stays in front, and the
// section follows with no separating empty line.
TEST(TomlDocument, a_blank_file_gets_a_section_of_its_own) {
    for (const char* blank : {"", "\n", "\xEF\xBB\xBF"}) {
        Document doc = load(blank);
        EXPECT_EQ(doc.value(), Json::object());
        EXPECT_FALSE(doc.is_table(kEntry));
        connect(doc);
        const std::string section = "[mcp_servers.quenda]\ncommand = \"/usr/local/bin/quenda\"\nargs = [\"--mcp\"]\n";
        EXPECT_EQ(doc.text(), blank + section);
    }
    Document comment_only = load("# Codex settings");
    connect(comment_only);
    // After existing text the section is set off by an empty line. The comment had no line break
    // at its end, so the result has none either.
    EXPECT_EQ(comment_only.text(),
              "# Codex settings\n\n[mcp_servers.quenda]\ncommand = \"/usr/local/bin/quenda\"\nargs = [\"--mcp\"]");
}

struct EditCase {
    const char* name;
    const char* before;
    KeyPath path;
    Json value;
    const char* after;
};

// The place of a new key decides which table it belongs to. A root key has to go before the first
// header, since below "[a]" it would become a.k. A table that exists only through "[a.b]" has no
// lines of its own, so setting a.k adds an "[a]" header at the end.
TEST(TomlDocument, new_keys_go_where_their_table_is_written) {
    const EditCase cases[] = {
        {"after the last key of the section, indented alike", "[a]\n  x = 1\n  y = [\n    2,\n  ]\n\n[b]\n", {"a", "z"},
         "v", "[a]\n  x = 1\n  y = [\n    2,\n  ]\n  z = \"v\"\n\n[b]\n"},
        {"right after the header of an empty section", "[a]\n# note\n[b]", {"a", "z"}, true,
         "[a]\nz = true\n# note\n[b]"},
        {"a root key before the first header", "# top\n\n[a]\nx = 1\n", {"k"}, 1, "# top\n\nk = 1\n[a]\nx = 1\n"},
        {"an implicit table gets its header", "[a.b]\nx = 1\n", {"a", "k"}, 1, "[a.b]\nx = 1\n\n[a]\nk = 1\n"},
        {"a sub-table after the parent's last section", "[a]\nx = 1\n\n[a.b]\ny = 2\n\n[c]\nz = 3\n", {"a", "n", "k"},
         "v", "[a]\nx = 1\n\n[a.b]\ny = 2\n\n[a.n]\nk = \"v\"\n\n[c]\nz = 3\n"},
        {"into an inline table", "t = { a = 1 }", {"t", "b"}, Json::array({1, 2}), "t = { a = 1, b = [1, 2] }"},
        {"into an empty inline table", "t = {}", {"t", "b"}, 1, "t = { b = 1 }"},
        {"beside the dotted keys of a table", "[s]\nx.a = 1\nx.b = 2\ny = 0\n", {"s", "x", "c"}, 3,
         "[s]\nx.a = 1\nx.b = 2\nx.c = 3\ny = 0\n"},
        {"a dotted table inside an inline table", "t = { x.a = 1 }", {"t", "x", "b"}, 2, "t = { x.a = 1, x.b = 2 }"},
        {"keys and text that need quotes", "", {"a b", "c"}, "say \"hi\"\n\ttab\x01",
         "[\"a b\"]\nc = \"say \\\"hi\\\"\\n\\ttab\\u0001\"\n"},
        {"numbers, booleans and nested values", "", {"v"},
         Json::array({1, -2, 2.5, 3.0, 1e300, true, Json::object({{"k", "v"}, {"e", Json::object()}}), Json::array()}),
         "v = [1, -2, 2.5, 3.0, 1e+300, true, { k = \"v\", e = {} }, []]\n"},
        {"an existing value keeps its place and its comment", "a = 1 # one\nb = 2\n", {"a"}, "x",
         "a = \"x\" # one\nb = 2\n"},
        {"a multi-line value is replaced whole", "a = [\n  1,\n  2,\n]\nb = 0\n", {"a"}, Json::array({3}),
         "a = [3]\nb = 0\n"},
        {"an inline member is replaced in place", "t = { a = 1, b = 2 }", {"t", "a"}, 5, "t = { a = 5, b = 2 }"},
        {"an equal value, written otherwise, is left alone", "a = 0x10\nb = 'x'\n", {"a"}, 16, "a = 0x10\nb = 'x'\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = load(c.before);
        const auto status = doc.set(c.path, c.value);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(doc.text(), c.after);
        // Reading back catches text that looks right but parses differently. In the last case 0x10
        // already equals 16, so set leaves the spelling alone and get still returns 16.
        EXPECT_EQ(doc.get(c.path), c.value);
    }
}

struct RemovalCase {
    const char* name;
    const char* before;
    KeyPath path;
    const char* after;
};

// A table can be scattered over the text. Removing s.q takes the dotted line "q.k" and the
// sections "[s.q.sub]" and "[s.q.more]", yet keeps "[s.r]" between them. Empty lines go with the
// section so that no double gap is left, and a text without a final line break still has none
// afterwards.
TEST(TomlDocument, removing_takes_a_key_or_a_table_with_everything_under_it) {
    const RemovalCase cases[] = {
        {"a key line with its comment", "a = 1\nb = 2 # two\nc = 3\n", {"b"}, "a = 1\nc = 3\n"},
        {"a multi-line value", "a = [\n  1, # one\n]\nb = 2\n", {"a"}, "b = 2\n"},
        {"a section between others", "[a]\nx = 1\n\n[b]\ny = 2\n\n[c]\n", {"b"}, "[a]\nx = 1\n\n[c]\n"},
        {"the last section", "[a]\nx = 1\n\n[b]\ny = 2\n", {"b"}, "[a]\nx = 1\n"},
        {"a table with its sub-tables and dotted keys",
         "[s]\nq.k = 1\nother = 2\n\n[s.q.sub]\nz = 3\n\n[s.r]\n\n[s.q.more]\nw = 4\n", {"s", "q"},
         "[s]\nother = 2\n\n[s.r]\n"},
        {"an implicit table removes its sections", "[a.b]\nx = 1\n[a.c]\ny = 2\n[d]\n", {"a"}, "[d]\n"},
        {"a comment after a section stays", "[a]\nx = 1\n# about b\n[b]\n", {"a"}, "# about b\n[b]\n"},
        {"an array of tables", "[[p]]\nn = 1\n[p.sub]\nk = 1\n\n[[p]]\nn = 2\n\n[q]\n", {"p"}, "[q]\n"},
        {"an inline member", "t = { a = 1, b = { c = 2 }, d = 3 }", {"t", "b"}, "t = { a = 1, d = 3 }"},
        {"the last inline member", "t = {a=1,b=2}", {"t", "b"}, "t = {a=1}"},
        {"a dotted table in an inline table", "t = { x.a = 1, y = 0, x.b = 2 }", {"t", "x"}, "t = { y = 0 }"},
        {"every member of an inline table", "t = { a = 1 }", {"t", "a"}, "t = {}"},
        {"an inline table as a whole", "t = { a = 1 }\nu = 2", {"t"}, "u = 2"},
        {"the last line of a text without a line break", "a = 1\nb = 2", {"b"}, "a = 1"},
        {"a dotted table with an array of tables under it, last in the text",
         "a.m = 1\nc = 2\na.q = 3\n\n[[a.p]]\nm = 1", {"a"}, "c = 2"},
        {"CRLF lines", "[a]\r\nx = 1\r\n\r\n[b]\r\ny = 2\r\n", {"b"}, "[a]\r\nx = 1\r\n"},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = load(c.before);
        ASSERT_TRUE(doc.remove(c.path).value());
        EXPECT_EQ(doc.text(), c.after);
        EXPECT_FALSE(doc.get(c.path).has_value());
        // Removing a path that is gone is no error; it answers false.
        EXPECT_FALSE(doc.remove(c.path).value());
    }
}

// JSON has no date type, so a TOML date-time reads as its text. A dotted key inside an inline
// table reads as a nested object, so t.i.a is a table although no header names it. The empty path
// stands for the whole document.
TEST(TomlDocument, reads_values_at_paths) {
    const Document doc = load(
        "title = \"x\"\n[owner]\ndob = 1979-05-27T07:32:00-08:00\n[[p]]\nn = 1\n[t]\ni = { a.b = 1 }\n");
    EXPECT_EQ(doc.get({"owner", "dob"}), Json("1979-05-27T07:32:00-08:00"));
    EXPECT_EQ(doc.get({"t", "i"}), Json::parse(R"({"a":{"b":1}})"));
    EXPECT_EQ(doc.get({"p"}), Json::parse(R"([{"n":1}])"));
    EXPECT_EQ(doc.get({}), doc.value());
    EXPECT_FALSE(doc.get({"p", "n"}).has_value()) << "paths do not walk into arrays of tables";
    EXPECT_FALSE(doc.get({"title", "x"}).has_value());
    EXPECT_FALSE(doc.get({"nope"}).has_value());
    EXPECT_TRUE(doc.is_table({"owner"}));
    EXPECT_TRUE(doc.is_table({"t", "i", "a"}));
    EXPECT_FALSE(doc.is_table({"p"}));
    EXPECT_FALSE(doc.is_table({"title"}));
    EXPECT_FALSE(doc.is_table({"nope"}));
}

// The error names the part of the path that blocks the edit: for a.b.c that is "a.b", which holds
// an array. The text is compared once at the end, so a partial change by any of the calls would
// show.
TEST(TomlDocument, refuses_edits_that_do_not_fit_and_changes_nothing) {
    const std::string text = "mcp_servers = 1\n[a]\nb = [1]\n[[p]]\n[t.u]\n";
    Document doc = load(text);
    EXPECT_EQ(doc.set({"mcp_servers", "quenda", "command"}, "x").error(), "mcp_servers is not a table");
    EXPECT_EQ(doc.set({"a", "b", "c"}, 1).error(), "a.b is not a table");
    EXPECT_EQ(doc.set({"a"}, 1).error(), "a is a table");
    EXPECT_EQ(doc.set({"t"}, 1).error(), "t is a table");
    EXPECT_EQ(doc.set({"p"}, 1).error(), "p is an array of tables");
    EXPECT_EQ(doc.set({"p", "x"}, 1).error(), "p is not a table");
    EXPECT_EQ(doc.set({"a", "n"}, nullptr).error(), "TOML cannot hold null");
    // The null sits inside an array, so the check has to go through nested values and not just the
    // outer one.
    EXPECT_EQ(doc.set({"a", "n"}, Json::array({nullptr})).error(), "TOML cannot hold null");
    // This is 2^64 - 1, above 9223372036854775807, the largest signed 64-bit integer.
    EXPECT_EQ(doc.set({"a", "n"}, Json(18446744073709551615ULL)).error(),
              "18446744073709551615 is too large for a TOML integer");
    // The byte 0xFF never occurs in UTF-8, so it is refused in a value here and in a key on the
    // next line.
    EXPECT_EQ(doc.set({"a", "n"}, "\xFF").error(), "text for TOML must be valid UTF-8");
    EXPECT_EQ(doc.set({"a", "\xFF"}, 1).error(), "keys for TOML must be valid UTF-8");
    EXPECT_EQ(doc.set({}, 1).error(), "a key path is needed to set a value");
    EXPECT_FALSE(doc.remove({}).value());
    EXPECT_FALSE(doc.remove({"a", "b", "c"}).value());
    EXPECT_EQ(doc.text(), text);
}

}  // namespace
