#include "text/lines.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include <unicode/ubrk.h>

#include "fonts/unicode.h"
#include "text/bidi.h"

namespace sheetloom_text::lines {

namespace mt = sheetloom_model::text;
namespace uc = sheetloom_fonts::unicode;

namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double finite_or(const std::optional<double>& v, double fallback) {
  return v && std::isfinite(*v) ? *v : fallback;
}

bool near(double a, double b) { return std::abs(a - b) <= 1e-6; }

// No slide is a billion points wide; holding lengths to that keeps every
// sum and difference of them finite.
constexpr double kFar = 1e9;
double held(double v) { return std::clamp(finite_or(v, 0.0), -kFar, kFar); }

}  // namespace

// ---------------------------------------------------------------------------
// Box, wrapping and columns.

TextBox text_box(const mt::BodyProps& body, const Rect& box) {
  TextBox out;
  double turn = 0;
  const auto dir = body.direction ? std::optional<mt::TextDirValue>(body.direction->value) : std::nullopt;
  if (dir) {
    switch (*dir) {
      case mt::TextDirValue::Horz: break;
      case mt::TextDirValue::Vert270: turn = 270; break;
      case mt::TextDirValue::EaVert: out.upright_mode = 1; turn = 90; break;
      case mt::TextDirValue::WordArtVert: out.upright_mode = 2; out.mirrored = true; turn = 90; break;
      case mt::TextDirValue::WordArtVertRtl: out.upright_mode = 2; turn = 90; break;
      case mt::TextDirValue::MongolianVert: out.mirrored = true; turn = 90; break;
      case mt::TextDirValue::Vert: turn = 90; break;
    }
    out.vertical = *dir != mt::TextDirValue::Horz;
  }
  out.rotation = turn + finite_or(body.rotation, 0.0);

  Rect b{held(box.x0), held(box.y0), held(box.x1), held(box.y1)};
  if (near(out.rotation, 90) || near(out.rotation, 270)) {
    const double cx = (b.x0 + b.x1) / 2;
    const double cy = (b.y0 + b.y1) / 2;
    const double hw = (b.x1 - b.x0) / 2;
    const double hh = (b.y1 - b.y0) / 2;
    b = {cx - hh, cy - hw, cx + hh, cy + hw};
  }
  out.box = b;

  const double l = held(finite_or(body.inset_left, 7.2));
  const double t = held(finite_or(body.inset_top, 3.6));
  const double r = held(finite_or(body.inset_right, 7.2));
  const double btm = held(finite_or(body.inset_bottom, 3.6));
  out.inner = {b.x0 + l, b.y0 + t, std::max(b.x1 - r, b.x0 + l), std::max(b.y1 - btm, b.y0 + t)};
  return out;
}

bool wraps(const mt::BodyProps& body) {
  if (body.warp) {
    static constexpr std::string_view kUnwrapped[] = {"textArchUp", "textArchDown", "textCircle", "textButton"};
    for (std::string_view w : kUnwrapped) {
      if (*body.warp == w) return false;
    }
  }
  return body.wrap.value_or(true);
}

Columns columns(const mt::BodyProps& body, double inner_width) {
  Columns out;
  out.count = std::clamp<std::uint32_t>(body.columns.value_or(1), 1, 16);
  out.spacing = body.column_spacing ? std::max(held(*body.column_spacing), 0.0) : 0.0;
  const double w = finite_or(inner_width, 0.0);
  out.width = std::max((w - out.spacing * (out.count - 1)) / out.count, 1.0);
  if (!std::isfinite(out.width)) out.width = 1;
  return out;
}

std::uint32_t Counters::peek(std::size_t level) const {
  const std::uint32_t c = counts_[std::min<std::size_t>(level, 8)];
  return c == kOverflow ? kOverflow : c + 1;
}

std::uint32_t Counters::next(std::size_t level, bool auto_numbered, bool has_chars) {
  const std::size_t l = std::min<std::size_t>(level, 8);
  if (auto_numbered) {
    if (!has_chars) return counts_[l] == kOverflow ? kOverflow : counts_[l] + 1;
    if (counts_[l] != kOverflow) ++counts_[l];
    std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(l) + 1, counts_.end(), 0U);
    return counts_[l];
  }
  if (has_chars) std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(l), counts_.end(), 0U);
  return 0;
}

// ---------------------------------------------------------------------------
// Margins.

Margins margins(const mt::ParaProps& props, double column_width, std::optional<double> bullet_width) {
  Margins m;
  m.left = std::max(held(finite_or(props.margin_left, 0.0)), 0.0);
  m.right = std::max(held(finite_or(props.margin_right, 0.0)), 0.0);
  m.indent = held(finite_or(props.indent, 0.0));
  m.bullet_x = std::max(m.left + m.indent, 0.0);
  if (!bullet_width) {
    m.first_start = m.bullet_x;
  } else {
    const double bw = finite_or(*bullet_width, 0.0);
    if (m.indent < 0) {
      const double hang = std::max(m.left, -m.indent);
      m.first_start = m.bullet_x + bw <= hang ? hang : m.bullet_x + bw + 3;
    } else {
      m.first_start = m.bullet_x + bw;
    }
  }
  const double w = finite_or(column_width, 1.0);
  m.first_avail = std::max(w - m.first_start - m.right, 1.0);
  m.avail = std::max(w - m.left - m.right, 1.0);
  return m;
}

// ---------------------------------------------------------------------------
// Break opportunities.

bool is_space(char32_t c) {
  if ((c >= 9 && c <= 13) || c == 32) return true;
  if (c < 0x80) return false;
  return uc::is_white_space(c);
}

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// Opening the line rules parses them; each thread keeps one iterator and
// only resets its text. Null when ICU has no data.
UBreakIterator* line_iterator() {
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> it;
  thread_local bool opened = false;
  if (!opened) {
    opened = true;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* made = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) it.reset(made);
    else if (made != nullptr) ubrk_close(made);
  }
  return it.get();
}

bool is_hangul(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7FF);
}

// Small kana, iteration marks and the prolonged sound mark never begin a
// line.
bool is_no_start(char32_t c) {
  static constexpr char32_t kSingles[] = {0x3005, 0x303B, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063,
                                          0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x309D, 0x309E,
                                          0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5,
                                          0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FC, 0x30FD, 0x30FE};
  if ((c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF67 && c <= 0xFF70)) return true;
  return std::find(std::begin(kSingles), std::end(kSingles), c) != std::end(kSingles);
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Plain prose: ASCII letters and digits, spaces, tabs, full stops and
// commas. For these characters the Unicode line-breaking rules come down to
// the four cases of `plain_breaks`, which saves asking ICU for the most
// common paragraphs.
bool is_plain_prose(std::span<const char32_t> chars) {
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_ascii_digit(c) || c == U' ' || c == U'\t' ||
           c == U'.' || c == U',';
  });
}

void plain_breaks(std::span<const char32_t> chars, BreakFlags& out) {
  for (std::size_t i = 1; i < chars.size(); ++i) {
    const char32_t p = chars[i - 1];
    const char32_t c = chars[i];
    bool allowed = false;
    if (c == U'\t') {
      allowed = p == U' ';  // a tab stays with what it follows, but for spaces
    } else if (c == U'.' || c == U',') {
      // Only a number's leading separator after a space, as in " .5".
      allowed = p == U' ' && i + 1 < chars.size() && is_ascii_digit(chars[i + 1]);
    } else if (c != U' ') {
      allowed = p == U' ' || p == U'\t';
    }
    out.allowed[i] = allowed ? 1 : 0;
  }
}

// The Unicode line-breaking rules through ICU.
void icu_breaks(std::span<const char32_t> chars, BreakFlags& out) {
  const std::size_t n = chars.size();

  // ICU reads UTF-16: remember which character each unit belongs to.
  thread_local std::vector<UChar> units;
  thread_local std::vector<std::uint32_t> char_of_unit;
  units.clear();
  char_of_unit.clear();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = chars[i];
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = uc::kReplacement;
    if (c >= 0x10000) {
      units.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
      char_of_unit.push_back(static_cast<std::uint32_t>(i));
      char_of_unit.push_back(static_cast<std::uint32_t>(i));
    } else {
      units.push_back(static_cast<UChar>(c));
      char_of_unit.push_back(static_cast<std::uint32_t>(i));
    }
  }
  char_of_unit.push_back(static_cast<std::uint32_t>(n));

  UBreakIterator* it = line_iterator();
  if (it != nullptr && units.size() <= static_cast<std::size_t>(INT32_MAX)) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, units.data(), static_cast<int32_t>(units.size()), &status);
    if (U_SUCCESS(status)) {
      ubrk_first(it);
      for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
        const std::size_t i = char_of_unit[static_cast<std::size_t>(b)];
        if (i >= n) continue;  // the end of the text is no place inside it
        out.allowed[i] = 1;
        const int32_t rule = ubrk_getRuleStatus(it);
        if (rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT) out.mandatory[i] = 1;
      }
      ubrk_setText(it, nullptr, 0, &status);
    }
  }
}

}  // namespace

void break_flags(std::span<const char32_t> chars, bool latin_line_break, BreakFlags& out) {
  const std::size_t n = chars.size();
  out.allowed.assign(n, 0);
  out.mandatory.assign(n, 0);
  if (n == 0) return;
  if (is_plain_prose(chars)) plain_breaks(chars, out);
  else icu_breaks(chars, out);

  for (std::size_t i = 1; i < n; ++i) {
    if (!out.allowed[i] || out.mandatory[i]) continue;
    const char32_t p = chars[i - 1];
    const char32_t c = chars[i];
    const bool keep = (is_hangul(p) && is_hangul(c)) || p == 0x200B || c == 0x2014 || is_no_start(c) ||
                      (!latin_line_break && (p == U'/' || p == U'\\') && !is_space(c));
    if (keep) out.allowed[i] = 0;
  }
}

// ---------------------------------------------------------------------------
// Tabs.

Tabs Tabs::from(const mt::ParaProps& props) {
  Tabs t;
  const double size = held(finite_or(props.default_tab, 0.0));
  t.size = size > 1 ? size : 72;
  const double left = std::max(held(finite_or(props.margin_left, 0.0)), 0.0);
  if (held(finite_or(props.indent, 0.0)) < 0 && left > 0) t.hanging = left;
  if (props.tab_stops) {
    t.stops.reserve(props.tab_stops->size());
    for (const auto& s : *props.tab_stops) {
      if (!std::isfinite(s.position)) continue;
      char a = 'l';
      if (s.align == "ctr") a = 'c';
      else if (s.align == "r") a = 'r';
      else if (s.align == "dec") a = 'd';
      t.stops.push_back({held(s.position), a});
    }
  }
  return t;
}

double tab_advance(const Tabs& tabs, double x, double following, double before_point) {
  for (const TabStop& s : tabs.stops) {
    if (tabs.hanging && *tabs.hanging > x + 0.5 && *tabs.hanging < s.position) return *tabs.hanging - x;
    if (s.position > x + 0.5) {
      const double d = s.position - x;
      switch (s.align) {
        case 'c': return std::max(d - following / 2, 0.0);
        case 'r': return std::max(d - following, 0.0);
        case 'd': return std::max(d - before_point, 0.0);
        default: return d;
      }
    }
  }
  if (tabs.hanging && *tabs.hanging > x + 0.5) return *tabs.hanging - x;
  const double t = tabs.size;
  return std::max(t * (std::floor(x / t) + 1) - x, 1.0);
}

// ---------------------------------------------------------------------------
// Line fitting.

namespace {

bool ends_line(char32_t c) { return c == 0x0A || c == 0x0B; }

bool hangs(char32_t c) {
  return c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF0E || c == 0xFF61 || c == 0xFF64;
}

// The advance of the tab at cell `c` when it starts at x.
double tab_at(std::span<const FitCell> cells, std::size_t c, double x, const Tabs& tabs) {
  double following = 0;
  std::optional<double> before_point;
  for (std::size_t j = c + 1; j < cells.size(); ++j) {
    const char32_t ch = cells[j].ch;
    if (ch == 0x09 || ends_line(ch)) break;
    if (ch == U'.' && !before_point) before_point = following;
    following += cells[j].advance;
  }
  return tab_advance(tabs, x, following, before_point.value_or(following));
}

// Backs `end` up over the U+0020 cells before it.
std::size_t trim_spaces(std::span<const FitCell> cells, std::size_t start, std::size_t end) {
  while (end > start && cells[end - 1].ch == 0x20) --end;
  return end;
}

std::size_t next_cluster_after(std::span<const FitCell> cells, std::size_t i) {
  for (std::size_t j = i + 1; j < cells.size(); ++j) {
    if (cells[j].cluster_start) return j;
  }
  return cells.size();
}

}  // namespace

std::vector<LineCut> fit_lines(std::span<const FitCell> cells, const FitParams& params) {
  static const Tabs kDefaultTabs;
  const Tabs& tabs = params.tabs != nullptr ? *params.tabs : kDefaultTabs;
  const std::size_t n = cells.size();
  std::vector<LineCut> lines;
  if (n == 0) {
    lines.push_back({0, 0, 0});
    return lines;
  }
  std::size_t a = 0;
  while (a < n) {
    const bool first = lines.empty();
    const double origin = first ? params.first_start : params.left;
    const double limit = (first ? params.first_avail : params.avail) + 0.01;
    double x = 0;
    std::optional<std::size_t> candidate;
    LineCut line{a, n, n};
    for (std::size_t c = a; c < n; ++c) {
      const FitCell& cell = cells[c];
      if (ends_line(cell.ch)) {
        line.end = c;
        line.next = c + 1;
        break;
      }
      const double adv = cell.ch == 0x09 ? tab_at(cells, c, origin + x, tabs) : cell.advance;
      if (c > a && cell.break_before) candidate = c;
      if (!params.wrap) {
        x += adv;
        continue;
      }
      const bool passes = x + adv > limit;
      if (params.hanging_punct && passes && x <= limit && c > a && hangs(cell.ch)) {
        line.end = c + 1;
        line.next = c + 1;
        break;
      }
      if (cell.ch == 0x09 && c > a && passes) {
        line.end = trim_spaces(cells, a, c);
        line.next = c;
        break;
      }
      if (passes && c > a && !is_space(cell.ch)) {
        std::size_t at = 0;
        if (candidate && *candidate > a) {
          at = *candidate;
        } else {
          for (std::size_t j = c; j > a; --j) {
            if (cells[j].cluster_start) {
              at = j;
              break;
            }
          }
          if (at == 0) at = next_cluster_after(cells, c);
        }
        line.end = trim_spaces(cells, a, at);
        line.next = at;
        break;
      }
      x += adv;
    }
    if (line.next <= a) {
      line.next = next_cluster_after(cells, a);
      line.end = line.next;
    }
    lines.push_back(line);
    a = line.next;
  }
  if (cells[n - 1].ch == 0x0B) lines.push_back({n, n, n});
  return lines;
}

void line_advances(std::span<const FitCell> cells, std::size_t start, std::size_t end, double origin,
                   const Tabs& tabs, std::vector<double>& out) {
  out.clear();
  double x = 0;
  for (std::size_t c = start; c < end && c < cells.size(); ++c) {
    const double adv = cells[c].ch == 0x09 ? tab_at(cells, c, origin + x, tabs) : cells[c].advance;
    out.push_back(adv);
    x += adv;
  }
}

// ---------------------------------------------------------------------------
// Line heights and spacing.

LineMetrics line_metrics(double ascent, double descent, double largest, const std::optional<mt::Spacing>& spacing,
                         double reduction) {
  const double natural = std::max(ascent + descent, largest);
  const double u = finite_or(reduction, 0.0);
  const auto baseline_of = [&](double h) { return natural == 0 ? ascent : ascent * (h / natural); };
  LineMetrics m;
  if (const auto* pts = spacing ? spacing->get_if<mt::Spacing::Points>() : nullptr) {
    const double v = held(pts->points);
    m.height = (1 - u) * v;
    m.baseline = 0.8 * m.height;
    m.correction = std::max(0.2 * m.height - descent, -m.height);
  } else if (const auto* pct = spacing ? spacing->get_if<mt::Spacing::Percent>() : nullptr) {
    // No spacing is ten thousand lines tall; holding it there keeps the
    // heights below finite.
    const double p = std::clamp(finite_or(pct->fraction, 1.0), -1e4, 1e4);
    m.height = natural * std::max(std::max(p - u, 0.1 * p), 0.0);
    m.baseline = baseline_of(m.height);
  } else {
    m.height = (1 - u) * natural;
    m.baseline = baseline_of(m.height);
  }
  return m;
}

double para_spacing(const std::optional<mt::Spacing>& spacing, double end_size) {
  if (!spacing) return 0;
  double v = 0;
  if (const auto* pts = spacing->get_if<mt::Spacing::Points>()) v = pts->points;
  else if (const auto* pct = spacing->get_if<mt::Spacing::Percent>()) v = pct->fraction * end_size * 1.2;
  return std::isfinite(v) ? std::clamp(v, 0.0, kFar) : 0.0;
}

// ---------------------------------------------------------------------------
// Right-to-left order and carets.

namespace {

using Cls = uc::BidiClass;

bool is_trailing_class(Cls k) {
  switch (k) {
    case Cls::WS:
    case Cls::BN:
    case Cls::LRE:
    case Cls::LRI:
    case Cls::LRO:
    case Cls::PDF:
    case Cls::PDI:
    case Cls::RLE:
    case Cls::RLO:
      return true;
    default:
      return false;
  }
}

// The characters of bidi classes S and B: a fixed set in Unicode, so they
// are told apart without asking for every character's class.
bool is_separator(char32_t c) {
  switch (c) {
    case 0x09: case 0x0B: case 0x1F:                                 // S
    case 0x0A: case 0x0D: case 0x1C: case 0x1D: case 0x1E: case 0x85:  // B
    case 0x2029:
      return true;
    default:
      return false;
  }
}

}  // namespace

void reset_trailing_levels(std::span<const char32_t> chars, std::span<std::uint8_t> levels,
                           std::uint8_t para_level) {
  const std::size_t n = std::min(chars.size(), levels.size());
  // Walking back from the end: `open` is true while every cell since the
  // end or since the last separator is whitespace-like.
  bool open = true;
  for (std::size_t k = n; k-- > 0;) {
    if (is_separator(chars[k])) {
      levels[k] = para_level;
      open = true;
    } else if (open && is_trailing_class(uc::bidi_class(chars[k]))) {
      levels[k] = para_level;
    } else {
      open = false;
    }
  }
}

void place_cells(std::span<const double> advances, std::span<const std::uint8_t> levels, double x, Placed& out) {
  const std::size_t n = std::min(advances.size(), levels.size());
  const bool any_odd = std::any_of(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(n),
                                   [](std::uint8_t l) { return (l & 1) != 0; });
  // A line without right-to-left cells keeps its logical order; only mixed
  // lines are reordered.
  if (any_odd) out.order = bidi::visual_order(levels.first(n));
  if (!any_odd || out.order.size() != n) {
    out.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.order[i] = i;
  }
  out.extents.assign(n, {x, x});
  out.carets.assign(n + 1, x);
  double run = x;
  for (std::size_t logical : out.order) {
    out.extents[logical] = {run, run + advances[logical]};
    run += advances[logical];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const bool odd = (levels[i] & 1) != 0;
    out.carets[i] = odd ? out.extents[i].second : out.extents[i].first;
  }
  if (n > 0) {
    const bool odd = (levels[n - 1] & 1) != 0;
    out.carets[n] = odd ? out.extents[n - 1].first : out.extents[n - 1].second;
  }
}

}  // namespace sheetloom_text::lines
