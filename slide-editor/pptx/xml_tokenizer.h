// The pull tokenizer under xml::parse. It is relaxed where real decks need
// it: end tags are delivered without their names checked, references in text
// come as events of their own, a document type declaration is skipped whole
// (nothing in it is ever used) and a malformed attribute is left out of its
// tag. It rejects what it cannot tokenise: an unterminated tag, comment,
// CDATA section, processing instruction or declaration, a tag without a
// name, and a '&' in text with no ';' before the next '<' or '&'.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sheetloom_pptx::xml::detail {

struct RawAttr {
  std::string_view name;
  std::string_view value;  // between the quotes, references unresolved
};

enum class Token {
  StartTag,    // text: the name; attrs
  EmptyTag,    // text: the name; attrs
  EndTag,      // text: the name as written, never compared
  Text,        // text: raw character data, never empty
  CData,       // text: the section's content
  Reference,   // text: what stands between '&' and ';'
  Skipped,     // comment, processing instruction, declaration, DTD
  End,
  Error,       // error(): the message
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input) : input_(input), at_(input.data()) {}

  Token next();

  std::string_view text() const { return text_; }
  std::span<const RawAttr> attrs() const { return attrs_; }
  const std::string& error() const { return error_; }

 private:
  Token tag(const char* lt);
  Token markup_decl(const char* lt);
  Token skip_past(const char* lt, const char* from, std::string_view closer, std::string_view what);
  Token doctype(const char* lt);
  Token fail(std::string_view what, const char* where);

  std::string_view input_;
  const char* at_;
  std::string_view text_;
  std::vector<RawAttr> attrs_;
  std::string error_;
};

}  // namespace sheetloom_pptx::xml::detail
