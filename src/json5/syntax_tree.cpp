/*
 * Records where values stand in the text while passing events on to ValueBuilder, so one read
 * yields both the value and its nodes. A key waits in key_ until add_node ties it to the value
 * that follows.
 */
#include "json5/syntax_tree.h"

namespace json5::detail {

std::size_t SyntaxTree::add_node(std::size_t begin, std::size_t end, bool object) {
    const std::size_t index = nodes_.size();
    const std::size_t parent = open_.empty() ? kNone : open_.back();
    nodes_.push_back(Node{begin, end, parent, object, {}});
    // The parent is looked up by index after push_back, which may have moved the nodes.
    if (parent != kNone && nodes_[parent].object) {
        nodes_[parent].members.push_back(Member{std::move(key_), key_begin_, index, kNone});
    }
    return index;
}

void SyntaxTree::begin_container(bool object, std::size_t begin) {
    // The end is provisional until end_container sets it.
    open_.push_back(add_node(begin, begin, object));
    ValueBuilder::begin_container(object, begin);
}

void SyntaxTree::end_container(std::size_t end) {
    nodes_[open_.back()].end = end;
    open_.pop_back();
    ValueBuilder::end_container(end);
}

void SyntaxTree::key(std::string& name, std::size_t begin) {
    // Copied, since the base class moves the name away.
    key_ = name;
    key_begin_ = begin;
    ValueBuilder::key(name, begin);
}

void SyntaxTree::scalar(core::Json&& value, std::size_t begin, std::size_t end) {
    if (open_.empty() || nodes_[open_.back()].object) add_node(begin, end, false);
    ValueBuilder::scalar(std::move(value), begin, end);
}

void SyntaxTree::member_comma(std::size_t at) { nodes_[open_.back()].members.back().comma = at; }

}  // namespace json5::detail
