// Plans an edit of a TOML text as splices (which bytes become what), so
// that everything the edit does not concern stays as it was. Private to the
// module.
#pragma once

#include "toml_edit/parser.h"

#include <string>
#include <string_view>
#include <vector>

namespace toml_edit::detail {

struct Splice {
    std::size_t begin = 0;  // [begin, end) of the old text becomes `text`
    std::size_t end = 0;
    std::string text;
};

// The text with the splices made; they must not overlap.
std::string apply_splices(std::string_view text, std::vector<Splice> splices);

class EditPlanner {
public:
    EditPlanner(std::string_view text, const Parsed& parsed);

    // Gives `path` the value: in place when the key exists (no splices when
    // it already holds an equal value), else as a new key where the table
    // is written (see Document::set).
    core::Result<std::vector<Splice>> set(const Keys& path, const core::Json& value) const;

    // Takes out the node and everything under it: its key/value lines,
    // inline-table members, and the sections of its tables.
    std::vector<Splice> remove(std::size_t node) const;

private:
    struct Origins {
        std::vector<std::size_t> sections, entries, inline_members;
    };
    Origins origins_under(std::size_t node) const;

    std::vector<Splice> insert(std::size_t table, const Keys& keys, const std::string& value) const;
    std::vector<Splice> insert_inline(std::size_t record, const Keys& keys, const std::string& value) const;
    std::vector<Splice> insert_lines(std::size_t pos, std::vector<std::string> lines, bool blank_before) const;
    std::vector<Splice> remove_inline_members(const std::vector<std::size_t>& members) const;
    std::size_t section_end(std::size_t section) const;

    std::string_view text_;
    const Parsed& parsed_;
    const Model& model_;
    std::string line_break_;
};

}  // namespace toml_edit::detail
