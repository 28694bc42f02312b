// The parts of matching that need no database: the substitute table, the
// metric twins, a document's replacement names and variation styles.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <compare>
#include <mutex>
#include <shared_mutex>

#include <hb-ot.h>
#include <hb.h>

#include "fonts/match.h"
#include "fonts/unicode.h"

namespace sheetloom_fonts {
namespace match_detail {

// One row of the fallback table: a name found in `keys` leads to `families`, listed in order of
// preference. Keys must be lower-case ASCII, since substitutes() lowers the name it is given and
// compares it with the keys as they stand. Both spans only view the constexpr arrays below.
struct SubstituteRow {
  std::span<const std::string_view> keys;
  std::span<const std::string_view> families;
};

constexpr std::string_view kSansKeys[] = {"arial", "helvetica", "arial nova", "helvetica neue"};
// A family may appear in its own list: face("Arial") tries Arial, then Liberation Sans, then Arial
// again, and the repeat costs only another find() because try_family() remembers the name.
constexpr std::string_view kSans[] = {"Liberation Sans", "Arial", "Helvetica Neue", "Helvetica", "Inter"};
constexpr std::string_view kSerifKeys[] = {"times", "times new roman"};
constexpr std::string_view kSerif[] = {"Liberation Serif", "Times New Roman", "Times", "Merriweather"};
constexpr std::string_view kMonoKeys[] = {"menlo", "courier", "consolas", "courier new"};
constexpr std::string_view kMono[] = {"Liberation Mono", "Courier New", "Menlo", "Courier"};
constexpr std::string_view kUiKeys[] = {"aptos",        "tahoma",        "verdana",        "segoe ui",
                                        "aptos narrow", "aptos display", "segoe ui light", "segoe ui semibold"};
constexpr std::string_view kUi[] = {"Inter", "Helvetica Neue", "Arial", "Liberation Sans"};
constexpr std::string_view kGeometricKeys[] = {"avenir",    "futura",       "corbel",       "candara",       "gill sans",
                                               "avenir next", "gill sans mt", "trebuchet ms", "century gothic"};
constexpr std::string_view kGeometric[] = {"Montserrat", "Poppins", "Avenir Next", "Inter"};
constexpr std::string_view kCalibriKeys[] = {"calibri", "calibri light"};
constexpr std::string_view kCalibri[] = {"Carlito", "Liberation Sans", "Arial", "Inter"};
constexpr std::string_view kCambriaKeys[] = {"cambria", "cambria math"};
constexpr std::string_view kCambria[] = {"Caladea", "Liberation Serif", "Times New Roman", "Merriweather"};
constexpr std::string_view kBookKeys[] = {"georgia",          "garamond",         "palatino",        "constantia",
                                          "book antiqua",     "merriweather",     "source serif 4",  "playfair display",
                                          "source serif pro", "palatino linotype"};
constexpr std::string_view kBook[] = {"Merriweather", "Liberation Serif", "Georgia"};
constexpr std::string_view kHumanistKeys[] = {"univers",         "source sans 3",        "franklin gothic",
                                              "source sans pro", "franklin gothic book", "franklin gothic medium"};
constexpr std::string_view kHumanist[] = {"Open Sans", "Inter"};
constexpr std::string_view kWebKeys[] = {"lato", "roboto", "poppins", "open sans", "montserrat", "nunito sans"};
constexpr std::string_view kWeb[] = {"Inter"};
constexpr std::string_view kDisplayKeys[] = {"impact", "arial black"};
constexpr std::string_view kDisplay[] = {"Montserrat", "Inter"};
// The Lucida Sans families set wide: a narrow stand-in fits a word or two
// more on every line and wraps a slide's text later than its author saw it.
constexpr std::string_view kWideKeys[] = {"lucida sans", "lucida grande", "lucida sans unicode"};
constexpr std::string_view kWide[] = {"DejaVu Sans", "Verdana", "Tahoma", "Liberation Sans"};

// Searched from the top, so a key placed in two rows would be answered by the first.
constexpr SubstituteRow kSubstitutes[] = {
    {kSansKeys, kSans},         {kSerifKeys, kSerif},       {kMonoKeys, kMono},
    {kUiKeys, kUi},             {kGeometricKeys, kGeometric}, {kCalibriKeys, kCalibri},
    {kCambriaKeys, kCambria},   {kBookKeys, kBook},         {kHumanistKeys, kHumanist},
    {kWebKeys, kWeb},           {kDisplayKeys, kDisplay},   {kWideKeys, kWide},
};

// document_face() hands these names to face() unreplaced even when the machine lacks them. Each is
// also a key above, so face() still has a row to go on with: Cambria leads to Caladea.
constexpr std::string_view kMetricTwins[] = {"arial",       "times",        "calibri",       "cambria",
                                             "courier",     "helvetica",    "courier new",   "cambria math",
                                             "calibri light", "times new roman"};

// Rust-like float syntax: an optional sign, digits with an optional point
// and exponent. Only finite values count: "nan" and "inf" would otherwise
// reach the fixed-point axis coordinates of the shaper.
std::optional<float> parse_finite_float(std::string_view text) {
  // from_chars takes a leading "-" but no "+", so one "+" is removed here; the second test refuses
  // "+-5", which would otherwise parse as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing text such as "650x"; a number beyond the range of float, such as
  // 1e99, comes back as an error.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Keeps at most one value per tag by overwriting in place, so "wght:400,wdth:80,wght:700" ends as
// wght 700, then wdth 80. find() uses the same rule to lay a request over the base face's
// coordinates.
void set_axis(std::vector<AxisValue>& axes, AxisValue axis) {
  auto same = std::find_if(axes.begin(), axes.end(), [&](const AxisValue& a) { return a.tag == axis.tag; });
  if (same != axes.end()) same->value = axis.value;
  else axes.push_back(axis);
}

std::optional<std::uint32_t> axis_tag(std::string_view tag) {
  if (tag.size() != 4) return std::nullopt;
  std::uint32_t packed = 0;
  // Packs the first byte highest, the layout of HarfBuzz tags: "wght" becomes 0x77676874. The cast
  // stops a byte above 0x7F from being sign-extended over the bytes already packed.
  for (char c : tag) packed = (packed << 8) | static_cast<std::uint8_t>(c);
  return packed;
}

// The candidate nearest the requested style: an equal style name
// (Unicode lower case) first, else the smallest distance in weight plus
// 1000 for the wrong slant; on a tie the earlier face wins.
FacePtr nearest_style(std::span<const FacePtr> candidates, std::string_view style) {
  if (candidates.empty()) return nullptr;
  std::string wanted = unicode::to_lower(style);
  for (const auto& face : candidates) {
    if (unicode::to_lower(face->style) == wanted) return face;
  }
  double weight = style_weight(style);
  bool italic = style_italic(style);
  // With an upright 700 wanted, an upright 400 scores 300, an upright 600 scores 100 and an italic
  // 700 scores 1000, so the 600 wins. The penalty makes slant outweigh any weight gap below 1000.
  auto distance = [&](const FontFace& face) {
    return std::abs(face.weight - weight) + (face.italic != italic ? 1000.0 : 0.0);
  };
  FacePtr best = candidates.front();
  double best_distance = distance(*best);
  for (const auto& face : candidates.subspan(1)) {
    double d = distance(*face);
    // Only a strictly smaller distance replaces the best, which is what keeps the earlier face on
    // a tie.
    if (std::strong_order(d, best_distance) < 0) {
      best = face;
      best_distance = d;
    }
  }
  return best;
}

// A family known by its legacy name ("Ubuntu Light"): its legacy style
// decides first, then the plain Regular or Italic, then the style rules.
FacePtr nearest_legacy_style(std::span<const FacePtr> candidates, std::string_view style) {
  if (candidates.empty()) return nullptr;
  std::string wanted = unicode::to_lower(style);
  for (const auto& face : candidates) {
    // Every candidate must have a legacy name, as it is dereferenced unchecked; find() collects
    // only such faces for this call.
    if (unicode::to_lower(face->legacy->second) == wanted) return face;
  }
  std::string plain = style_italic(style) ? "italic" : "regular";
  // For "Bold Italic" with no such legacy style, a legacy "Italic" is taken here before any weight
  // is compared.
  for (const auto& face : candidates) {
    if (unicode::to_lower(face->legacy->second) == plain) return face;
  }
  return nearest_style(candidates, style);
}

// A face without a HarfBuzz face counts as having no axes, so find() returns it as it is instead
// of building an instance.
bool has_variation_axes(const FontFace& face) {
  hb_face_t* font = face.font_ref();
  return font != nullptr && hb_ot_var_get_axis_count(font) > 0;
}

}  // namespace match_detail

std::span<const std::string_view> substitutes(std::string_view family) {
  std::string key = unicode::ascii_lower(family);
  for (const auto& row : match_detail::kSubstitutes) {
    if (std::find(row.keys.begin(), row.keys.end(), key) != row.keys.end()) return row.families;
  }
  return {};
}

bool has_metric_twin(std::string_view family) {
  std::string key = unicode::ascii_lower(family);
  return std::find(std::begin(match_detail::kMetricTwins), std::end(match_detail::kMetricTwins), key) !=
         std::end(match_detail::kMetricTwins);
}

std::string_view variation_base(std::string_view style) {
  // Without a "{", find gives npos and substr keeps the whole style. The result holds no brace,
  // which limits the recursion in find() to one level.
  return unicode::ascii_trim(style.substr(0, style.find('{')));
}

std::optional<std::vector<AxisValue>> variation_axes(std::string_view style) {
  auto brace = style.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  // Closing braces are stripped from the end only and are optional: "Bold{wght:650" reads like
  // "Bold{wght:650}", while text after the brace stays in the last value and makes it fail to
  // parse.
  std::string_view rest = style.substr(brace + 1);
  while (!rest.empty() && rest.back() == '}') rest.remove_suffix(1);
  std::vector<AxisValue> axes;
  // Every piece between commas must be a whole pair, the empty one included.
  for (;;) {
    auto comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    auto colon = piece.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto tag = match_detail::axis_tag(unicode::ascii_trim(piece.substr(0, colon)));
    auto value = match_detail::parse_finite_float(unicode::ascii_trim(piece.substr(colon + 1)));
    if (!tag || !value) return std::nullopt;
    match_detail::set_axis(axes, {*tag, *value});
    // The end is tested after the piece is parsed, so the empty rest left by "wght:650," goes
    // round once more and is refused for lacking a colon.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return axes;
}

std::string_view document_replacement(std::string_view family) {
  std::string n = unicode::ascii_lower(family);
  if (n == "helv" || n == "liberation sans") return "Arial";
  if (n == "tms rmn" || n == "liberation serif") return "Times New Roman";
  // "Arial Greek" loses " greek" and gives Arial; "Times Cyr" leaves "times", which is not among
  // the names below, and gives Calibri. The returned views point at literals, so they outlive `n`.
  for (std::string_view suffix : {" ce", " cyr", " tur", " greek", " baltic"}) {
    if (n.size() < suffix.size() || !std::string_view(n).ends_with(suffix)) continue;
    std::string_view rest = std::string_view(n).substr(0, n.size() - suffix.size());
    if (rest == "times new roman") return "Times New Roman";
    if (rest == "courier new") return "Courier New";
    if (rest == "arial") return "Arial";
    return "Calibri";
  }
  return "Calibri";
}

// The loaded faces of a family by its own name, else by its legacy name.
FacePtr FontDb::find(std::string_view family, std::string_view style) {
  if (style.find('{') != std::string_view::npos) {
    {
      // The lock must end with this block: the nested find() takes it again and the insertion
      // below needs it exclusively, and a thread may not relock a shared_mutex it already holds.
      std::shared_lock lock(faces_mutex_);
      for (const auto& face : faces_) {
        if (ascii_iequal(face->family, family) && face->style == style) return face;
      }
    }
    FacePtr base = find(family, variation_base(style));
    // This comes before the axes are parsed, so a face without axes is returned even for a
    // malformed request; only a variable face turns one into null.
    if (!base || !match_detail::has_variation_axes(*base)) return base;
    auto axes = variation_axes(style);
    if (!axes) return nullptr;
    // Starts from the base's own coordinates, so axes the request does not name keep their values.
    std::vector<AxisValue> coords = base->coords;
    for (const AxisValue& axis : *axes) match_detail::set_axis(coords, axis);
    FacePtr instance = make_face(base->data, base->index, base->family, std::string(style), std::move(coords));
    if (!instance) return nullptr;
    std::unique_lock lock(faces_mutex_);
    faces_.push_back(instance);
    return instance;
  }

  // Pointers are copied under the lock and ranked after it is released, so style comparisons do
  // not hold up a thread adding faces. Legacy matches count only when no face has the family name
  // itself; with neither, the result is null.
  std::vector<FacePtr> by_family;
  std::vector<FacePtr> by_legacy;
  {
    std::shared_lock lock(faces_mutex_);
    for (const auto& face : faces_) {
      if (ascii_iequal(face->family, family)) by_family.push_back(face);
      else if (face->legacy && ascii_iequal(face->legacy->first, family)) by_legacy.push_back(face);
    }
  }
  if (!by_family.empty()) return match_detail::nearest_style(by_family, style);
  return match_detail::nearest_legacy_style(by_legacy, style);
}

FacePtr FontDb::try_family(std::string_view family, std::string_view style) {
  {
    // Held through the load, so a family is looked up in the catalogue once
    // however many threads ask for it first.
    std::lock_guard lock(tried_mutex_);
    std::string key = unicode::to_lower(family);
    if (!tried_.contains(key)) {
      // The name is recorded even if nothing was loaded, so a missing family is not looked up
      // again. Recording it after the load means that an exception leaves the name untried.
      load_cataloged(family);
      tried_.insert(std::move(key));
    }
  }
  return find(family, style);
}

bool FontDb::has_family(std::string_view family) {
  scan_font_dirs();
  if (is_loaded(family)) return true;
  std::shared_lock lock(catalog_mutex_);
  // Families whose rows are all marked color_only do not count as present unless already loaded.
  return std::any_of(catalog_.begin(), catalog_.end(),
                     [&](const CatalogEntry& row) { return !row.color_only && ascii_iequal(row.family, family); });
}

FacePtr FontDb::face(std::string_view family, std::string_view style) {
  if (auto found = try_family(family, style)) return found;
  for (std::string_view name : substitutes(family)) {
    if (auto found = try_family(name, style)) return found;
  }
  constexpr std::string_view kCommonFamilies[] = {"Inter", "Helvetica Neue", "Arial",
                                                  "Liberation Sans", "DejaVu Sans", "Segoe UI"};
  for (std::string_view name : kCommonFamilies) {
    if (auto found = try_family(name, style)) return found;
  }
  // These two use find(), so they see loaded faces only. They also ask for plain "Regular": a
  // malformed variation request makes find() return null for variable faces, and a style without
  // braces can still reach them.
  if (auto found = find("Ubuntu", "Regular")) return found;
  if (auto found = find("Inter", "Regular")) return found;
  {
    std::shared_lock lock(faces_mutex_);
    if (!faces_.empty()) return faces_.front();
  }
  return last_resort_face();
}

FacePtr FontDb::document_face(std::string_view family, std::string_view style) {
  std::string n = unicode::ascii_lower(family);
  constexpr std::string_view kCloudFamilies[] = {"aptos", "bierstadt", "grandview", "seaford", "skeena", "tenorite"};
  // Matched by prefix, so "Aptos Narrow" counts as well as "Aptos".
  bool cloud = std::any_of(std::begin(kCloudFamilies), std::end(kCloudFamilies),
                           [&](std::string_view prefix) { return n.starts_with(prefix); });
  if (n == "inter" || has_metric_twin(family) || cloud || has_family(family)) return face(family, style);
  // A missing family the substitute table knows goes to its own row, whose
  // faces are closer in width and build than the general replacement.
  if (!substitutes(family).empty()) return face(family, style);
  // The replacement is itself only a request: "Foo Cyr" becomes Calibri, and where that is missing
  // face() goes on to Carlito.
  return face(document_replacement(family), style);
}

}  // namespace sheetloom_fonts
