#include "fonts/fallback.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <hb.h>

#include "fonts/fontdb.h"
#include "fonts/gdef.h"
#include "fonts/script.h"
#include "fonts/unicode.h"

namespace sheetloom_fonts::fallback {
namespace cluster_detail {

struct Range {
  char32_t first;
  char32_t last;
};

bool in_ranges(char32_t c, std::span<const Range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

constexpr Range kIgnorable[] = {
    {0x0000, 0x0020}, {0x007F, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200F}, {0x2028, 0x202F},
    {0x205F, 0x2069}, {0x3000, 0x3000}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// The Emoji_Presentation characters below U+1F300, then the pictograph
// blocks that are emoji as a whole.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Symbols that become emoji only with U+FE0F or inside a joined sequence.
constexpr Range kPictographic[] = {
    {0x2190, 0x21FF}, {0x2300, 0x23FF}, {0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x1F000, 0x1FAFF},
};

bool contains(std::span<const char32_t> cluster, char32_t c) {
  return std::find(cluster.begin(), cluster.end(), c) != cluster.end();
}

std::atomic<std::uint64_t> g_files_read{0};

}  // namespace cluster_detail

bool covers_cluster(const FontFace& face, std::span<const char32_t> cluster) {
  return std::all_of(cluster.begin(), cluster.end(), [&](char32_t c) { return is_ignorable(c) || face.covers(c); });
}

std::vector<std::int32_t> ligature_carets(const FontFace& face, std::uint32_t glyph) {
  hb_face_t* font = face.font_ref();
  if (font == nullptr) return {};
  hb_blob_t* blob = hb_face_reference_table(font, HB_TAG('G', 'D', 'E', 'F'));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::vector<std::int32_t> carets;
  if (data != nullptr) {
    carets = gdef::ligature_carets({reinterpret_cast<const std::uint8_t*>(data), length}, glyph);
  }
  hb_blob_destroy(blob);
  return carets;
}

bool is_ignorable(char32_t c) { return cluster_detail::in_ranges(c, cluster_detail::kIgnorable); }

std::optional<char32_t> first_significant(std::span<const char32_t> cluster) {
  auto it = std::find_if_not(cluster.begin(), cluster.end(), is_ignorable);
  if (it == cluster.end()) return std::nullopt;
  return *it;
}

bool is_emoji_cluster(std::span<const char32_t> cluster) {
  using namespace cluster_detail;
  if (contains(cluster, U'\uFE0E') || contains(cluster, U'\u20E3')) return false;
  auto any_in = [&](std::span<const Range> ranges) {
    return std::any_of(cluster.begin(), cluster.end(), [&](char32_t c) { return in_ranges(c, ranges); });
  };
  if (any_in(kEmojiPresentation)) return true;
  return (contains(cluster, U'\uFE0F') || contains(cluster, U'\u200D')) && any_in(kPictographic);
}

std::uint64_t files_read() { return cluster_detail::g_files_read.load(std::memory_order_relaxed); }

}  // namespace sheetloom_fonts::fallback

namespace sheetloom_fonts {
namespace cascade_detail {

using fallback::covers_cluster;
using fallback::first_significant;
using fallback::is_emoji_cluster;

// The families most likely to hold a character a document's font lacks,
// in the order they are tried; the four with "Symbol" in their name are
// preferred for text-presentation symbols.
constexpr std::string_view kPreferredFamilies[] = {
    "Helvetica Neue",   "Arial",           "Segoe UI",          "Noto Sans",
    "DejaVu Sans",      "PingFang SC",     "Hiragino Sans",     "Hiragino Kaku Gothic ProN",
    "Apple SD Gothic Neo", "Heiti SC",     "STHeiti",           "Microsoft YaHei",
    "Yu Gothic",        "Malgun Gothic",   "Noto Sans CJK SC",  "Noto Sans CJK JP",
    "Arial Unicode MS", "Apple Symbols",   "Segoe UI Symbol",   "Noto Sans Symbols",
    "Noto Sans Symbols2", "Noto Emoji",    "Segoe UI Emoji",    "Apple Color Emoji",
    "Noto Color Emoji",
};

struct ScriptFamilies {
  script::Tag tag;
  std::span<const std::string_view> families;
};
constexpr std::string_view kArabicFamilies[] = {"Noto Naskh Arabic", "Noto Sans Arabic", "Geeza Pro", "SF Arabic",
                                                "DejaVu Sans"};
constexpr std::string_view kHebrewFamilies[] = {"Noto Sans Hebrew", "Arial Hebrew", "SF Hebrew", "DejaVu Sans"};
constexpr std::string_view kThaiFamilies[] = {"Noto Sans Thai", "Thonburi"};
constexpr std::string_view kDevanagariFamilies[] = {"Noto Sans Devanagari", "Kohinoor Devanagari",
                                                    "Devanagari Sangam MN"};
constexpr ScriptFamilies kScriptFamilies[] = {
    {{'A', 'r', 'a', 'b'}, kArabicFamilies},
    {{'H', 'e', 'b', 'r'}, kHebrewFamilies},
    {{'T', 'h', 'a', 'i'}, kThaiFamilies},
    {{'D', 'e', 'v', 'a'}, kDevanagariFamilies},
};

constexpr std::uintmax_t kPlainSearchFileLimit = 41'943'040;
constexpr std::uintmax_t kColorSearchFileLimit = 67'108'864;

std::uint32_t weight_distance(const FontFace& face) {
  return static_cast<std::uint32_t>(std::abs(face.weight - 400.0f));
}

std::size_t preferred_rank(std::string_view family) {
  for (std::size_t i = 0; i < std::size(kPreferredFamilies); ++i) {
    if (ascii_iequal(kPreferredFamilies[i], family)) return i + 1;
  }
  return 1000;
}

// The first face by `key` (compared ascending); a stable sort keeps the
// load order among equal keys.
template <class Key>
FacePtr first_by(std::vector<FacePtr> faces, Key key) {
  std::stable_sort(faces.begin(), faces.end(), [&](const FacePtr& a, const FacePtr& b) { return key(*a) < key(*b); });
  return faces.empty() ? nullptr : faces.front();
}

auto plain_key(const FontFace& face) { return std::tuple(face.italic, weight_distance(face)); }

bool maps_character(hb_face_t* face, char32_t c) {
  hb_font_t* font = hb_font_create(face);
  hb_codepoint_t glyph = 0;
  bool mapped = hb_font_get_nominal_glyph(font, c, &glyph);
  hb_font_destroy(font);
  return mapped;
}

// Calls `visit` with each face of the font bytes until it returns true;
// whether one did. Named instances share their face's tables and character
// map, so each face index is visited once.
template <class Visit>
bool any_face(std::span<const std::uint8_t> bytes, Visit visit) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  bool found = false;
  std::uint32_t last_index = UINT32_MAX;
  for (const FaceInfo& info : enumerate_faces(bytes)) {
    if (info.index == last_index) continue;
    last_index = info.index;
    hb_face_t* face = hb_face_create(blob, info.index);
    found = visit(face);
    hb_face_destroy(face);
    if (found) break;
  }
  hb_blob_destroy(blob);
  return found;
}

// True when a face of the font bytes maps `c` and is of the kind asked for
// (colour tables present, absent, or either).
bool file_qualifies(const std::vector<std::uint8_t>& bytes, char32_t c, FaceKind kind) {
  return any_face(bytes, [&](hb_face_t* face) {
    const bool kind_ok = kind == FaceKind::any || has_color_tables(face) == (kind == FaceKind::color);
    return kind_ok && maps_character(face, c);
  });
}

// A whole font file when it is a regular file within `limit`; none when it
// is not or cannot be read.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path, std::uintmax_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > limit) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(file.gcount()) != size) return std::nullopt;
  fallback::cluster_detail::g_files_read.fetch_add(1, std::memory_order_relaxed);
  return bytes;
}

bool catalogued(const std::vector<CatalogEntry>& rows, std::string_view family) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const CatalogEntry& row) { return !row.color_only && ascii_iequal(row.family, family); });
}

bool contains_char(std::span<const char32_t> cluster, char32_t c) {
  return std::find(cluster.begin(), cluster.end(), c) != cluster.end();
}

// Walks the catalogue's files one at a time (only one file's bytes are held
// at once) until one of them, of the kind asked for, maps `c` and adds a
// face; `accept` then decides whether the search is over. A file read once
// is read again only for a character its faces map: each character missing
// from every file would otherwise read all of them, and a slide of a few
// thousand such characters (a script no installed font has) took a minute.
template <class Accept>
bool search_files(FontDb& db, char32_t c, FaceKind kind, std::uintmax_t limit, Accept accept) {
  const auto paths = db.file_search_paths(kind);
  if (!paths) return false;
  for (const auto& path : *paths) {
    if (!db.file_may_map(path, c, kind)) continue;
    auto bytes = read_font_file(path, limit);
    if (!bytes) continue;
    db.remember_file(path, *bytes);
    if (!file_qualifies(*bytes, c, kind)) continue;
    std::vector<std::vector<std::uint8_t>> buffers;
    buffers.push_back(std::move(*bytes));
    if (db.add_fonts(std::move(buffers)) > 0 && accept()) return true;
  }
  return false;
}

// The colour face a file search finds for an emoji, loading the first file
// that has one.
FacePtr color_file_search(FontDb& db, char32_t c, std::span<const char32_t> cluster) {
  if (db.file_search_missed(c, FaceKind::color)) return nullptr;
  if (search_files(db, c, FaceKind::color, kColorSearchFileLimit, [] { return true; })) {
    return db.color_face_for(cluster);
  }
  db.note_file_search_miss(c, FaceKind::color);
  return nullptr;
}

// Arabic, Devanagari, Hebrew and Thai first try a short list of families
// made for them, so a script is not drawn in whatever loaded face happens
// to map it.
FacePtr script_face(FontDb& db, char32_t ch, std::span<const char32_t> cluster, std::string_view style) {
  std::optional<script::Tag> tag;
  for (char32_t c : cluster) {
    if ((tag = script::script_of(c))) break;
  }
  if (!tag) return nullptr;
  auto row = std::find_if(std::begin(kScriptFamilies), std::end(kScriptFamilies),
                          [&](const ScriptFamilies& r) { return r.tag == *tag; });
  if (row == std::end(kScriptFamilies)) return nullptr;
  for (std::string_view name : row->families) {
    if (!db.is_loaded(name) && !db.has_family(name)) continue;
    FacePtr face = db.face(name, style);
    if (ascii_iequal(face->family, name) && covers_cluster(*face, cluster)) return face;
  }
  if (auto face = db.system_face_for(cluster)) return face;
  if (db.system_fallback(ch)) return db.system_face_for(cluster);
  return nullptr;
}

}  // namespace cascade_detail

FacePtr FontDb::cascade(std::span<const char32_t> cluster, std::span<const FacePtr> candidates,
                        std::string_view style) {
  using namespace cascade_detail;
  std::vector<FacePtr> chain;
  for (const auto& face : candidates) {
    if (face) chain.push_back(face);
  }
  auto ch = first_significant(cluster);
  bool emoji = is_emoji_cluster(cluster);

  if (emoji) {
    for (const auto& face : chain) {
      if (face->is_color() && covers_cluster(*face, cluster)) return face;
    }
    if (ch) {
      if (auto face = color_face_for(cluster)) return face;
      if (auto face = color_file_search(*this, *ch, cluster)) return face;
    }
  }
  for (const auto& face : chain) {
    if (covers_cluster(*face, cluster)) return face;
  }
  if (ch && (contains_char(cluster, U'\uFE0E') || contains_char(cluster, U'\u20E3'))) {
    if (auto face = plain_face_for(*ch, cluster)) return face;
  }
  auto requested_or_inter = [&] { return chain.empty() ? face("Inter", style) : chain.front(); };
  if (!ch) return requested_or_inter();

  if (auto face = script_face(*this, *ch, cluster, style)) return face;

  std::uint32_t exclude = chain.empty() ? 0 : chain.front()->id;
  FacePtr found = loaded_fallback(*ch, exclude);
  if (!found && system_fallback(*ch)) found = loaded_fallback(*ch, exclude);
  // A face for the first character alone must not split a cluster a
  // requested face could draw in part.
  if (found && !covers_cluster(*found, cluster) &&
      std::any_of(chain.begin(), chain.end(), [&](const FacePtr& face) { return face->covers(*ch); })) {
    found = nullptr;
  }
  auto plain_or_requested = [&] {
    for (const auto& face : loaded_faces()) {
      if (!face->is_color() && covers_cluster(*face, cluster)) return face;
    }
    return requested_or_inter();
  };
  if (!found) return plain_or_requested();
  if (found->is_color() && !emoji) {
    if (auto plain = plain_face_for(*ch, cluster)) return plain;
    // Text is never drawn from a colour face it fell back to: an emoji
    // font maps digits, "#" and the like, but as pictures.
    return plain_or_requested();
  }
  return found;
}

FacePtr FontDb::loaded_fallback(char32_t c, std::uint32_t exclude_face_id) {
  using namespace cascade_detail;
  std::vector<FacePtr> faces;
  for (auto& face : loaded_faces()) {
    if (face->id != exclude_face_id && face->covers(c)) faces.push_back(std::move(face));
  }
  return first_by(std::move(faces), [](const FontFace& face) {
    return std::tuple(ascii_iequal(face.family, "Inter") ? 0 : 1, face.italic, weight_distance(face));
  });
}

FacePtr FontDb::color_face_for(std::span<const char32_t> cluster) {
  using namespace cascade_detail;
  std::vector<FacePtr> faces;
  for (auto& face : loaded_faces()) {
    if (face->is_color() && covers_cluster(*face, cluster)) faces.push_back(std::move(face));
  }
  return first_by(std::move(faces), plain_key);
}

FacePtr FontDb::system_face_for(std::span<const char32_t> cluster) {
  using namespace cascade_detail;
  std::vector<FacePtr> faces;
  for (auto& face : loaded_faces()) {
    if (covers_cluster(*face, cluster)) faces.push_back(std::move(face));
  }
  return first_by(std::move(faces), plain_key);
}

FacePtr FontDb::plain_face_for(char32_t c, std::span<const char32_t> cluster) {
  using namespace cascade_detail;
  auto rows = catalog_rows();
  for (std::string_view family : kPreferredFamilies) {
    if (family.find("Symbol") == std::string_view::npos) continue;
    if (!is_loaded(family) && catalogued(rows, family)) load_cataloged(family);
  }
  auto best_symbol_face = [&] {
    std::vector<FacePtr> faces;
    for (auto& face : loaded_faces()) {
      if (!face->is_color() && covers_cluster(*face, cluster)) faces.push_back(std::move(face));
    }
    return first_by(std::move(faces), [](const FontFace& face) {
      std::size_t rank = face.family.find("Symbol") != std::string::npos ? 0 : preferred_rank(face.family);
      return std::tuple(rank, face.italic, weight_distance(face));
    });
  };
  if (auto face = best_symbol_face()) return face;
  if (unicode::is_white_space(c) || file_search_missed(c, FaceKind::plain)) return nullptr;
  if (search_files(*this, c, FaceKind::plain, kPlainSearchFileLimit, [] { return true; })) return best_symbol_face();
  note_file_search_miss(c, FaceKind::plain);
  return nullptr;
}

namespace cascade_detail {

bool cover_holds(const FileCover::Ranges& ranges, char32_t c) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t value, const auto& range) {
    return value < range.first;
  });
  return after != ranges.begin() && c <= std::prev(after)->second;
}

FileCover::Ranges ranges_of(hb_set_t* set) {
  FileCover::Ranges ranges;
  hb_codepoint_t first = HB_SET_VALUE_INVALID;
  hb_codepoint_t last = HB_SET_VALUE_INVALID;
  while (hb_set_next_range(set, &first, &last)) ranges.emplace_back(first, last);
  return ranges;
}

// Whether the face's character map has a Unicode table and no symbol table
// (platform 3, encoding 0): the shaper then maps exactly what it lists.
bool unicode_map_only(hb_face_t* face) {
  hb_blob_t* blob = hb_face_reference_table(face, HB_TAG('c', 'm', 'a', 'p'));
  unsigned length = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob, &length));
  auto u16 = [data](unsigned at) { return static_cast<unsigned>(data[at] << 8 | data[at + 1]); };
  bool unicode = false;
  bool symbol = false;
  if (data != nullptr && length >= 4) {
    const unsigned tables = u16(2);
    for (unsigned i = 0; i < tables && 4 + 8 * (i + 1) <= length; ++i) {
      const unsigned platform = u16(4 + 8 * i);
      const unsigned encoding = u16(6 + 8 * i);
      unicode = unicode || platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      symbol = symbol || (platform == 3 && encoding == 0);
    }
  }
  hb_blob_destroy(blob);
  return unicode && !symbol;
}

}  // namespace cascade_detail

bool FontDb::file_may_map(const std::filesystem::path& path, char32_t c, FaceKind kind) const {
  using cascade_detail::cover_holds;
  std::lock_guard lock(covers_mutex_);
  auto found = covers_.find(path.native());
  if (found == covers_.end()) return true;
  const FileCover& cover = found->second;
  if (cover.inexact) return true;
  return (kind != FaceKind::color && cover_holds(cover.plain, c)) ||
         (kind != FaceKind::plain && cover_holds(cover.color, c));
}

void FontDb::remember_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  using namespace cascade_detail;
  {
    std::lock_guard lock(covers_mutex_);
    if (covers_.contains(path.native())) return;
  }
  FileCover cover;
  hb_set_t* plain = hb_set_create();
  hb_set_t* color = hb_set_create();
  any_face(bytes, [&](hb_face_t* face) {
    hb_face_collect_unicodes(face, has_color_tables(face) ? color : plain);
    cover.inexact = cover.inexact || !unicode_map_only(face);
    return false;
  });
  cover.plain = ranges_of(plain);
  cover.color = ranges_of(color);
  hb_set_destroy(plain);
  hb_set_destroy(color);
  std::lock_guard lock(covers_mutex_);
  covers_.try_emplace(path.native(), std::move(cover));
}

bool FontDb::system_fallback(char32_t c) {
  using namespace cascade_detail;
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || unicode::is_white_space(c)) return false;
  auto any_covers = [&] {
    auto faces = loaded_faces();
    return std::any_of(faces.begin(), faces.end(), [&](const FacePtr& face) { return face->covers(c); });
  };
  auto missed = [&] { return file_search_missed(c, FaceKind::any); };
  std::size_t loaded_before = loaded_faces().size();
  if (missed()) return false;

  std::lock_guard load(load_lock_);
  // Another thread may have loaded what this one waited for.
  if (loaded_faces().size() != loaded_before && any_covers()) return true;
  if (missed()) return false;
  // Once every preferred family has been loaded or found missing, later
  // characters go straight to the files.
  if (!preferred_families_tried_) {
    const auto rows = catalog_rows();
    for (std::string_view family : kPreferredFamilies) {
      if (is_loaded(family) || !catalogued(rows, family)) continue;
      load_family(family);
      if (any_covers()) return true;
    }
    preferred_families_tried_ = true;
  }
  if (search_files(*this, c, FaceKind::any, kPlainSearchFileLimit, any_covers)) return true;
  note_file_search_miss(c, FaceKind::any);
  return false;
}

bool FontDb::file_search_missed(char32_t c, FaceKind kind) {
  std::lock_guard lock(sys_fallback_mutex_);
  return sys_fallback_.of(kind).contains(c);
}

void FontDb::note_file_search_miss(char32_t c, FaceKind kind) {
  std::lock_guard lock(sys_fallback_mutex_);
  sys_fallback_.of(kind).insert(c);
}

}  // namespace sheetloom_fonts
