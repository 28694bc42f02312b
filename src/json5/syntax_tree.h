// Where each object, member and value of a JSON5 text stands, for editing
// the text in place. Private to the module.
#pragma once

#include "json5/value_builder.h"

#include <cstddef>
#include <string>
#include <vector>

namespace json5::detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Member {
    std::string key;
    std::size_t key_begin = 0;
    std::size_t value = 0;      // index of the value's node
    std::size_t comma = kNone;  // offset of the comma that follows the member
};

// A value in the text. Only values that an edit can reach get a node: the
// document's value, every container and every member's value; scalars
// inside arrays have none.
struct Node {
    std::size_t begin = 0;  // [begin, end) is the value's text
    std::size_t end = 0;
    std::size_t parent = kNone;  // the container holding the value
    bool object = false;
    std::vector<Member> members;  // objects, in the order of the text
};

// Listens to the reader like the value builder and also records the nodes;
// the document's node is the first.
class SyntaxTree : public ValueBuilder {
public:
    void begin_container(bool object, std::size_t begin) override;
    void end_container(std::size_t end) override;
    void key(std::string& name, std::size_t begin) override;
    void scalar(core::Json&& value, std::size_t begin, std::size_t end) override;
    void member_comma(std::size_t at) override;

    std::vector<Node> take_nodes() { return std::move(nodes_); }

private:
    std::size_t add_node(std::size_t begin, std::size_t end, bool object);

    std::vector<Node> nodes_;
    std::vector<std::size_t> open_;  // open containers' nodes, innermost last
    std::string key_;
    std::size_t key_begin_ = 0;
};

}  // namespace json5::detail
