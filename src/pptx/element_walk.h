// Small walks over the tree that the editor's modules share.
#pragma once

#include "pptx/xml.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace pptx::detail {

// The first child of `element` with this local name; none when either is missing.
inline const xml::Element* child_of(const xml::Element* element, std::string_view local) {
    return element == nullptr ? nullptr : element->child(local);
}

// Removes every child element with one of these local names.
inline void remove_children(xml::Element& element, std::initializer_list<std::string_view> locals) {
    std::erase_if(element.children, [&](const xml::Node& node) {
        const xml::Element* child = node.element();
        return child != nullptr && std::find(locals.begin(), locals.end(), xml::local_name(child->name)) != locals.end();
    });
}

// Removes the attribute with exactly this key.
inline void remove_attr(xml::Element& element, std::string_view key) {
    std::erase_if(element.attrs, [&](const auto& attr) { return attr.first == key; });
}

}  // namespace pptx::detail
