/*
 * Supplies the non-inline operations behind the shape record. The drawing calls of PathText each
 * append one command through a shared helper, which leaves a space after every number; take()
 * trims the last one and hands the text over. For ink, the pressure check looks at a whole stroke,
 * and its answer can serve as the legacy flag of the per-sample width.
 */
#include "model/shape.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "geom/preset.h"

namespace sheetloom_model {
namespace shape_names {
// Entries stand in the order of PhTypeValue, because xml_name indexes this table by the enum's
// value; change both together.
constexpr std::array<std::string_view, 16> kPlaceholderTypes = {
    "title", "ctrTitle", "subTitle", "body", "obj", "chart",  "tbl", "clipArt",
    "dgm",   "media",    "pic",      "dt",   "ftr", "sldNum", "hdr", "sldImg"};
}  // namespace shape_names

PhType PhType::from_xml(std::string_view name) {
  return find_xml_name<PhTypeValue>(shape_names::kPlaceholderTypes, name).value_or(PhType::Body);
}

std::string_view PhType::xml_name() const { return shape_names::kPlaceholderTypes[static_cast<std::size_t>(value)]; }

std::string PathText::number(double v) {
  constexpr double kLimit = 1e15;
  v = std::isfinite(v) ? std::clamp(v, -kLimit, kLimit) : 0.0;
  // "-1000000000000000.000" fits with room to spare.
  char buffer[32];
  // Three decimals are always written, so stripping zeros stops at the point: 100 goes from
  // "100.000" to "100." to "100".
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
  // A failed conversion leaves the text empty, which comes out as "0" below.
  std::string_view text(buffer, error == std::errc{} ? static_cast<std::size_t>(end - buffer) : 0);
  while (text.ends_with('0')) text.remove_suffix(1);
  if (text.ends_with('.')) text.remove_suffix(1);
  // A value that rounds to nothing is written 0, never "-0".
  if (text == "-0" || text.empty()) return "0";
  return std::string(text);
}

void PathText::command(char letter, std::initializer_list<double> numbers) {
  text_ += letter;
  text_ += ' ';
  for (double v : numbers) {
    text_ += number(v);
    text_ += ' ';
  }
}

void PathText::move_to(double x, double y) { command('M', {x, y}); }
void PathText::line_to(double x, double y) { command('L', {x, y}); }
void PathText::quad_to(double x1, double y1, double x, double y) { command('Q', {x1, y1, x, y}); }
void PathText::cubic_to(double x1, double y1, double x2, double y2, double x, double y) {
  command('C', {x1, y1, x2, y2, x, y});
}
void PathText::close() { command('Z', {}); }

std::string PathText::take() {
  std::string out = std::move(text_);
  // A moved-from string has unspecified content, so the clear is what guarantees an empty writer.
  text_.clear();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

double ink_sample_width(bool legacy, double stroke_width, float pressure) {
  const double base = std::isfinite(stroke_width) ? std::abs(stroke_width) : 0.0;
  if (legacy) return base;
  // A pen of width 4 at pressure 0.02 draws 0.32 wide, not 0.08.
  const double p = std::isfinite(pressure) ? std::clamp(static_cast<double>(pressure), 0.08, 1.0) : 1.0;
  return base * p;
}

bool ink_pressure_is_legacy(std::span<const InkSample> samples) {
  // all_of holds for an empty range, so no samples would otherwise count as legacy.
  if (samples.empty()) return false;
  return std::ranges::all_of(samples, [](const InkSample& s) { return std::abs(s.pressure - 0.5) <= 0.001; });
}

bool Shape::is_line() const {
  if (kind.is<ShapeKind::Connector>()) return true;
  const auto* preset = geometry.get_if<Geom::Preset>();
  return preset && sheetloom_geom::preset::is_line_like(preset->name);
}

std::size_t Shape::out_of_line_bytes() const {
  // Sums the OptionalBox members of Shape; one added there needs its term here.
  return style.out_of_line_bytes() + fill.out_of_line_bytes() + line.out_of_line_bytes() +
         effects.out_of_line_bytes() + click.out_of_line_bytes() + hover.out_of_line_bytes() +
         diagram.out_of_line_bytes();
}

}  // namespace sheetloom_model
