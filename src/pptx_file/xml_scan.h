// Light reading and splicing of a part's XML, without building a tree: the
// elements of one local name and their attributes, one attribute of a tag,
// and text inserted before a closing tag. Whatever is not touched stays byte
// for byte as it was.
#pragma once

#include "core/result.h"
#include "pptx_file/xml_reader.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pptx_file {

// The attributes of one element in document order: the qualified name as
// written (invalid UTF-8 replaced) and the value with its references decoded.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// "p:sldId" -> "sldId": the text after the first ":", or the whole name.
std::string_view local_name(std::string_view qualified);

// Calls `on_tag` with every start and empty-element tag in document order.
// Fails with the reader's message alone (callers put their own words in
// front), also on an end tag that matches no start tag.
core::Result<void> scan_tags(std::string_view xml, const std::function<void(const XmlTag&)>& on_tag);

// The attributes of every element whose local name is `name`, under any
// prefix and at any depth. An attribute that cannot be read or whose value
// does not decode is left out. Fails with "XML: {}".
core::Result<std::vector<Attributes>> elements(std::string_view xml, std::string_view name);

// The decoded value of the first attribute named exactly `name`; nothing when
// there is none or its value does not decode.
std::optional<std::string> attr(const XmlTag& tag, std::string_view name);

// The same for the first attribute whose name ends with `suffix`: ":id"
// finds r:id under any prefix, and not a bare id.
std::optional<std::string> attr_suffix(const XmlTag& tag, std::string_view suffix);

// The value of `key` in an attribute list, compared exactly; nothing when absent.
const std::string* find_attribute(const Attributes& attributes, std::string_view key);

// `snippet` placed before the last "</name>"; an empty element "<name .../>"
// is opened up to hold it. `name` is matched as literal text, prefix included.
core::Result<std::string> insert_before_close(std::string_view xml, std::string_view name, std::string_view snippet);

// Text for a double-quoted attribute value: "&", "<", ">" and the double
// quote escaped, and the characters XML 1.0 cannot hold left out, so outside
// text can never make a part that no longer parses.
std::string escape_attr(std::string_view text);

}  // namespace pptx_file
