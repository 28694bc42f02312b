// The text layout's entry points: the autofit scale and line-spacing
// reduction of a body, the shrink search for text that must fit its box,
// and the height a body needs.
#include "text/entry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/resolve.h"
#include "text/layout.h"
#include "text/lines.h"

namespace sheetloom_text {
namespace {

namespace m = sheetloom_model;

// The smallest scale and largest reduction the search tries, and how many
// halvings it makes between them and full size.
constexpr double kMinScale = 0.1;
constexpr double kMaxReduction = 0.2;
constexpr int kHalvings = 12;
constexpr double kDefaultInsetTopBottom = 3.6;
constexpr double kFarLength = 1e9;

thread_local std::uint64_t t_scaled_layouts = 0;

// The living allowance of this thread: what is left of it, and whether text
// was left out while it lived.
struct Allowance {
  bool open = false;
  std::size_t left = 0;
  bool cut = false;
};
thread_local Allowance t_allowance;

std::size_t run_bytes(const m::text::Run& run) { return std::max<std::size_t>(run.text.size(), 1); }

// The start of the character at or before `at` in UTF-8 text.
std::size_t character_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// What a paragraph counts against the limits: its runs and its end.
std::size_t paragraph_bytes(const m::text::Paragraph& paragraph) {
  std::size_t bytes = 1;
  for (const m::text::Run& run : paragraph.runs) bytes += run_bytes(run);
  return bytes;
}

std::size_t body_bytes(std::span<const m::text::Paragraph> paragraphs) {
  std::size_t bytes = 0;
  for (const m::text::Paragraph& paragraph : paragraphs) bytes += paragraph_bytes(paragraph);
  return bytes;
}

// The body's paragraphs within `limit` bytes, the last of them cut at a
// character's start; nothing when the whole body is within it.
std::optional<std::vector<m::text::Paragraph>> within(std::span<const m::text::Paragraph> paragraphs,
                                                      std::size_t limit) {
  std::size_t used = 0;
  for (std::size_t pi = 0; pi < paragraphs.size(); ++pi) {
    const std::size_t bytes = paragraph_bytes(paragraphs[pi]);
    if (bytes <= limit - used) {
      used += bytes;
      continue;
    }
    std::vector<m::text::Paragraph> kept(paragraphs.begin(), paragraphs.begin() + static_cast<std::ptrdiff_t>(pi));
    std::size_t room = limit - used;
    if (room <= 1) return kept;
    --room;
    const m::text::Paragraph& whole = paragraphs[pi];
    m::text::Paragraph cut{whole.props, whole.level, whole.default_run, whole.end_run, {}};
    for (const m::text::Run& run : whole.runs) {
      if (run_bytes(run) <= room) {
        cut.runs.push_back(run);
        room -= run_bytes(run);
        continue;
      }
      // Only plain text is cut; a field or formula is whole or left out.
      if (run.kind.is<m::text::RunKind::Text>()) {
        const std::size_t end = character_start(run.text, room);
        if (end > 0) cut.runs.push_back(m::text::Run{run.props, run.kind, run.text.substr(0, end)});
      }
      break;
    }
    kept.push_back(std::move(cut));
    return kept;
  }
  return std::nullopt;
}

// What the body's autofit asks for.
struct Fit {
  double scale = 1;
  double reduction = 0;
  bool search = false;  // shrink when the first layout overflows
};

Fit fit_of(const m::text::BodyProps& props, bool measure_only) {
  Fit fit;
  if (measure_only || !props.autofit) return fit;
  const auto* normal = props.autofit->get_if<m::text::Autofit::Normal>();
  if (!normal) return fit;  // noAutofit and spAutoFit lay out at full size
  if (normal->font_scale && std::isfinite(*normal->font_scale)) fit.scale = std::clamp(*normal->font_scale, kMinScale, 1.0);
  if (std::isfinite(normal->line_spacing_reduction))
    fit.reduction = std::clamp(normal->line_spacing_reduction, 0.0, kMaxReduction);
  // Only a body whose stored scale is full size is shrunk here; a stored
  // smaller scale is what the writing program already found.
  fit.search = normal->font_scale.has_value() && fit.scale >= 1 && fit.reduction <= 0;
  return fit;
}

// A box coordinate that is not finite reads as 0.
Rect finite_box(const Rect& box) {
  auto f = [](double v) { return std::isfinite(v) ? v : 0.0; };
  return {f(box.x0), f(box.y0), f(box.x1), f(box.y1)};
}

TextLayout scaled(const m::resolve::Ctx& ctx, const m::Shape& shape, std::span<const m::text::Paragraph> body,
                  const m::text::BodyProps& props, const LayoutOptions& options, double scale, double reduction) {
  ++t_scaled_layouts;
  return layout_scaled(ctx, shape, body, props, options, scale, reduction);
}

TextLayout layout_resolved(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& whole,
                           const m::text::BodyProps& props, const LayoutOptions& options) {
  const std::size_t limit = t_allowance.open ? std::min(kMaxLaidOutBytes, t_allowance.left) : kMaxLaidOutBytes;
  const std::optional<std::vector<m::text::Paragraph>> cut = within(whole.paragraphs, limit);
  if (cut && t_allowance.open) t_allowance.cut = true;
  const std::span<const m::text::Paragraph> body = cut ? std::span<const m::text::Paragraph>(*cut)
                                                       : std::span<const m::text::Paragraph>(whole.paragraphs);
  // Each font scale tried lays the body out once more.
  struct Spend {
    std::size_t bytes;
    std::uint64_t layouts_before = t_scaled_layouts;
    ~Spend() {
      if (!t_allowance.open) return;
      const std::uint64_t tries = t_scaled_layouts - layouts_before;
      // Held to what is left, without overflowing the product.
      const bool all = bytes > 0 && tries > t_allowance.left / bytes;
      t_allowance.left -= all ? t_allowance.left : bytes * tries;
    }
  } spend{body_bytes(body)};
  LayoutOptions opts = options;
  opts.box = finite_box(options.box);
  const Fit fit = fit_of(props, opts.measure_only);

  TextLayout first = scaled(ctx, shape, body, props, opts, fit.scale, fit.reduction);
  if (!fit.search || !first.overflow) return first;

  // Shrink: the smallest size first; when even that overflows it stands.
  TextLayout best = scaled(ctx, shape, body, props, opts, kMinScale, kMaxReduction);
  if (best.overflow) return best;
  double lo = kMinScale;
  double hi = 1;
  for (int i = 0; i < kHalvings; ++i) {
    const double t = (lo + hi) / 2;
    const double r = std::max(std::min((1 - t) * 0.8, kMaxReduction), fit.reduction);
    TextLayout tried = scaled(ctx, shape, body, props, opts, t, r);
    if (tried.overflow) {
      hi = t;
    } else {
      best = std::move(tried);
      lo = t;
    }
  }
  return best;
}

}  // namespace

std::uint64_t scaled_layouts_on_thread() { return t_scaled_layouts; }

LayoutAllowance::LayoutAllowance(std::size_t bytes) {
  if (t_allowance.open) return;
  outer_ = true;
  t_allowance = Allowance{true, bytes, false};
}

LayoutAllowance::~LayoutAllowance() {
  if (outer_) t_allowance = Allowance{};
}

bool LayoutAllowance::cut() const { return t_allowance.cut; }

TextLayout layout(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& body,
                  const LayoutOptions& options) {
  return layout_resolved(ctx, shape, body, m::resolve::body(ctx, shape), options);
}

double fit_height(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& body, const Rect& box,
                  const Fields* fields) {
  const m::text::BodyProps props = m::resolve::body(ctx, shape);
  LayoutOptions options;
  options.box = box;
  options.fields = fields;
  options.measure_only = true;
  const TextLayout laid = layout_resolved(ctx, shape, body, props, options);
  // As the layout reads insets: not finite is unset, and lengths are held
  // to a billion points so that the sum stays finite.
  auto inset = [](const std::optional<double>& v) {
    return std::clamp(v && std::isfinite(*v) ? *v : kDefaultInsetTopBottom, -kFarLength, kFarLength);
  };
  return laid.height + inset(props.inset_top) + inset(props.inset_bottom);
}

}  // namespace sheetloom_text
