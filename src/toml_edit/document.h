// A TOML settings file open for editing without disturbing it.
//
// The text is read as TOML 1.0 and kept: an edit replaces or adds the few
// bytes it concerns, so comments, blank lines, key order, quoting and the
// other tables stay exactly as they were.
//
//     auto doc = TRY(toml_edit::Document::load(text));
//     TRY(doc.set({"mcp_servers", "quenda", "command"}, command));
//     TRY(doc.set({"mcp_servers", "quenda", "args"}, core::Json::array({"--mcp"})));
//     write(doc.text());
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toml_edit {

// A path of keys from the document's table down. It walks through tables
// only, never into an array of tables.
using KeyPath = std::vector<std::string>;

class Document {
public:
    // Reads TOML 1.0; an empty or blank text is an empty document. Invalid
    // TOML, duplicate keys and tables defined twice included, is refused
    // with what is wrong and where ("duplicate key a.b at line 4, column 1").
    static core::Result<Document> load(std::string_view text);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // The whole document as a JSON object, keys in the order of the text.
    // Tables (inline ones too) are objects; arrays of tables are arrays of
    // objects; dates and times are their text as written; inf, nan and
    // floats beyond a double's range are null.
    core::Json value() const;

    // The value at `path`, or none when a key is missing.
    std::optional<core::Json> get(const KeyPath& path) const;

    // Whether `path` names a table (a [header] table, a table only named on
    // the way to one, a dotted-key table or an inline table).
    bool is_table(const KeyPath& path) const;

    // Sets the value at `path`. A string, a number, a boolean, an array or
    // an object (written as an inline table) may be set; null may not.
    // - An existing key keeps its place and gets the new value's text
    //   (nothing changes when it already holds an equal value).
    // - A new key goes where its table is written: on a new line after the
    //   table's last key/value line; as one more dotted key beside the
    //   dotted keys that made the table; into the braces of an inline table.
    // - A table that is not written yet gets a [section] of its own, after
    //   the last section of the table above it, e.g. [mcp_servers.quenda]
    //   after the last [mcp_servers.*] section.
    // Fails, changing nothing, when a key on the way holds a value that is
    // not a table, or when `path` names a table.
    core::Status set(const KeyPath& path, const core::Json& value);

    // Removes the key or table at `path` with everything under it: its
    // key/value lines (with their comments), its [sections] and those of
    // its sub-tables, its members of inline tables. Answers whether there was
    // anything to remove.
    core::Result<bool> remove(const KeyPath& path);

    // The document's text with the edits made so far.
    const std::string& text() const;

private:
    struct State;
    explicit Document(std::unique_ptr<State> state);
    core::Status replace_text(std::string text);

    std::unique_ptr<State> state_;
};

}  // namespace toml_edit
