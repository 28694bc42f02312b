// The engine's font database: faces loaded from font bytes (the machine's
// font folders, fonts embedded in decks, the compiled-in face), their
// metrics in font units, coverage, variation location and shaping data, and
// glyph outlines as 2-D paths (y down) with a shared cache.
//
// HarfBuzz reads the fonts. Its types are only named here; include <hb.h>
// (or <hb-ot.h>) where a face's HarfBuzz objects are used.
//
// Nothing here fails loudly: bytes that are not a font give no faces, a face
// whose data cannot be read answers neutrally (no coverage, glyph 0, half an
// em of advance, an empty outline).
//
// Threads: every operation may be called from any thread. Lock order:
// `tried_mutex_` before `load_lock_`; `load_lock_` before the catalogue,
// face-list, fallback and file-cover locks. `tried_mutex_` is taken with no
// other lock held, `load_lock_` with at most `tried_mutex_` held, and no
// face-list lock is held while a face is made.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/path.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace sheetloom_fonts {

// The bytes of a face: the compiled-in font (read-only data of the program)
// or a shared buffer read from a file or handed to `FontDb::add_fonts`. All
// faces of one buffer share it.
class FontData {
 public:
  static FontData compiled_in();
  static FontData shared(std::vector<std::uint8_t> bytes);
  static FontData shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  bool is_compiled_in() const { return buffer_ == nullptr; }
  // The shared buffer; null for the compiled-in font.
  const std::shared_ptr<const std::vector<std::uint8_t>>& buffer() const { return buffer_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> buffer_;
  std::span<const std::uint8_t> bytes_;
};

// The bytes of the compiled-in font: OpenSans Light renamed "Ubuntu" /
// "Light" (legacy "Ubuntu Light" / "Regular"), weight 300, upright.
std::span<const std::uint8_t> compiled_in_font();

// One variation axis value in the axis's user units.
struct AxisValue {
  std::uint32_t tag = 0;
  float value = 0;

  friend bool operator==(const AxisValue&, const AxisValue&) = default;
};

// One face found in font bytes.
struct FaceInfo {
  std::string family;
  std::string style;
  std::uint32_t index = 0;          // face index within a collection, 0 for a single font
  std::vector<AxisValue> coords;    // empty unless the face is a named instance

  friend bool operator==(const FaceInfo&, const FaceInfo&) = default;
};

// One catalogue row: a face (or its legacy names) of a font file.
struct CatalogEntry {
  std::string family;
  std::string style;
  std::filesystem::path path;
  // A face of colour bitmaps only (CBDT or sbix, no outlines), such as a
  // colour emoji font: found by the colour search for emoji alone, never
  // by a family name or a plain search.
  bool color_only = false;

  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

struct HbFaceDeleter {
  void operator()(hb_face_t* face) const;
};
struct HbFontDeleter {
  void operator()(hb_font_t* font) const;
};

// One shared face. Immutable once made, but for its coverage bits and
// colour flag, each filled once on first use.
class FontFace {
 public:
  std::uint32_t id = 0;       // unique in the process
  FontData data;
  std::uint32_t index = 0;    // face index in `data`
  std::string family;
  std::string style;
  std::optional<std::pair<std::string, std::string>> legacy;  // (legacy family, legacy style)
  std::vector<AxisValue> coords;
  std::vector<int> location;  // normalised (2.14) per axis; empty without coords
  double units_per_em = 1000;
  double ascent = 0;
  double descent = 0;         // positive below the baseline
  double cap_height = 0;
  double x_height = 0;
  double ascent_ratio = 0.8;  // share of a line box above the baseline
  double underline_position = 0;  // below the baseline
  double underline_thickness = 0;
  double strikeout_position = 0;  // above the baseline
  double strikeout_thickness = 0;
  float weight = 400;         // 100..900
  bool italic = false;

  // Character c is mapped; characters up to U+FFFF are a bit test after the
  // face's first query.
  bool covers(char32_t c) const;
  // The nominal glyph of c; 0 when unmapped.
  std::uint32_t glyph_for(char32_t c) const;
  // Advance width in font units at the face's location; half an em when the
  // glyph has none.
  double advance(std::uint32_t glyph) const;
  // The font has a "COLR", "CBDT", "sbix" or "SVG " table.
  bool is_color() const;
  std::span<const int> variation_location() const { return location; }

  // The face's HarfBuzz objects, owned by the face and valid while it lives;
  // null when the bytes cannot be opened. `shaper_ref` is scaled to units
  // per em (results come in font units) and set to the face's coordinates.
  hb_face_t* font_ref() const { return hb_face_.get(); }
  hb_font_t* shaper_ref() const { return hb_font_.get(); }

 private:
  friend std::shared_ptr<const FontFace> make_face(const FontData&, std::uint32_t, std::string,
                                                   std::string, std::vector<AxisValue>);
  void fill_coverage() const;

  std::unique_ptr<hb_face_t, HbFaceDeleter> hb_face_;
  std::unique_ptr<hb_font_t, HbFontDeleter> hb_font_;
  mutable std::once_flag coverage_once_;
  mutable std::vector<std::uint64_t> bmp_coverage_;  // 1,024 words once filled
  mutable std::once_flag color_once_;
  mutable bool color_ = false;
};

using FacePtr = std::shared_ptr<const FontFace>;

// The faces of font bytes: a single font, every member of a collection, and
// for a variable font one face per distinct named instance.
std::vector<FaceInfo> enumerate_faces(std::span<const std::uint8_t> bytes);

// A face of the data at `index`; null when the bytes cannot be opened there.
FacePtr make_face(const FontData& data, std::uint32_t index, std::string family,
                                 std::string style, std::vector<AxisValue> coords);

// The first non-empty English (else first) name of the ids, in order.
std::optional<std::string> name(hb_face_t* font, std::span<const unsigned> name_ids);
// (family, style): ids 16 then 1; 17 then 2, else "Regular".
std::optional<std::pair<std::string, std::string>> face_names(hb_face_t* font);
// (name id 1, name id 2 or "Regular") when id 1 differs from `family`.
std::optional<std::pair<std::string, std::string>> legacy_names(hb_face_t* font,
                                                                std::string_view family);

// The font has a "COLR", "CBDT", "sbix" or "SVG " table.
bool has_color_tables(hb_face_t* font);

float style_weight(std::string_view style);
bool style_italic(std::string_view style);

// The face made once from the compiled-in font ("Ubuntu", "Regular").
const FacePtr& last_resort_face();

// The ordered font folders of this machine, duplicates removed; the
// PLOTWRIGHT_FONT_DIRS environment variable (colon-separated), when set,
// is the whole list.
std::vector<std::filesystem::path> system_font_dirs();

// The catalogue rows of a font file, read from its offset tables and name
// tables only.
std::vector<CatalogEntry> file_face_names(std::istream& file, const std::filesystem::path& path);

// Lower-case ASCII comparison of family and style names.
bool ascii_iequal(std::string_view a, std::string_view b);

// The faces a file search looks for: those without colour tables, those
// with them, or either.
enum class FaceKind { plain, color, any };

// Characters a file search of each kind found in no catalogued file: later
// searches for them end at once. Kept by each database, since another
// database's folders may hold them.
struct SysFallback {
  std::set<char32_t> misses;        // FaceKind::any
  std::set<char32_t> plain_misses;  // FaceKind::plain
  std::set<char32_t> color_misses;  // FaceKind::color

  std::set<char32_t>& of(FaceKind kind) {
    return kind == FaceKind::plain ? plain_misses : kind == FaceKind::color ? color_misses : misses;
  }
};

// What a catalogued font file's faces map, learnt the first time a file
// search reads it, so that later searches pass over a file without the
// character instead of reading it again.
struct FileCover {
  using Ranges = std::vector<std::pair<char32_t, char32_t>>;  // first and last, ascending
  Ranges plain;  // mapped by faces without colour tables
  Ranges color;  // mapped by faces with them
  // A face maps characters through a symbol or non-Unicode table, which the
  // shaper reads with remappings of its own: the file is read whenever a
  // search comes to it.
  bool inexact = false;
};

class FontDb {
 public:
  // The process-wide database over `system_font_dirs`, made on first use.
  static FontDb& global();
  // A private database over `dirs` holding the compiled-in faces.
  static std::unique_ptr<FontDb> with_font_dirs(std::vector<std::filesystem::path> dirs);

  FontDb(const FontDb&) = delete;
  FontDb& operator=(const FontDb&) = delete;

  // Faces of each buffer not loaded yet (by family and style); the number
  // added.
  std::size_t add_fonts(std::vector<std::vector<std::uint8_t>> buffers);
  // A loaded face's family or legacy family is `family`.
  bool is_loaded(std::string_view family) const;
  // The glyph as a path in font units, y down; empty when unreadable.
  std::shared_ptr<const sheetloom_geom::Path> outline(const FontFace& face, std::uint32_t glyph);

  // Catalogue (font folders). The scan runs once per database, on the
  // first call that needs it.
  void scan_font_dirs();
  bool load_family(std::string_view family);
  void load_cataloged(std::string_view family);

  // Matching and substitutes.
  FacePtr face(std::string_view family, std::string_view style);
  FacePtr document_face(std::string_view family, std::string_view style);
  FacePtr find(std::string_view family, std::string_view style);
  FacePtr try_family(std::string_view family, std::string_view style);
  bool has_family(std::string_view family);

  // Fallback for characters the requested faces lack. Null is "none".
  FacePtr cascade(std::span<const char32_t> cluster, std::span<const FacePtr> candidates,
                  std::string_view style);
  FacePtr loaded_fallback(char32_t c, std::uint32_t exclude_face_id);
  bool system_fallback(char32_t c);
  FacePtr plain_face_for(char32_t c, std::span<const char32_t> cluster);
  FacePtr color_face_for(std::span<const char32_t> cluster);
  FacePtr system_face_for(std::span<const char32_t> cluster);
  // Whether the catalogued file at `path` may hold a face of `kind` that
  // maps `c`: true for a file no search has read, then what its reading
  // showed. `remember_file` records that reading.
  bool file_may_map(const std::filesystem::path& path, char32_t c, FaceKind kind) const;
  void remember_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
  // Whether a file search of `kind` for `c` already found no file here, and
  // the record that one did.
  bool file_search_missed(char32_t c, FaceKind kind);
  void note_file_search_miss(char32_t c, FaceKind kind);

  // Snapshots, for callers that walk them without holding the locks.
  std::vector<FacePtr> loaded_faces() const;
  std::vector<CatalogEntry> catalog_rows();  // scans first if needed
  // The catalogue's files a file search of `kind` walks, in path order: the
  // files of colour-only faces for the colour search alone. Scans first if
  // needed.
  std::shared_ptr<const std::vector<std::filesystem::path>> file_search_paths(FaceKind kind);
  const std::vector<std::filesystem::path>& font_dirs() const { return dirs_; }
  std::size_t cached_outlines() const;
  // Grows whenever faces are added or the catalogue is filled: answers
  // remembered from the matching calls stay right while it is unchanged.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  static constexpr std::size_t kOutlineCacheLimit = 50'000;

 private:
  explicit FontDb(std::vector<std::filesystem::path> dirs);
  void scan_now();
  // Appends `fresh` under the face-list write lock, skipping those whose
  // family and style became loaded meanwhile; the number appended.
  std::size_t append_faces(std::vector<FacePtr> fresh);

  std::vector<std::filesystem::path> dirs_;

  mutable std::shared_mutex faces_mutex_;
  std::vector<FacePtr> faces_;

  mutable std::mutex outlines_mutex_;
  // Keyed by face id << 32 | glyph id.
  std::unordered_map<std::uint64_t, std::shared_ptr<const sheetloom_geom::Path>> outlines_;

  mutable std::shared_mutex catalog_mutex_;
  std::vector<CatalogEntry> catalog_;
  std::shared_ptr<const std::vector<std::filesystem::path>> plain_files_;  // without colour-only faces' files
  std::shared_ptr<const std::vector<std::filesystem::path>> all_files_;
  std::once_flag scanned_;

  std::mutex tried_mutex_;
  std::set<std::string> tried_;  // lower-cased family names looked up once

  std::mutex sys_fallback_mutex_;
  SysFallback sys_fallback_;

  // Taken alone, never with another lock inside it.
  mutable std::mutex covers_mutex_;
  std::unordered_map<std::string, FileCover> covers_;  // by path

  std::mutex load_lock_;
  bool preferred_families_tried_ = false;  // under load_lock_

  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace sheetloom_fonts
