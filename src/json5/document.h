// A JSON or JSONC settings file open for editing without disturbing it.
//
// People's settings files hold comments, trailing commas, their own
// indentation and other programs' entries. An edit here changes the text of
// one member and nothing else: every byte the edit does not touch stays as
// it was, so comments, key order, quoting and blank lines survive.
//
//     auto doc = TRY(json5::Document::load(text));
//     TRY(doc.set({"mcpServers", "quenda"}, entry));
//     write(doc.text());
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace json5 {

// A path of object keys from the document's value down.
using KeyPath = std::vector<std::string>;

class Document {
public:
    // Reads the text as JSON5 (so JSON and JSONC too), with the errors of
    // json5::parse. A text of white space only is an empty object.
    static core::Result<Document> load(std::string_view text);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // The document's value as it reads now.
    const core::Json& value() const;

    // The value at `path`, or null when a key on the way is missing or
    // leads to something that is not an object. Where a key is repeated, the
    // last one counts. The empty path gives the document's value.
    const core::Json* get(const KeyPath& path) const;

    // Sets the value at `path` (at least one key), creating the objects on
    // the way that are missing:
    // - an existing member keeps its place and gets the new value's text
    //   (nothing changes when it already holds an equal value);
    // - a new member goes at the end of its object, on a line of its own
    //   with the indentation of the member before it when the object spans
    //   lines, else on the object's line; a comma is added after the member
    //   before it, and the new member gets one when that member had a
    //   trailing comma;
    // - new values are plain JSON, pretty-printed with the file's own
    //   indentation step and line breaks (on one line in a one-line object).
    // Fails, changing nothing, when the document's value or a value on the
    // way is not an object.
    core::Status set(const KeyPath& path, const core::Json& value);

    // Removes the member at `path` (every one, when the key is repeated)
    // with its comma and the comments on its line. Answers whether there was
    // one; a missing key or a value on the way that is not an object is not
    // an error. An object left without members closes up to "{}".
    core::Result<bool> remove(const KeyPath& path);

    // The document's text with the edits made so far.
    const std::string& text() const;

private:
    struct State;
    explicit Document(std::unique_ptr<State> state);
    core::Status replace_text(std::string text);

    std::unique_ptr<State> state_;
};

}  // namespace json5
