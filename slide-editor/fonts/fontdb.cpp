/*
 * Turns raw font bytes into shared, immutable faces and keeps a thread-safe list of them. Bytes
 * are wrapped in a `FontData`, `enumerate_faces` lists the names and coordinates found in them,
 * and `make_face` opens each one through HarfBuzz and works out its metrics once. `FontDb` appends
 * the results under the face-list write lock and raises its generation, so that answers remembered
 * elsewhere can be told stale. Coverage bits and the colour flag are filled on first use, and
 * glyph outlines go through a cache keyed by face id and glyph.
 */
#include "fonts/fontdb.h"
#include "fonts/unicode.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <unordered_map>

namespace sheetloom_fonts {

namespace builtin {
extern const std::size_t kFontSize;
extern const std::uint8_t kFont[];
}  // namespace builtin

std::span<const std::uint8_t> compiled_in_font() { return {builtin::kFont, builtin::kFontSize}; }

// Leaves `buffer_` null, which is exactly what `is_compiled_in` tests.
FontData FontData::compiled_in() {
  FontData data;
  data.bytes_ = compiled_in_font();
  return data;
}

void HbFaceDeleter::operator()(hb_face_t* face) const { hb_face_destroy(face); }
void HbFontDeleter::operator()(hb_font_t* font) const { hb_font_destroy(font); }

FontData FontData::shared(std::vector<std::uint8_t> bytes) {
  return shared(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

FontData FontData::shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  FontData data;
  // A null argument becomes an empty vector, so shared data never has a null `buffer_` and cannot
  // pass for the compiled-in font.
  if (!bytes) bytes = std::make_shared<const std::vector<std::uint8_t>>();
  // The span must be taken before the pointer is moved from. It stays valid afterwards, because
  // moving the pointer leaves the vector where it is.
  data.bytes_ = std::span<const std::uint8_t>(bytes->data(), bytes->size());
  data.buffer_ = std::move(bytes);
  return data;
}

namespace fontdb_detail {

// Folds A to Z only and ignores the locale; bytes of multi-byte characters pass through unchanged.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr hb_tag_t tag(const char (&t)[5]) { return HB_TAG(t[0], t[1], t[2], t[3]); }

// Reads a big-endian 16-bit value. The casts to unsigned char matter where plain char is signed;
// bytes 0x01 0x90 give 400.
std::uint16_t be16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1]));
}

// A blob over bytes the caller keeps alive (HarfBuzz copies nothing).
hb_blob_t* borrowed_blob(std::span<const std::uint8_t> bytes) {
  return hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
}

// A blob that shares ownership of the face's buffer.
hb_blob_t* data_blob(const FontData& data) {
  // HarfBuzz blob lengths are 32-bit, so the cast below would cut a larger size short. The empty
  // blob holds no face, which makes `make_face` return null.
  if (data.bytes().size() > 0xFFFFFFFFu) return hb_blob_get_empty();
  if (data.is_compiled_in()) return borrowed_blob(data.bytes());
  // A heap copy of the shared pointer travels as the blob's user data and is deleted by the
  // callback when the last blob reference goes. The bytes therefore outlive the caller's
  // `FontData` for as long as a HarfBuzz face needs them.
  auto* owner = new std::shared_ptr<const std::vector<std::uint8_t>>(data.buffer());
  return hb_blob_create(reinterpret_cast<const char*>(data.bytes().data()),
                        static_cast<unsigned>(data.bytes().size()), HB_MEMORY_MODE_READONLY, owner,
                        [](void* p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); });
}

// The face at `index`, or null when the bytes hold no font there or the
// font there has no tables.
hb_face_t* open_face(hb_blob_t* blob, std::uint32_t index) {
  // HarfBuzz answers bad data with an empty face object rather than null, so the face count and
  // the table count are what tell a real font from junk.
  if (index >= hb_face_count(blob)) return nullptr;
  hb_face_t* face = hb_face_create(blob, index);
  if (hb_face_get_table_tags(face, 0, nullptr, nullptr) == 0) {
    hb_face_destroy(face);
    return nullptr;
  }
  return face;
}

// Drops the creator's reference at scope end. A face made from the blob holds a reference of its
// own, so it may outlive this.
struct BlobRef {
  hb_blob_t* blob;
  ~BlobRef() { hb_blob_destroy(blob); }
};

// A table's bytes, kept alive by the returned blob.
struct Table {
  hb_blob_t* blob = nullptr;
  const char* data = nullptr;
  unsigned size = 0;

  // An absent table comes back as an empty blob, so a size of 0 stands for both a missing and an
  // empty table.
  Table(hb_face_t* face, hb_tag_t t) : blob(hb_face_reference_table(face, t)) {
    data = hb_blob_get_data(blob, &size);
  }
  ~Table() { hb_blob_destroy(blob); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

std::string localized(hb_face_t* face, hb_ot_name_id_t id, hb_language_t language) {
  // The first call asks only for the length, which leaves out the terminator; the second needs
  // room for it. "Bold" gives size 4, a buffer of 5 and, after the call, `written` 4, to which the
  // text is cut.
  unsigned size = hb_ot_name_get_utf8(face, id, language, nullptr, nullptr);
  if (size == 0) return {};
  std::string text(size + 1, '\0');
  unsigned written = size + 1;
  hb_ot_name_get_utf8(face, id, language, &written, text.data());
  text.resize(written);
  return text;
}

// The language of each name id's first entry, for names that have no
// English one.
class FirstLanguages {
 public:
  explicit FirstLanguages(hb_face_t* face) {
    unsigned count = 0;
    const hb_ot_name_entry_t* entries = hb_ot_name_list_names(face, &count);
    // `try_emplace` keeps the first language seen for an id and ignores later ones.
    for (unsigned i = 0; i < count; ++i) languages_.try_emplace(entries[i].name_id, entries[i].language);
  }
  std::optional<hb_language_t> of(hb_ot_name_id_t id) const {
    auto it = languages_.find(id);
    return it == languages_.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  std::unordered_map<hb_ot_name_id_t, hb_language_t> languages_;
};

// The English entry of a name id, else the first entry there is.
std::string english_or_first(hb_face_t* face, hb_ot_name_id_t id, const FirstLanguages& firsts) {
  // HarfBuzz languages are interned for the life of the process, so the handle can be kept; -1
  // marks a null-terminated string.
  static const hb_language_t english = hb_language_from_string("en", -1);
  std::string text = localized(face, id, english);
  if (!text.empty()) return text;
  const auto language = firsts.of(id);
  return language ? localized(face, id, *language) : std::string();
}

struct Os2 {
  bool present = false;  // long enough to carry the win metrics
  float weight = 400;
  bool italic_or_oblique = false;
  double win_ascent = 0;
  double win_descent = 0;
};

Os2 read_os2(hb_face_t* face) {
  Table os2(face, tag("OS/2"));
  Os2 out;
  // The last field read ends at byte 78. A shorter table leaves the defaults: weight 400, upright,
  // no win metrics.
  if (os2.size < 78) return out;
  out.present = true;
  out.weight = be16(os2.data + 4);
  const std::uint16_t selection = be16(os2.data + 62);
  // Bit 0 of the selection flags is italic and bit 9 is oblique; either one counts.
  out.italic_or_oblique = (selection & 0x0001) != 0 || (selection & 0x0200) != 0;
  out.win_ascent = be16(os2.data + 74);
  out.win_descent = be16(os2.data + 76);
  return out;
}

std::optional<double> metric(hb_font_t* font, hb_ot_metrics_tag_t which) {
  hb_position_t value = 0;
  if (!hb_ot_metrics_get_position(font, which, &value)) return std::nullopt;
  return static_cast<double>(value);
}

// Share of the line box above the baseline. Win metrics replace the given pair when their ascent
// is not zero. With 1,000 units per em, 900 and 300 give 900 / 1200 = 0.75, while 1000 and 600
// exceed 1.5 em in total and give the fixed 0.81. Negative, zero or non-finite heights give 0.8.
double ascent_ratio(const Os2& os2, double ascent, double descent, double units_per_em) {
  double a = ascent;
  double d = descent;
  if (os2.present && os2.win_ascent != 0) {
    a = os2.win_ascent;
    d = os2.win_descent;
  }
  if (d < 0 || a < 0) return 0.8;
  const double t = a + d;
  // Written as a negated comparison so that NaN is caught too.
  if (!(t > 0) || !std::isfinite(t)) return 0.8;
  if (t > 1.5 * units_per_em) return 0.81;
  return std::clamp(a / t, 0.5, 1.0);
}

// Starts at 1, so the default id 0 of a bare `FontFace` never equals that of the first face made.
// Relaxed order is enough, as only uniqueness matters.
std::atomic<std::uint32_t> g_next_id{1};

std::vector<hb_ot_var_axis_info_t> axes_of(hb_face_t* face) {
  unsigned count = hb_ot_var_get_axis_count(face);
  std::vector<hb_ot_var_axis_info_t> axes(count);
  if (count > 0) hb_ot_var_get_axis_infos(face, 0, &count, axes.data());
  // HarfBuzz writes back how many axes it filled, and the vector is cut to that.
  axes.resize(count);
  return axes;
}

}  // namespace fontdb_detail

using fontdb_detail::tag;

bool ascii_iequal(std::string_view a, std::string_view b) {
  using fontdb_detail::lower_char;
  return std::ranges::equal(a, b, [](char x, char y) { return lower_char(x) == lower_char(y); });
}

// Rows are tried in order and the first word contained in the style wins, so compounds must stay
// ahead of the plain words inside them. "ExtraLight Italic" matches "extralight" and gives 200;
// with "light" first it would give 300. A style matching nothing gives 400.
float style_weight(std::string_view style) {
  struct Row {
    std::array<std::string_view, 2> words;
    float weight;
  };
  static constexpr std::array<Row, 8> kRows{{
      {{"extralight", "ultralight"}, 200},
      {{"semibold", "demibold"}, 600},
      {{"extrabold", "ultrabold"}, 800},
      {{"hairline", "thin"}, 100},
      {{"light", ""}, 300},
      {{"medium", ""}, 500},
      {{"bold", ""}, 700},
      {{"black", "heavy"}, 900},
  }};
  const std::string lowered = unicode::to_lower(style);
  for (const Row& row : kRows) {
    for (std::string_view word : row.words) {
      // The empty padding word must be skipped, since searching for an empty string succeeds in
      // every style.
      if (!word.empty() && lowered.find(word) != std::string::npos) return row.weight;
    }
  }
  return 400;
}

// The short form "it" counts only as the whole style; as a substring it would also match a word
// such as "digital".
bool style_italic(std::string_view style) {
  const std::string lowered = unicode::to_lower(style);
  return lowered.find("italic") != std::string::npos || lowered.find("oblique") != std::string::npos ||
         lowered == "it";
}

std::optional<std::string> name(hb_face_t* font, std::span<const unsigned> name_ids) {
  if (font == nullptr) return std::nullopt;
  const fontdb_detail::FirstLanguages firsts(font);
  for (unsigned id : name_ids) {
    std::string text = fontdb_detail::english_or_first(font, id, firsts);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

// Ids 16 and 17 are the typographic names, which group a whole family; ids 1 and 2 often split it
// by weight. The compiled-in font thus reads as "Ubuntu" / "Light" here, and as "Ubuntu Light" /
// "Regular" in `legacy_names`. Without a family name the face is given up.
std::optional<std::pair<std::string, std::string>> face_names(hb_face_t* font) {
  static constexpr unsigned kFamily[] = {16, 1};
  static constexpr unsigned kStyle[] = {17, 2};
  auto family = name(font, kFamily);
  if (!family) return std::nullopt;
  return std::pair{std::move(*family), name(font, kStyle).value_or("Regular")};
}

std::optional<std::pair<std::string, std::string>> legacy_names(hb_face_t* font, std::string_view family) {
  static constexpr unsigned kFamily[] = {1};
  static constexpr unsigned kStyle[] = {2};
  auto legacy = name(font, kFamily);
  if (!legacy || ascii_iequal(*legacy, family)) return std::nullopt;
  return std::pair{std::move(*legacy), name(font, kStyle).value_or("Regular")};
}

// Faces that cannot be opened or have no family name are skipped, and `index` still counts them,
// so it remains valid for `make_face`. The bytes are only borrowed, and the results hold copies of
// the names.
std::vector<FaceInfo> enumerate_faces(std::span<const std::uint8_t> bytes) {
  std::vector<FaceInfo> out;
  if (bytes.size() > 0xFFFFFFFFu) return out;
  const fontdb_detail::BlobRef blob{fontdb_detail::borrowed_blob(bytes)};
  const unsigned count = hb_face_count(blob.blob);
  for (unsigned index = 0; index < count; ++index) {
    std::unique_ptr<hb_face_t, HbFaceDeleter> face(fontdb_detail::open_face(blob.blob, index));
    if (!face) continue;
    auto names = face_names(face.get());
    if (!names) continue;

    const auto axes = fontdb_detail::axes_of(face.get());
    std::vector<FaceInfo> instances;
    std::set<std::string> kept_names;  // lower-cased: thousands of instances stay cheap
    const fontdb_detail::FirstLanguages firsts(face.get());
    const unsigned instance_count = hb_ot_var_get_named_instance_count(face.get());
    for (unsigned i = 0; i < instance_count; ++i) {
      const hb_ot_name_id_t name_id = hb_ot_var_named_instance_get_subfamily_name_id(face.get(), i);
      std::string instance_name =
          name_id == HB_OT_NAME_ID_INVALID ? std::string() : fontdb_detail::english_or_first(face.get(), name_id, firsts);
      if (instance_name.empty()) continue;
      // Instance names differing only in ASCII case count as one, and the first is kept: faces are
      // told apart by family and style, so a second could never be addressed.
      if (!kept_names.insert(unicode::ascii_lower(instance_name)).second) continue;
      std::vector<float> design(axes.size());
      unsigned design_count = static_cast<unsigned>(design.size());
      if (!design.empty()) hb_ot_var_named_instance_get_design_coords(face.get(), i, &design_count, design.data());
      FaceInfo info{names->first, std::move(instance_name), index, {}};
      for (std::size_t a = 0; a < axes.size(); ++a) {
        // An axis for which HarfBuzz returned no coordinate takes its default, so `coords` has one
        // value per axis, in axis order.
        info.coords.push_back({axes[a].tag, a < design_count ? design[a] : axes[a].default_value});
      }
      instances.push_back(std::move(info));
    }
    // The file's own style name is listed only when no named instance was kept; otherwise the
    // instances stand in for it.
    if (instances.empty()) {
      out.push_back({names->first, names->second, index, {}});
    } else {
      std::ranges::move(instances, std::back_inserter(out));
    }
  }
  return out;
}

// Returns null only when the face cannot be opened; missing metrics are replaced by estimates. The
// given family and style are taken as they are, not checked against the font's name table.
FacePtr make_face(const FontData& data, std::uint32_t index, std::string family, std::string style,
                  std::vector<AxisValue> coords) {
  const fontdb_detail::BlobRef blob{fontdb_detail::data_blob(data)};
  std::unique_ptr<hb_face_t, HbFaceDeleter> hb_face(fontdb_detail::open_face(blob.blob, index));
  if (!hb_face) return nullptr;

  auto face = std::make_shared<FontFace>();
  if (!coords.empty()) {
    std::vector<hb_variation_t> variations;
    variations.reserve(coords.size());
    for (const AxisValue& c : coords) variations.push_back({c.tag, c.value});
    // One slot per axis of the font, not per given coordinate: axes that `coords` does not name
    // stay at their default.
    face->location.assign(hb_ot_var_get_axis_count(hb_face.get()), 0);
    hb_ot_var_normalize_variations(hb_face.get(), variations.data(), static_cast<unsigned>(variations.size()),
                                   face->location.data(), static_cast<unsigned>(face->location.size()));
  }
  std::unique_ptr<hb_font_t, HbFontDeleter> font(hb_font_create(hb_face.get()));
  const unsigned upem = hb_face_get_upem(hb_face.get());
  // With the scale equal to units per em, every position HarfBuzz reports is already in font
  // units.
  hb_font_set_scale(font.get(), static_cast<int>(upem), static_cast<int>(upem));
  if (!face->location.empty()) {
    hb_font_set_var_coords_normalized(font.get(), face->location.data(), static_cast<unsigned>(face->location.size()));
  }
  // Setters have no effect on an immutable font, so scale and coordinates must be set before this.
  // After it the font can be shared between threads.
  hb_font_make_immutable(font.get());

  const fontdb_detail::Os2 os2 = fontdb_detail::read_os2(hb_face.get());
  const auto first_axis = [&](const char (&t)[5]) -> std::optional<float> {
    for (const AxisValue& c : coords) {
      if (c.tag == tag(t)) return c.value;
    }
    return std::nullopt;
  };
  if (auto wght = first_axis("wght")) {
    face->weight = *wght;
  } else if (!coords.empty()) {
    // The OS/2 weight describes the font's default design, not this instance, so the style name
    // decides: "SemiBold" gives 600.
    face->weight = style_weight(style);
  } else {
    face->weight = os2.weight;
  }
  if (auto ital = first_axis("ital")) {
    face->italic = *ital >= 0.5f;
  } else if (auto slnt = first_axis("slnt")) {
    // Slant is in degrees and usually negative for a forward lean, hence the absolute value; -12
    // counts as italic.
    face->italic = std::fabs(*slnt) > 0.1f;
  } else {
    face->italic = os2.italic_or_oblique || style_italic(style);
  }
  // Named instances get no legacy names, because ids 1 and 2 belong to the default design.
  if (coords.empty()) face->legacy = legacy_names(hb_face.get(), family);

  face->id = fontdb_detail::g_next_id.fetch_add(1, std::memory_order_relaxed);
  face->data = data;
  face->index = index;
  // Family, style and coordinates are moved only now, after the weight, slant and legacy steps
  // above have read them.
  face->family = std::move(family);
  face->style = std::move(style);
  face->coords = std::move(coords);

  const double em = std::max(static_cast<double>(upem), 1.0);
  face->units_per_em = em;
  hb_font_extents_t extents{};
  hb_font_get_h_extents(font.get(), &extents);
  using fontdb_detail::metric;
  face->ascent = metric(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER).value_or(extents.ascender);
  // Fonts give the descender as a negative height; -240 is stored as 240.
  face->descent = -metric(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER).value_or(extents.descender);
  const auto cap = metric(font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT);
  // A missing or non-positive cap height or x-height is estimated from the ascent: an ascent of
  // 1000 gives 720 and 500.
  face->cap_height = cap && *cap > 0 ? *cap : 0.72 * face->ascent;
  const auto x = metric(font.get(), HB_OT_METRICS_TAG_X_HEIGHT);
  face->x_height = x && *x > 0 ? *x : 0.5 * face->ascent;
  face->ascent_ratio = fontdb_detail::ascent_ratio(os2, face->ascent, face->descent, em);

  const auto under_size = metric(font.get(), HB_OT_METRICS_TAG_UNDERLINE_SIZE);
  const auto under_offset = metric(font.get(), HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
  // Values outside a plausible range are dropped as a pair. At 1,000 units per em, size 50 and
  // offset -100 are kept as thickness 50 and position 100, the sign turning because positions
  // count downward here; a size of 300 or more falls back to 100 and 50.
  if (under_size && under_offset && *under_size > 0 && *under_size < 0.3 * em && std::fabs(*under_offset) < 0.5 * em) {
    face->underline_position = -*under_offset;
    face->underline_thickness = *under_size;
  } else {
    face->underline_position = 0.1 * em;
    face->underline_thickness = 0.05 * em;
  }
  const auto strike_size = metric(font.get(), HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
  const auto strike_offset = metric(font.get(), HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
  // The strikeout must lie above the baseline and below one em; otherwise it falls back to 260 and
  // 50 at 1,000 units per em.
  if (strike_size && strike_offset && *strike_size > 0 && *strike_size < 0.3 * em && *strike_offset > 0 &&
      *strike_offset < em) {
    face->strikeout_position = *strike_offset;
    face->strikeout_thickness = *strike_size;
  } else {
    face->strikeout_position = 0.26 * em;
    face->strikeout_thickness = 0.05 * em;
  }

  face->hb_face_ = std::move(hb_face);
  face->hb_font_ = std::move(font);
  return face;
}

// Builds one bit per character up to U+FFFF: 1,024 words of 64 bits. `call_once` lets several
// threads ask at once, with the late ones waiting for the finished bits. A face without a HarfBuzz
// object keeps all bits clear.
void FontFace::fill_coverage() const {
  std::call_once(coverage_once_, [this] {
    bmp_coverage_.assign(1024, 0);
    if (!hb_face_) return;
    hb_set_t* set = hb_set_create();
    hb_face_collect_unicodes(hb_face_.get(), set);
    hb_codepoint_t first = HB_SET_VALUE_INVALID;
    hb_codepoint_t last = HB_SET_VALUE_INVALID;
    // Ranges come in ascending order, so the walk can stop at the first one starting above U+FFFF.
    // A range crossing that limit is clipped in the inner loop, which keeps the index inside the
    // vector.
    while (hb_set_next_range(set, &first, &last) && first <= 0xFFFF) {
      for (hb_codepoint_t c = first; c <= std::min<hb_codepoint_t>(last, 0xFFFF); ++c) {
        // The high bits choose the word and the low six the bit: U+0041 is 65, so word 1, bit 1.
        bmp_coverage_[c >> 6] |= std::uint64_t{1} << (c & 63);
      }
    }
    hb_set_destroy(set);
  });
}

bool FontFace::covers(char32_t c) const {
  // Characters beyond the bit table are looked up in the font every time.
  if (c > 0xFFFF) return glyph_for(c) != 0;
  fill_coverage();
  return (bmp_coverage_[c >> 6] >> (c & 63) & 1) != 0;
}

std::uint32_t FontFace::glyph_for(char32_t c) const {
  if (!hb_font_) return 0;
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(hb_font_.get(), c, &glyph) ? glyph : 0;
}

double FontFace::advance(std::uint32_t glyph) const {
  // The glyph count check comes first so that an id the font does not have gets the half-em width
  // instead of whatever HarfBuzz would report.
  if (!hb_font_ || glyph >= hb_face_get_glyph_count(hb_face_.get())) return units_per_em * 0.5;
  return hb_font_get_glyph_h_advance(hb_font_.get(), glyph);
}

bool has_color_tables(hb_face_t* font) {
  for (hb_tag_t t : {tag("COLR"), tag("CBDT"), tag("sbix"), tag("SVG ")}) {
    if (fontdb_detail::Table(font, t).size > 0) return true;
  }
  return false;
}

bool FontFace::is_color() const {
  std::call_once(color_once_, [this] { color_ = hb_face_ && has_color_tables(hb_face_.get()); });
  return color_;
}

const FacePtr& last_resort_face() {
  // The names passed here label the face whatever its own name table says; its weight still comes
  // from the OS/2 table. It is made apart from the faces a `FontDb` holds and has its own id.
  static const FacePtr face = make_face(FontData::compiled_in(), 0, "Ubuntu", "Regular", {});
  return face;
}

// Database.

FontDb::FontDb(std::vector<std::filesystem::path> dirs) : dirs_(std::move(dirs)) {}

// Loads only the compiled-in faces; the folders are merely stored. No lock is taken, because no
// other thread can see the database yet, and the generation stays 0.
std::unique_ptr<FontDb> FontDb::with_font_dirs(std::vector<std::filesystem::path> dirs) {
  std::unique_ptr<FontDb> db(new FontDb(std::move(dirs)));
  const FontData builtin = FontData::compiled_in();
  for (FaceInfo& info : enumerate_faces(builtin.bytes())) {
    if (FacePtr face = make_face(builtin, info.index, std::move(info.family), std::move(info.style),
                                 std::move(info.coords))) {
      db->faces_.push_back(std::move(face));
    }
  }
  return db;
}

FontDb& FontDb::global() {
  // Never destroyed: threads still drawing text while the process exits
  // must not find it gone.
  static FontDb* const db = with_font_dirs(system_font_dirs()).release();
  return *db;
}

namespace fontdb_detail {

bool same_face(const FontFace& face, std::string_view family, std::string_view style) {
  return ascii_iequal(face.family, family) && ascii_iequal(face.style, style);
}

// The caller must hold `faces_mutex_` when passing the database's own list.
bool any_same(const std::vector<FacePtr>& faces, std::string_view family, std::string_view style) {
  return std::ranges::any_of(faces, [&](const FacePtr& f) { return same_face(*f, family, style); });
}

}  // namespace fontdb_detail

// Works in two steps: faces are made into a private list without the lock held, then handed to
// `append_faces`. The shared lock covers just the name test, so slow parsing does not block other
// threads.
std::size_t FontDb::add_fonts(std::vector<std::vector<std::uint8_t>> buffers) {
  std::vector<FacePtr> fresh;
  for (auto& buffer : buffers) {
    const FontData data = FontData::shared(std::move(buffer));
    for (FaceInfo& info : enumerate_faces(data.bytes())) {
      {
        std::shared_lock lock(faces_mutex_);
        if (fontdb_detail::any_same(faces_, info.family, info.style)) continue;
      }
      // Two faces of one call may share names (a file handed twice).
      if (fontdb_detail::any_same(fresh, info.family, info.style)) continue;
      if (FacePtr face = make_face(data, info.index, std::move(info.family), std::move(info.style),
                                   std::move(info.coords))) {
        fresh.push_back(std::move(face));
      }
    }
  }
  return append_faces(std::move(fresh));
}

std::size_t FontDb::append_faces(std::vector<FacePtr> fresh) {
  std::unique_lock lock(faces_mutex_);
  std::size_t added = 0;
  for (FacePtr& face : fresh) {
    // Names are tested again because another thread may have added the same face since the caller
    // looked. The list grows during the loop, so duplicates within `fresh` are dropped as well.
    if (fontdb_detail::any_same(faces_, face->family, face->style)) continue;
    faces_.push_back(std::move(face));
    ++added;
  }
  // Rises by one per call that added something, however many faces that was, and while the write
  // lock is still held.
  if (added > 0) generation_.fetch_add(1, std::memory_order_acq_rel);
  return added;
}

bool FontDb::is_loaded(std::string_view family) const {
  std::shared_lock lock(faces_mutex_);
  return std::ranges::any_of(faces_, [&](const FacePtr& f) {
    return ascii_iequal(f->family, family) || (f->legacy && ascii_iequal(f->legacy->first, family));
  });
}

std::vector<FacePtr> FontDb::loaded_faces() const {
  std::shared_lock lock(faces_mutex_);
  // Copies the pointers, so the caller's faces stay alive and its list unchanged while others add
  // fonts.
  return faces_;
}

// Outlines.

namespace fontdb_detail {

// HarfBuzz draws y up; the path module's y points down.
struct FlipPen {
  // `path` is the draw data given to `hb_font_get_glyph_shape`. Each callback negates every y,
  // control points included: (100, 700) becomes (100, -700).
  static void move_to(hb_draw_funcs_t*, void* path, hb_draw_state_t*, float x, float y, void*) {
    static_cast<sheetloom_geom::Path*>(path)->move_to({x, -y});
  }
  static void line_to(hb_draw_funcs_t*, void* path, hb_draw_state_t*, float x, float y, void*) {
    static_cast<sheetloom_geom::Path*>(path)->line_to({x, -y});
  }
  static void quad_to(hb_draw_funcs_t*, void* path, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
    static_cast<sheetloom_geom::Path*>(path)->quad_to({cx, -cy}, {x, -y});
  }
  static void curve_to(hb_draw_funcs_t*, void* path, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
                       float x, float y, void*) {
    static_cast<sheetloom_geom::Path*>(path)->cubic_to({c1x, -c1y}, {c2x, -c2y}, {x, -y});
  }
  static void close(hb_draw_funcs_t*, void* path, hb_draw_state_t*, void*) {
    static_cast<sheetloom_geom::Path*>(path)->close();
  }

  // One callback table is made on first use and kept for the life of the process; being immutable,
  // it can serve all threads.
  static hb_draw_funcs_t* funcs() {
    static hb_draw_funcs_t* const made = [] {
      hb_draw_funcs_t* f = hb_draw_funcs_create();
      hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
      hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
      hb_draw_funcs_set_quadratic_to_func(f, quad_to, nullptr, nullptr);
      hb_draw_funcs_set_cubic_to_func(f, curve_to, nullptr, nullptr);
      hb_draw_funcs_set_close_path_func(f, close, nullptr, nullptr);
      hb_draw_funcs_make_immutable(f);
      return f;
    }();
    return made;
  }
};

}  // namespace fontdb_detail

// The lock is released while the glyph is drawn, so two threads may draw the same one; both get
// equal paths and the later insert stays in the cache.
std::shared_ptr<const sheetloom_geom::Path> FontDb::outline(const FontFace& face, std::uint32_t glyph) {
  const std::uint64_t key = std::uint64_t{face.id} << 32 | glyph;
  {
    std::lock_guard lock(outlines_mutex_);
    if (auto it = outlines_.find(key); it != outlines_.end()) return it->second;
  }
  auto path = std::make_shared<sheetloom_geom::Path>();
  // A face without a HarfBuzz font gives an empty path, which is cached like any other.
  if (hb_font_t* font = face.shaper_ref()) {
    hb_font_get_glyph_shape(font, glyph, fontdb_detail::FlipPen::funcs(), path.get());
  }
  std::shared_ptr<const sheetloom_geom::Path> shared = std::move(path);
  std::lock_guard lock(outlines_mutex_);
  // A full cache is emptied whole rather than trimmed. Paths already handed out survive, since
  // callers share their ownership.
  if (outlines_.size() >= kOutlineCacheLimit) outlines_.clear();
  outlines_.insert_or_assign(key, shared);
  return shared;
}

std::size_t FontDb::cached_outlines() const {
  std::lock_guard lock(outlines_mutex_);
  return outlines_.size();
}

}  // namespace sheetloom_fonts
