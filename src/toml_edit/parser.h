// Reads a TOML text into its model and the map of where everything stands.
// Private to the module.
#pragma once

#include "toml_edit/model.h"

#include <string_view>
#include <vector>

namespace toml_edit::detail {

// Offsets are bytes into the text; an `end` points past the last byte.

// The keys before the first header form the first section, with no header.
struct Section {
    std::size_t table = Model::kRoot;
    std::size_t header_begin = 0;  // the header's line
    std::size_t header_end = 0;    // past its line break
    std::size_t last_entry = kNone;  // its last key/value line, if any
};

// A `keys = value` line (its value may run over several lines).
struct Entry {
    std::size_t section = 0;
    std::size_t line_begin = 0;  // start of the key's line
    std::size_t line_end = 0;    // past the line break after the value and its comment
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

struct InlineTable {
    std::size_t open = 0;   // the '{'
    std::size_t close = 0;  // the '}'
    std::vector<std::size_t> members;
};

struct InlineMember {
    std::size_t table = 0;  // its InlineTable
    std::size_t key_begin = 0;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

struct Parsed {
    Model model;
    std::vector<Section> sections;
    std::vector<Entry> entries;
    std::vector<InlineTable> inline_tables;
    std::vector<InlineMember> inline_members;
};

// Deepest nesting of tables, arrays and inline tables (the document's own
// table not counted), as for JSON.
inline constexpr std::size_t kMaxDepth = 512;

// Reads TOML 1.0. Errors say what and where: "... at line 3, column 5".
core::Result<Parsed> parse(std::string_view text);

}  // namespace toml_edit::detail
