/*
 * Splits XML text into tokens, one for each call of next(), which looks at the byte at at_ and
 * hands anything starting with '<' to tag(). From there '!' forms go through markup_decl() to
 * skip_past() or doctype(). A successful step moves at_ just past what it consumed, while fail()
 * moves it to the end of the input. Names, text and attribute values are views into the input, so
 * that buffer must outlive them, and a later call may replace text_ and attrs_.
 */
#include "pptx/xml_tokenizer.h"

#include <cstring>

namespace sheetloom_pptx::xml::detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

const char* find_char(const char* from, const char* end, char c) {
  if (from >= end) return nullptr;
  return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

// The needle must not be empty, since its first byte drives the search.
const char* find_text(const char* from, const char* end, std::string_view needle) {
  while (from < end) {
    const char* hit = find_char(from, end, needle.front());
    if (!hit) return nullptr;
    // Hits are visited left to right, so if the needle does not fit here it fits nowhere later.
    if (static_cast<std::size_t>(end - hit) < needle.size()) return nullptr;
    if (std::memcmp(hit, needle.data(), needle.size()) == 0) return hit;
    from = hit + 1;
  }
  return nullptr;
}

bool starts(const char* at, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - at) >= prefix.size() &&
         std::memcmp(at, prefix.data(), prefix.size()) == 0;
}

// Only the input byte is raised to upper case, so the prefix must be given in capitals.
bool starts_no_case(const char* at, const char* end, std::string_view prefix) {
  if (static_cast<std::size_t>(end - at) < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = at[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Token Tokenizer::fail(std::string_view what, const char* where) {
  error_ = std::string(what) + " at byte " + std::to_string(where - input_.data());
  // With at_ at the end, the next call returns End rather than a second error, so a caller has to
  // act on Error when it comes.
  at_ = input_.data() + input_.size();
  return Token::Error;
}

Token Tokenizer::next() {
  const char* end = input_.data() + input_.size();
  if (at_ >= end) return Token::End;
  const char* start = at_;
  if (*start == '<') return tag(start);

  const char* lt = find_char(start, end, '<');
  if (!lt) lt = end;
  if (*start == '&') {
    // The name runs to the first ';', which must come before any other '&'
    // and before the next '<'.
    const char* semi = find_char(start + 1, lt, ';');
    // The search stops at the ';' so that "&lt;&gt;" gives two references, while "&a&b;" fails at
    // its first '&'.
    const char* amp = find_char(start + 1, semi ? semi : lt, '&');
    if (!semi || amp) return fail("unclosed reference", start);
    text_ = std::string_view(start + 1, static_cast<std::size_t>(semi - start - 1));
    at_ = semi + 1;
    return Token::Reference;
  }
  // Text stops before a reference: "a&lt;b" arrives as Text "a", Reference "lt", Text "b".
  const char* amp = find_char(start, lt, '&');
  const char* stop = amp ? amp : lt;
  text_ = std::string_view(start, static_cast<std::size_t>(stop - start));
  at_ = stop;
  return Token::Text;
}

// Errors point at the opening '<', not at the place where the input ran out.
Token Tokenizer::tag(const char* lt) {
  const char* end = input_.data() + input_.size();
  const char* p = lt + 1;
  if (p >= end) return fail("unterminated tag", lt);
  if (*p == '!') return markup_decl(lt);
  // The search starts after the '?', so "<?>" does not close itself.
  if (*p == '?') return skip_past(lt, p + 1, "?>", "unterminated processing instruction");
  if (*p == '/') {
    const char* gt = find_char(p + 1, end, '>');
    if (!gt) return fail("unterminated tag", lt);
    const char* name = p + 1;
    // Whatever follows white space in an end tag is dropped: "</p:sp >" gives "p:sp".
    const char* name_end = name;
    while (name_end < gt && !is_space(*name_end)) ++name_end;
    text_ = std::string_view(name, static_cast<std::size_t>(name_end - name));
    at_ = gt + 1;
    return Token::EndTag;
  }

  const char* name = p;
  while (p < end && !is_space(*p) && *p != '>' && *p != '/') ++p;
  // Both "<>" and "< a>" end up here.
  if (p == name) return fail("missing element name", lt);
  text_ = std::string_view(name, static_cast<std::size_t>(p - name));
  attrs_.clear();
  // Each pass returns or consumes at least one byte, even for a lone '=', so the loop ends.
  for (;;) {
    while (p < end && is_space(*p)) ++p;
    if (p >= end) return fail("unterminated tag", lt);
    char c = *p;
    if (c == '>') {
      at_ = p + 1;
      return Token::StartTag;
    }
    if (c == '/') {
      if (p + 1 < end && p[1] == '>') {
        at_ = p + 2;
        return Token::EmptyTag;
      }
      ++p;  // a stray '/', left out like a malformed attribute
      continue;
    }
    if (is_quote(c)) {  // a value without a name: left out
      const char* close = find_char(p + 1, end, c);
      if (!close) return fail("unterminated tag", lt);
      p = close + 1;
      continue;
    }
    const char* attr_name = p;
    while (p < end && !is_space(*p) && *p != '=' && *p != '>' && *p != '/' && !is_quote(*p)) ++p;
    std::string_view attr(attr_name, static_cast<std::size_t>(p - attr_name));
    while (p < end && is_space(*p)) ++p;
    if (p >= end) return fail("unterminated tag", lt);
    // p already stands on the next item, so <a b c="1"> loses b and keeps c.
    if (*p != '=') continue;  // a name without a value: left out
    ++p;
    while (p < end && is_space(*p)) ++p;
    if (p >= end) return fail("unterminated tag", lt);
    // An unquoted value may hold a '/', but "/>" ends it, so <a b=c/d/> is still an empty tag.
    if (is_quote(*p)) {
      // Only the same quote closes the value; a '>' or the other quote inside belongs to it.
      const char* close = find_char(p + 1, end, *p);
      if (!close) return fail("unterminated tag", lt);
      if (!attr.empty()) attrs_.push_back({attr, std::string_view(p + 1, static_cast<std::size_t>(close - p - 1))});
      p = close + 1;
      continue;
    }
    // An unquoted value: left out with its name.
    while (p < end && !is_space(*p) && *p != '>' && !(*p == '/' && p + 1 < end && p[1] == '>')) ++p;
  }
}

Token Tokenizer::markup_decl(const char* lt) {
  const char* end = input_.data() + input_.size();
  const char* p = lt + 2;
  if (starts(p, end, "--")) return skip_past(lt, p + 2, "-->", "unterminated comment");
  if (starts(p, end, "[CDATA[")) {
    const char* body = p + 7;
    // The content stays raw, so a '&' in it yields no Reference, and it may be empty, unlike Text.
    const char* close = find_text(body, end, "]]>");
    if (!close) return fail("unterminated CDATA section", lt);
    text_ = std::string_view(body, static_cast<std::size_t>(close - body));
    at_ = close + 3;
    return Token::CData;
  }
  if (starts_no_case(p, end, "DOCTYPE")) return doctype(lt);
  return fail("unknown markup", lt);
}

Token Tokenizer::skip_past(const char* lt, const char* from, std::string_view closer, std::string_view what) {
  const char* end = input_.data() + input_.size();
  const char* close = find_text(from, end, closer);
  if (!close) return fail(what, lt);
  at_ = close + closer.size();
  return Token::Skipped;
}

// Consumed whole, its internal subset included: quoted literals, comments and
// processing instructions inside it may hold '>' or ']'.
Token Tokenizer::doctype(const char* lt) {
  const char* end = input_.data() + input_.size();
  // Steps over the nine bytes of "<!DOCTYPE".
  const char* p = lt + 9;
  bool in_subset = false;
  while (p < end) {
    char c = *p;
    if (is_quote(c)) {
      const char* close = find_char(p + 1, end, c);
      if (!close) break;
      p = close + 1;
    } else if (in_subset && starts(p, end, "<!--")) {
      // Skipping the comment as a unit keeps an apostrophe in it from being read as an opening
      // quote.
      const char* close = find_text(p + 4, end, "-->");
      if (!close) break;
      p = close + 3;
    } else if (in_subset && starts(p, end, "<?")) {
      const char* close = find_text(p + 2, end, "?>");
      if (!close) break;
      p = close + 2;
    } else if (c == '[' && !in_subset) {
      // From here a '>' ends only an inner declaration; the closing one counts after the ']'.
      in_subset = true;
      ++p;
    } else if (c == ']' && in_subset) {
      in_subset = false;
      ++p;
    } else if (c == '>' && !in_subset) {
      at_ = p + 1;
      return Token::Skipped;
    } else {
      ++p;
    }
  }
  // Reached when the input runs out or when a literal, comment or instruction inside is never
  // closed.
  return fail("unterminated document type declaration", lt);
}

}  // namespace sheetloom_pptx::xml::detail
