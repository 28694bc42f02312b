/*
 * Opens faces in FreeType for the calling thread and keeps what colour painting needs from them:
 * the first palette, the COLR bytes and a reader over those bytes. A request goes to a
 * thread-local cache, which returns an entry it has or builds one, closing the oldest when full.
 * The returned pointer refers into a vector that the next request can reorder, so a caller must
 * finish with one face before asking for another.
 */
#include "render/colr_faces.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

namespace sheetloom_render::colr {

// Entries move when the cache reorders or grows; a copy instead of a move
// would leave each entry's reader looking at the old entry's bytes.
static_assert(std::is_nothrow_move_constructible_v<OpenFace> && std::is_nothrow_move_assignable_v<OpenFace>);

namespace {

// A layer list longer than this is damaged: the table's 16-bit counts
// cannot describe more.
constexpr std::size_t kMaxLayers = 65'535;

std::vector<sheetloom_color::Rgba> first_palette(FT_Face face) {
  FT_Palette_Data data{};
  if (FT_Palette_Data_Get(face, &data) != 0 || data.num_palettes == 0) return {};
  FT_Color* colors = nullptr;
  if (FT_Palette_Select(face, 0, &colors) != 0 || colors == nullptr) return {};
  std::vector<sheetloom_color::Rgba> out;
  out.reserve(data.num_palette_entries);
  for (FT_UShort i = 0; i < data.num_palette_entries; ++i)
    out.push_back({colors[i].red, colors[i].green, colors[i].blue, colors[i].alpha});
  return out;
}

std::vector<std::uint8_t> colr_table(FT_Face face, std::size_t font_size) {
  FT_ULong length = 0;
  // With a null buffer FreeType only reports the length. A table longer than the whole font is
  // refused before anything that size is allocated.
  if (FT_Load_Sfnt_Table(face, TTAG_COLR, 0, nullptr, &length) != 0 || length == 0 || length > font_size) return {};
  std::vector<std::uint8_t> bytes(length);
  if (FT_Load_Sfnt_Table(face, TTAG_COLR, 0, bytes.data(), &length) != 0) return {};
  bytes.resize(length);
  return bytes;
}

void set_location(FT_Face face, std::span<const int> location) {
  if (location.empty()) return;
  // Normalised coordinates come as 2.14; FreeType takes 16.16.
  std::vector<FT_Fixed> coords(location.begin(), location.end());
  // A coordinate of 1.0 is stored as 16384, and times 4 it is 65536, which is 1.0 in 16.16.
  for (FT_Fixed& c : coords) c *= 4;
  FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(coords.size()), coords.data());
}

class ThreadFaces {
 public:
  ThreadFaces() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~ThreadFaces() {
    // Faces go first: FT_Done_FreeType destroys those the library still owns, and closing them
    // afterwards would touch freed memory.
    for (OpenFace& f : faces_) FT_Done_Face(f.face);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  ThreadFaces(const ThreadFaces&) = delete;
  ThreadFaces& operator=(const ThreadFaces&) = delete;

  const OpenFace* get(const sheetloom_fonts::FontFace& face) {
    if (library_ == nullptr) return nullptr;
    // Only the id is compared, so one id has to stand for one set of bytes, one face index and one
    // variation location.
    auto hit = std::find_if(faces_.begin(), faces_.end(), [&](const OpenFace& f) { return f.id == face.id; });
    if (hit != faces_.end()) {
      // Most recently used last.
      std::rotate(hit, hit + 1, faces_.end());
      return &faces_.back();
    }
    const std::span<const std::uint8_t> bytes = face.data.bytes();
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return nullptr;
    OpenFace entry;
    entry.id = face.id;
    entry.data = face.data;
    if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(face.index),
                           &entry.face) != 0)
      return nullptr;
    set_location(entry.face, face.variation_location());
    entry.palette = first_palette(entry.face);
    entry.colr = colr_table(entry.face, bytes.size());
    entry.table = Table(entry.colr, face.variation_location());
    // Hits rotate to the back, so the front entry is the least recently used. OpenFace has no
    // destructor of its own, so its face is closed by hand before the erase.
    if (faces_.size() >= kOpenFaces) {
      FT_Done_Face(faces_.front().face);
      faces_.erase(faces_.begin());
    }
    faces_.push_back(std::move(entry));
    return &faces_.back();
  }

 private:
  FT_Library library_ = nullptr;
  std::vector<OpenFace> faces_;
};

}  // namespace

const OpenFace* open_face(const sheetloom_fonts::FontFace& face) {
  thread_local ThreadFaces faces;
  return faces.get(face);
}

std::vector<std::pair<std::uint32_t, std::uint16_t>> layers(const OpenFace& face, std::uint32_t glyph) {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> out;
  FT_LayerIterator it{};
  // A null p makes FreeType start at the first layer; each call then moves the iterator on.
  it.p = nullptr;
  FT_UInt layer_glyph = 0;
  FT_UInt color_index = 0;
  while (out.size() < kMaxLayers && FT_Get_Color_Glyph_Layer(face.face, glyph, &layer_glyph, &color_index, &it))
    out.emplace_back(layer_glyph, static_cast<std::uint16_t>(color_index));
  return out;
}

}  // namespace sheetloom_render::colr
