#include "pptx/xml.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "pptx/xml_tokenizer.h"

namespace sheetloom_pptx::xml {
namespace {

constexpr std::string_view kTooDeep = "document too large or too deeply nested";
constexpr std::string_view kTooLarge = "document too large";
constexpr std::string_view kNoRoot = "no root element";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// ---- UTF-8 ----------------------------------------------------------------

// Length of the valid sequence at p, or 0 when p starts an invalid one.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Bytes up to the first non-ASCII one, eight at a time.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool valid_utf8(std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  p += ascii_prefix(s);
  while (p < end) {
    std::size_t n = utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Each maximal invalid subsequence becomes one U+FFFD.
void append_lossy(std::string& out, std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    std::size_t n = utf8_sequence(p, end);
    if (n) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
      continue;
    }
    out += kReplacement;
    // Skip the lead byte and whatever continuation bytes it could still have
    // owned, so one broken character gives one replacement.
    unsigned char c = *p++;
    std::size_t want = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    while (want-- && p < end && (*p & 0xC0) == 0x80 && utf8_sequence(p, end) == 0) {
      // only bytes that can continue this lead (checked loosely: any 10xxxxxx)
      ++p;
    }
  }
}

std::string lossy(std::string_view s) {
  if (ascii_prefix(s) == s.size() || valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  append_lossy(out, s);
  return out;
}

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ---- references -----------------------------------------------------------

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends what the reference names; false (nothing appended) for an unknown
// entity, a malformed character reference or one to a non-character.
bool resolve_reference(std::string_view name, std::string& out) {
  if (name.size() >= 2 && name[0] == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    if (digits[0] == 'x') {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
      int d = c >= '0' && c <= '9'   ? c - '0'
              : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
      if (d < 0) return false;
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
      if (value > 0x10FFFF) return false;
    }
    if (!is_xml_char(value)) return false;
    append_code_point(out, value);
    return true;
  }
  if (name == "amp") out += '&';
  else if (name == "lt") out += '<';
  else if (name == "gt") out += '>';
  else if (name == "quot") out += '"';
  else if (name == "apos") out += '\'';
  else return false;
  return true;
}

// ---- building ---------------------------------------------------------------

void append_line_ends(std::string& out, std::string_view text) {
  std::size_t from = 0;
  while (from < text.size()) {
    auto* cr = static_cast<const char*>(std::memchr(text.data() + from, '\r', text.size() - from));
    if (!cr) break;
    std::size_t at = static_cast<std::size_t>(cr - text.data());
    out.append(text, from, at - from);
    out += '\n';
    from = at + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
  out.append(text, from, std::string_view::npos);
}

// The last node as a text node to append to, made when missing.
std::string& trailing_text(std::vector<Node>& nodes) {
  if (!nodes.empty())
    if (auto* text = std::get_if<std::string>(&nodes.back().value)) return *text;
  return std::get<std::string>(nodes.emplace_back(Node{std::string()}).value);
}

void append_text(std::vector<Node>& nodes, std::string_view text) {
  if (!text.empty()) trailing_text(nodes).append(text);
}

void push_normalised(std::vector<Node>& nodes, std::string_view text) {
  if (text.empty()) return;
  if (std::memchr(text.data(), '\r', text.size()) == nullptr) {
    append_text(nodes, text);
    return;
  }
  append_line_ends(trailing_text(nodes), text);
}

bool needs_normalising(std::string_view value) {
  for (char c : value)
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
  return false;
}

// Attribute-value normalisation for an attribute of undeclared type; the raw
// value (made valid UTF-8) when it is not valid UTF-8 or a reference fails.
std::string attr_value(std::string_view raw) {
  bool ascii = ascii_prefix(raw) == raw.size();
  if (!ascii && !valid_utf8(raw)) return lossy(raw);
  if (!needs_normalising(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r') {
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '\t' || c == '\n') {
      out += ' ';
    } else if (c == '&') {
      std::size_t semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos || !resolve_reference(raw.substr(i + 1, semi - i - 1), out))
        return std::string(raw);
      i = semi;
    } else {
      out += c;
    }
  }
  return out;
}

void fill_start(El& element, std::string_view name, std::span<const detail::RawAttr> attrs);

// Fills a new element in place: a default node already holds an empty El.
El& start_el(std::vector<Node>& siblings, std::string_view name, std::span<const detail::RawAttr> attrs) {
  El& element = std::get<El>(siblings.emplace_back().value);
  fill_start(element, name, attrs);
  return element;
}

void fill_start(El& element, std::string_view name, std::span<const detail::RawAttr> attrs) {
  element.name = lossy(name);
  if (attrs.empty()) return;
  element.attrs.reserve(attrs.size());
  for (const auto& attr : attrs) element.attrs.emplace_back(lossy(attr.name), attr_value(attr.value));
}

// Decodes UTF-16 after its byte-order mark into UTF-8 and drops a leading
// XML declaration (it names an encoding that no longer holds).
std::string from_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  if (bytes.size() < 4) return out;
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 2;
  std::size_t units = (bytes.size() - 2) / 2;
  out.reserve(units * 3 / 2);
  auto unit = [&](std::size_t i) -> char16_t {
    const unsigned char* u = p + 2 * i;
    return little_endian ? static_cast<char16_t>(u[0] | (u[1] << 8)) : static_cast<char16_t>((u[0] << 8) | u[1]);
  };
  for (std::size_t i = 0; i < units; ++i) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      append_code_point(out, c);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_code_point(out, u);
    }
  }
  if (out.starts_with("<?xml")) {
    std::size_t close = out.find("?>");
    if (close != std::string::npos) out.erase(0, close + 2);
  }
  return out;
}

PptxError malformed(std::string_view message) { return PptxError::malformed_xml(std::string(message)); }

// The elements open while a part is built. Each one's children are gathered
// in a list kept for its depth and reused by every element at that depth,
// then moved into the element, sized once, when it closes. Grown in place,
// an element's own list was reallocated, and every earlier child moved, at
// each doubling: a sixth of the time to build and free the corpus's trees.
class OpenElements {
 public:
  OpenElements() {
    open_.reserve(32);
    gathered_.reserve(32);
  }

  bool empty() const { return open_.empty(); }
  std::size_t depth() const { return open_.size(); }
  // The children gathered so far for the innermost open element.
  std::vector<Node>& innermost() { return gathered_[open_.size() - 1]; }

  // The new element lives in its parent's gathered list, which does not
  // grow while the element is open; moving that list's holder (the outer
  // vector growing) leaves its nodes where they are.
  void open(El& element) {
    open_.push_back(&element);
    if (gathered_.size() < open_.size()) gathered_.emplace_back();
  }

  void close_innermost() {
    std::vector<Node>& children = innermost();
    open_.back()->children.assign(std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
    children.clear();
    open_.pop_back();
  }

 private:
  std::vector<El*> open_;
  std::vector<std::vector<Node>> gathered_;  // by depth; kept for the next element there
};

Result<Doc> build(std::string_view text) {
  detail::Tokenizer tokens(text);
  std::optional<El> root;
  OpenElements open;
  El top;  // the outermost open element, before it becomes the root
  std::size_t count = 0;
  for (;;) {
    switch (tokens.next()) {
      case detail::Token::StartTag: {
        if (root) break;
        if (++count > kMaxElements || open.depth() >= kMaxOpenElements) return malformed(kTooDeep);
        if (open.empty()) {
          fill_start(top, tokens.text(), tokens.attrs());
          open.open(top);
        } else {
          open.open(start_el(open.innermost(), tokens.text(), tokens.attrs()));
        }
        break;
      }
      case detail::Token::EmptyTag: {
        if (root) break;
        if (++count > kMaxElements) return malformed(kTooLarge);
        if (open.empty()) {
          root.emplace();
          fill_start(*root, tokens.text(), tokens.attrs());
        } else {
          start_el(open.innermost(), tokens.text(), tokens.attrs());
        }
        break;
      }
      case detail::Token::EndTag:
        if (open.empty()) break;
        open.close_innermost();
        if (open.empty()) root = std::move(top);
        break;
      case detail::Token::Text: {
        if (open.empty()) break;
        std::string_view raw = tokens.text();
        if (ascii_prefix(raw) != raw.size() && !valid_utf8(raw)) break;
        push_normalised(open.innermost(), raw);
        break;
      }
      case detail::Token::CData: {
        if (open.empty()) break;
        std::string_view raw = tokens.text();
        if (ascii_prefix(raw) == raw.size() || valid_utf8(raw)) {
          push_normalised(open.innermost(), raw);
        } else {
          push_normalised(open.innermost(), lossy(raw));
        }
        break;
      }
      case detail::Token::Reference: {
        if (open.empty()) break;
        std::string resolved;
        if (resolve_reference(tokens.text(), resolved)) append_text(open.innermost(), resolved);
        break;
      }
      case detail::Token::Skipped:
        break;
      case detail::Token::Error:
        return malformed(tokens.error());
      case detail::Token::End:
        // Elements left open at the end close there, innermost first.
        if (!open.empty()) {
          while (!open.empty()) open.close_innermost();
          root = std::move(top);
        }
        if (!root) return malformed(kNoRoot);
        return Doc{std::move(*root)};
    }
  }
}

// ---- typed values -----------------------------------------------------------

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Roughly log10 of an unsigned decimal that from_chars found out of range:
// positive for huge values, zero or below for tiny ones.
long long decimal_magnitude(std::string_view s) {
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (ec == std::errc::result_out_of_range) exponent = std::numeric_limits<long long>::max() / 2;
    if (negative) exponent = -exponent;
  }
  std::size_t dot = mantissa.find('.');
  if (dot == std::string_view::npos) dot = mantissa.size();
  std::size_t lead = mantissa.find_first_not_of("0.");
  if (lead == std::string_view::npos) return std::numeric_limits<long long>::min() / 2;
  long long integer_digits = lead < dot ? static_cast<long long>(dot - lead) : -static_cast<long long>(lead - dot - 1);
  return integer_digits + exponent;
}


}  // namespace

// ---- Children ---------------------------------------------------------------

Children::~Children() {
  // Most trees are shallow: let each level free the next. Past a few hundred
  // levels, move the grandchildren out to a work list so that each node is
  // freed with no children left and the stack never grows.
  static thread_local int depth = 0;
  if (depth < 512) {
    ++depth;
    clear();
    --depth;
    return;
  }
  std::vector<Node> pending;
  pending.swap(*this);
  while (!pending.empty()) {
    Node node = std::move(pending.back());
    pending.pop_back();
    if (El* el = node.element()) {
      for (Node& child : el->children) pending.push_back(std::move(child));
      el->children.std::vector<Node>::clear();
    }
  }
}

// ---- parsing ----------------------------------------------------------------

Result<Doc> parse(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return build(from_utf16(bytes, b0 == 0xFF));
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return build(bytes);
}

std::string line_ends(std::string_view text) {
  if (std::memchr(text.data(), '\r', text.size()) == nullptr) return std::string(text);
  std::string out;
  out.reserve(text.size());
  append_line_ends(out, text);
  return out;
}

void push_text(El& element, std::string_view text) { append_text(element.children, text); }

// ---- questions --------------------------------------------------------------

std::string_view El::local() const {
  std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
}

namespace {
std::string_view local_part(std::string_view name) {
  std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
}  // namespace

std::optional<std::string_view> El::attr(std::string_view wanted) const {
  std::size_t colon = wanted.find(':');
  if (colon != std::string_view::npos) {
    std::string_view local_wanted = wanted.substr(colon + 1);
    for (const auto& [key, value] : attrs) {
      std::string_view k = key;
      if (k.find(':') != std::string_view::npos && !k.starts_with("xmlns") && local_part(k) == local_wanted)
        return std::string_view(value);
    }
    return std::nullopt;
  }
  for (const auto& [key, value] : attrs)
    if (key == wanted) return std::string_view(value);
  for (const auto& [key, value] : attrs) {
    std::string_view k = key;
    if (!k.starts_with("xmlns") && local_part(k) == wanted) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::int64_t> El::i64(std::string_view name) const {
  auto raw = attr(name);
  if (!raw) return std::nullopt;
  std::string_view s = trim_space(*raw);
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (all_digits(digits)) {
    std::int64_t value = 0;
    // from_chars takes a '-' but not a '+'.
    std::string_view signed_digits = s[0] == '+' ? digits : s;
    auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (ec == std::errc() && end == signed_digits.data() + signed_digits.size()) return value;
  }
  auto value = parse_decimal(s);
  if (!value) return std::nullopt;
  constexpr double kLimit = 9e18;
  double clamped = *value < -kLimit ? -kLimit : *value > kLimit ? kLimit : *value;
  return static_cast<std::int64_t>(std::trunc(clamped));
}

std::optional<double> El::f64(std::string_view name) const {
  auto raw = attr(name);
  if (!raw) return std::nullopt;
  return parse_decimal(trim_space(*raw));
}

std::optional<bool> El::boolean(std::string_view name) const {
  auto raw = attr(name);
  if (!raw) return std::nullopt;
  std::string_view s = trim_space(*raw);
  if (s == "1" || s == "true" || s == "on") return true;
  if (s == "0" || s == "false" || s == "off") return false;
  return std::nullopt;
}

const El* El::child(std::string_view local_name) const {
  for (const Node& node : children)
    if (const El* el = node.element(); el && el->is(local_name)) return el;
  return nullptr;
}

El* El::child(std::string_view local_name) {
  return const_cast<El*>(static_cast<const El*>(this)->child(local_name));
}

std::optional<std::string_view> El::child_val(std::string_view local_name) const {
  const El* el = child(local_name);
  return el ? el->attr("val") : std::nullopt;
}

const El* El::path(std::initializer_list<std::string_view> local_names) const {
  const El* at = this;
  for (std::string_view step : local_names) {
    at = at->child(step);
    if (!at) return nullptr;
  }
  return at;
}

namespace {

// Depth-first, parents first; the callback returns false to stop. Elements
// deeper than the walk limit are reached but never looked into.
template <class F>
bool walk_descendants(const El& el, int depth, F& visit) {
  if (depth > kMaxWalkDepth) return true;
  for (const Node& node : el.children) {
    const El* child = node.element();
    if (!child) continue;
    if (!visit(*child)) return false;
    if (!walk_descendants(*child, depth + 1, visit)) return false;
  }
  return true;
}

void collect_text(const El& el, int depth, std::string& out) {
  if (depth > kMaxWalkDepth) return;
  for (const Node& node : el.children) {
    if (const std::string* text = node.text()) out += *text;
    else collect_text(*node.element(), depth + 1, out);
  }
}

}  // namespace

// Optional sign, digits with an optional fraction, an optional exponent; a
// result too small to represent is zero, one too large is absent.
std::optional<double> parse_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone: whether it underflowed (zero) or
    // overflowed (absent) follows from the decimal magnitude.
    if (decimal_magnitude(s) > 0) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

const El* El::find(std::string_view local_name) const {
  const El* found = nullptr;
  auto visit = [&](const El& el) {
    if (!el.is(local_name)) return true;
    found = &el;
    return false;
  };
  walk_descendants(*this, 0, visit);
  return found;
}

std::vector<const El*> El::find_all(std::string_view local_name) const {
  std::vector<const El*> found;
  auto visit = [&](const El& el) {
    if (el.is(local_name)) found.push_back(&el);
    return true;
  };
  walk_descendants(*this, 0, visit);
  return found;
}

std::string El::text() const {
  std::string out;
  collect_text(*this, 0, out);
  return out;
}

// ---- writing ----------------------------------------------------------------

namespace {

// Bytes that esc drops: C0 controls other than tab, LF and CR.
bool dropped_control(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

template <bool kAttr>
void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the pending stretch copied as is
  auto flush = [&](std::size_t i) { out.append(text.data() + run, i - run); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    std::string_view replacement;
    std::size_t skip = 1;
    if (c == '&') replacement = "&amp;";
    else if (c == '<') replacement = "&lt;";
    else if (c == '>') replacement = "&gt;";
    else if (kAttr && c == '"') replacement = "&quot;";
    else if (kAttr && c == '\t') replacement = "&#9;";
    else if (kAttr && c == '\n') replacement = "&#10;";
    else if (kAttr && c == '\r') replacement = "&#13;";
    else if (dropped_control(c)) replacement = "";
    else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
             (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF))
      replacement = "", skip = 3;  // U+FFFE and U+FFFF
    else continue;
    flush(i);
    out += replacement;
    i += skip - 1;
    run = i + 1;
  }
  flush(text.size());
}

}  // namespace

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped<false>(out, text);
  return out;
}

std::string esc_attr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped<true>(out, text);
  return out;
}

void write_el(const El& element, std::string& out, int depth) {
  if (depth > kMaxWalkDepth) return;
  out += '<';
  out += element.name;
  for (const auto& [key, value] : element.attrs) {
    out += ' ';
    out += key;
    out += "=\"";
    append_escaped<true>(out, value);
    out += '"';
  }
  if (element.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const Node& node : element.children) {
    if (const std::string* text = node.text()) append_escaped<false>(out, *text);
    else write_el(*node.element(), out, depth + 1);
  }
  out += "</";
  out += element.name;
  out += '>';
}

std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2 && s.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  // U+2000..200A, U+2028, U+2029, U+202F
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_space(std::string_view s) {
  while (std::size_t n = space_at(s)) s.remove_prefix(n);
  for (;;) {
    std::size_t n = 0;
    for (std::size_t len = 1; len <= 3 && len <= s.size() && n == 0; ++len)
      if (space_at(s.substr(s.size() - len)) == len) n = len;
    if (n == 0) return s;
    s.remove_suffix(n);
  }
}

}  // namespace sheetloom_pptx::xml
