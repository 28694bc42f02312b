// The reader's XML tree. Names stay exactly as written, prefixes included;
// namespace declarations are ordinary attributes and no prefix is ever
// resolved. Every question matches elements and attributes by local name
// (after the last ':'), so p:sp and dsp:sp both answer to "sp".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pptx/error.h"

namespace sheetloom_pptx::xml {

struct Node;

// Deepest level the walks (find, find_all, text, write_el) look into.
inline constexpr int kMaxWalkDepth = 256;
// What one parse may hold: elements in all, and elements open at once.
inline constexpr std::size_t kMaxElements = 4'000'000;
inline constexpr std::size_t kMaxOpenElements = 256;

// An element's children: a vector whose destruction walks a deep hand-built
// tree with a work list instead of one stack frame per level.
struct Children : std::vector<Node> {
  using std::vector<Node>::vector;
  Children() = default;
  Children(std::vector<Node>&& nodes) noexcept;
  Children(const Children&) = default;
  Children(Children&&) noexcept = default;
  Children& operator=(const Children&) = default;
  Children& operator=(Children&&) noexcept = default;
  ~Children();
};

struct El {
  std::string name;                                         // qualified, as written
  std::vector<std::pair<std::string, std::string>> attrs;   // document order, repeats kept
  Children children;

  // Local name: after the last ':', or the whole name.
  std::string_view local() const;
  bool is(std::string_view local_name) const { return local() == local_name; }

  // By the lookup rules: a prefixed request matches any prefix but never an
  // unprefixed attribute or a namespace declaration; an unprefixed request
  // prefers the exact name, then any prefixed one.
  std::optional<std::string_view> attr(std::string_view name) const;
  std::optional<std::int64_t> i64(std::string_view name) const;
  std::optional<double> f64(std::string_view name) const;
  // "1"/"true"/"on" and "0"/"false"/"off", trimmed; anything else is absent.
  std::optional<bool> boolean(std::string_view name) const;

  // First direct child element with this local name, or null.
  const El* child(std::string_view local_name) const;
  El* child(std::string_view local_name);
  // The "val" attribute of the first such child.
  std::optional<std::string_view> child_val(std::string_view local_name) const;
  // Steps through first children by local name; empty list: this element.
  const El* path(std::initializer_list<std::string_view> local_names) const;
  // Descendants (this element excluded) in document order, parents first.
  const El* find(std::string_view local_name) const;
  std::vector<const El*> find_all(std::string_view local_name) const;
  // All descendant text, concatenated.
  std::string text() const;

  // Child elements in order (text nodes skipped).
  template <class F>
  void for_each_child(F&& f) const;
};

struct Node {
  std::variant<El, std::string> value;

  const El* element() const { return std::get_if<El>(&value); }
  El* element() { return std::get_if<El>(&value); }
  const std::string* text() const { return std::get_if<std::string>(&value); }
};

inline Children::Children(std::vector<Node>&& nodes) noexcept : std::vector<Node>(std::move(nodes)) {}

template <class F>
void El::for_each_child(F&& f) const {
  for (const Node& node : children)
    if (const El* el = node.element()) f(*el);
}

struct Doc {
  El root;
};

// Parses a part. Fails with the malformed-XML kind only for what the
// tokenizer rejects, "no root element" and the size limits (4,000,000
// elements, 256 open levels); everything else is tolerated.
Result<Doc> parse(std::string_view bytes);

// CR LF and lone CR become LF.
std::string line_ends(std::string_view text);
// Appends text as the last child, merging with a trailing text node.
void push_text(El& element, std::string_view text);

// Length in bytes of the Unicode white space character (UTF-8) that starts
// `s`, or 0; and `s` without such characters at either end. Typed attribute
// values and formulas are trimmed of them, so a no-break space separates as
// a plain space would.
std::size_t space_at(std::string_view s);
std::string_view trim_space(std::string_view s);

// A decimal number: optional sign, digits with an optional fraction, an
// optional exponent, nothing else. Too small is zero; too large is absent.
std::optional<double> parse_decimal(std::string_view s);

std::string esc(std::string_view text);
std::string esc_attr(std::string_view text);
// Appends the element's XML (no declaration, no indentation). Callers pass 0.
void write_el(const El& element, std::string& out, int depth = 0);

}  // namespace sheetloom_pptx::xml
