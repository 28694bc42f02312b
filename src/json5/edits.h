// Plans an edit of a JSON5 text as splices: which bytes to replace with
// what, chosen so that everything else stays as it was. Private to the
// module.
#pragma once

#include "core/json_fwd.h"
#include "json5/layout.h"
#include "json5/syntax_tree.h"

#include <string>
#include <string_view>
#include <vector>

namespace json5::detail {

struct Splice {
    std::size_t begin = 0;  // [begin, end) of the old text becomes `text`
    std::size_t end = 0;
    std::string text;
};

// The text with the splices made. Splices must not overlap; two at the same
// offset go in the order given.
std::string apply_splices(std::string_view text, std::vector<Splice> splices);

class EditPlanner {
public:
    // `nodes` is the text's syntax tree.
    EditPlanner(std::string_view text, const std::vector<Node>& nodes);

    // A new value for the member of `object`.
    std::vector<Splice> replace_value(std::size_t object, const Member& member, const core::Json& value) const;

    // A new member at the end of `object`.
    std::vector<Splice> insert_member(std::size_t object, std::string_view key, const core::Json& value) const;

    // Takes the member out of `object` with its comma and the comments on
    // its line.
    std::vector<Splice> remove_member(std::size_t object, std::size_t index) const;

private:
    std::vector<Splice> insert_first_member(std::size_t object, std::string_view key, const core::Json& value) const;
    std::string pretty_member(std::string_view key, const core::Json& value, std::string_view indent) const;
    bool spans_lines(const Node& node) const;
    std::string find_indent_unit() const;

    std::string_view text_;
    const std::vector<Node>& nodes_;
    Style style_;
};

}  // namespace json5::detail
