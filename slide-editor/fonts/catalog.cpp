/*
 * Walks the font folders, reads the name table of each face it finds there and keeps rows that tie
 * family names to file paths; whole files are read into memory when a family is loaded. The walk
 * runs on first need: each public lookup calls scan_font_dirs, then reads the rows or path lists
 * under a shared lock on catalog_mutex_. Folders come from dirs_, file_face_names turns one open
 * file into rows, and scan_now publishes rows and path lists together. Bad files and faces are
 * skipped, so one of them does not end the walk.
 */
#include <hb-ot.h>
#include <hb.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fonts/fontdb.h"
#include "fonts/log.h"
#include "fonts/unicode.h"

namespace sheetloom_fonts {

namespace fs = std::filesystem;

namespace catalog_detail {

// Counts folder entries of every kind, not just fonts, over the whole walk.
constexpr std::size_t kMaxScanEntries = 200'000;
// The starting folders have depth 0, so folders down to depth 12 are read.
constexpr int kMaxDepth = 12;
constexpr std::uintmax_t kMinFontFile = 13;
constexpr std::uintmax_t kMaxFontFile = 536'870'912;
// Bounds the buffer allocated from a length that the font file itself states.
constexpr std::uint32_t kMaxNameTable = 1'048'576;
constexpr std::uint32_t kMaxCollectionMembers = 256;

// Each leading byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would
// overflow a signed int.
std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Reads exactly `size` bytes at `offset`; false past the end of the file.
bool read_at(std::istream& file, std::uint64_t offset, unsigned char* out, std::size_t size) {
  // A short read leaves the stream failed, and seekg would then fail too; without this, one bad
  // face would lose the collection members after it.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return false;
  file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
  return file.gcount() == static_cast<std::streamsize>(size);
}

bool has_outline_table(std::string_view tag) {
  return tag == "glyf" || tag == "CFF " || tag == "CFF2" || tag == "VARC";
}

bool has_color_bitmap_table(std::string_view tag) { return tag == "CBDT" || tag == "sbix"; }

// A one-table font holding only the name table, for HarfBuzz's name reader.
std::vector<unsigned char> name_only_font(std::uint32_t length) {
  // The 28 bytes are a 12-byte header and one 16-byte table record. The caller fills the zeroed
  // rest with the table: a length of 300 gives 328 bytes, with the length stored as 0, 0, 1, 44.
  std::vector<unsigned char> font(28 + std::size_t{length}, 0);
  const unsigned char header[28] = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0,  // version, 1 table, search fields
                                    'n', 'a', 'm', 'e', 0, 0, 0, 0,       // tag, checksum
                                    0, 0, 0, 28,                          // offset
                                    static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                    static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  std::copy(std::begin(header), std::end(header), font.begin());
  return font;
}

bool is_font_extension(const fs::path& path) {
  const std::string ext = unicode::ascii_lower(path.extension().string());
  if (ext.size() != 4) return false;
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

// What one stat() (following symbolic links) tells the walk.
struct Entry {
  bool directory = false;
  bool regular = false;
  std::uintmax_t size = 0;
};

std::optional<Entry> stat_entry(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // The values follow the order in which Entry declares its fields.
  return Entry{S_ISDIR(info.st_mode), S_ISREG(info.st_mode), static_cast<std::uintmax_t>(info.st_size)};
}

bool font_sized(const Entry& entry) {
  return entry.regular && entry.size >= kMinFontFile && entry.size <= kMaxFontFile;
}

// A regular file of a size a font may have.
std::optional<std::uintmax_t> font_file_size(const fs::path& path) {
  const auto entry = stat_entry(path);
  if (!entry || !font_sized(*entry)) return std::nullopt;
  return entry->size;
}

std::optional<std::vector<std::uint8_t>> read_font_file(const fs::path& path) {
  const auto size = font_file_size(path);
  if (!size) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after its size was taken gives nothing rather than a buffer with a zeroed
  // tail.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

// Keeps first-come order. Paths are compared as written, so two spellings of one folder both stay;
// scan_now tells them apart by canonical path.
void add_unique(std::vector<fs::path>& list, fs::path path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

}  // namespace catalog_detail

std::vector<fs::path> system_font_dirs() {
  std::vector<fs::path> dirs;
  // When set, even to nothing, the variable replaces the default folders instead of adding to
  // them. "/a::/b:/a" splits into "/a", "", "/b" and "/a" and gives /a and /b.
  if (const char* chosen = std::getenv("PLOTWRIGHT_FONT_DIRS")) {
    std::string_view rest = chosen;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view one = rest.substr(0, colon);
      if (!one.empty()) catalog_detail::add_unique(dirs, fs::path(one));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return dirs;
  }
  catalog_detail::add_unique(dirs, "/usr/share/fonts");
  catalog_detail::add_unique(dirs, "/usr/local/share/fonts");
  // An empty HOME would make the user folders relative to the working
  // folder; it counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    catalog_detail::add_unique(dirs, fs::path(home) / ".local/share/fonts");
    catalog_detail::add_unique(dirs, fs::path(home) / ".fonts");
  }
  return dirs;
}

std::vector<CatalogEntry> file_face_names(std::istream& file, const fs::path& path) {
  using namespace catalog_detail;
  std::vector<CatalogEntry> rows;
  unsigned char head[12];
  if (!read_at(file, 0, head, sizeof head)) return rows;
  std::vector<std::uint32_t> offsets;
  if (std::equal(head, head + 4, "ttcf")) {
    // A header claiming a million members still reads only 256 offsets, 1024 bytes.
    const std::uint32_t count = std::min(be32(head + 8), kMaxCollectionMembers);
    std::vector<unsigned char> table(std::size_t{count} * 4);
    if (!read_at(file, 12, table.data(), table.size())) return rows;
    for (std::uint32_t i = 0; i < count; ++i) offsets.push_back(be32(table.data() + 4 * i));
  } else {
    offsets.push_back(0);
  }

  for (const std::uint32_t offset : offsets) {
    unsigned char directory[12];
    if (!read_at(file, offset, directory, sizeof directory)) continue;
    const std::uint16_t tables = be16(directory + 4);
    std::vector<unsigned char> records(std::size_t{tables} * 16);
    // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap round to the
    // file's start. The 16-bit table count keeps the records under 1 MiB.
    if (!read_at(file, std::uint64_t{offset} + 12, records.data(), records.size())) continue;

    bool outlines = false;
    bool color_bitmaps = false;
    const unsigned char* name_record = nullptr;
    for (std::size_t i = 0; i < tables; ++i) {
      const unsigned char* record = records.data() + 16 * i;
      const std::string_view tag(reinterpret_cast<const char*>(record), 4);
      outlines = outlines || has_outline_table(tag);
      color_bitmaps = color_bitmaps || has_color_bitmap_table(tag);
      if (name_record == nullptr && tag == "name") name_record = record;
    }
    // Faces without outlines are skipped, but for colour bitmap faces:
    // they are the only colour emoji some systems have.
    if ((!outlines && !color_bitmaps) || name_record == nullptr) continue;
    const bool color_only = !outlines;
    // Table offsets count from the start of the file, in a collection too, so the face's own
    // offset is not added.
    const std::uint32_t name_offset = be32(name_record + 8);
    const std::uint32_t name_length = be32(name_record + 12);
    if (name_length > kMaxNameTable) continue;
    std::vector<unsigned char> font = name_only_font(name_length);
    if (!read_at(file, name_offset, font.data() + 28, name_length)) continue;

    // The blob points at the bytes of `font` without copying them, so `font` has to outlive
    // `face`; being declared first, it is destroyed last.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    std::unique_ptr<hb_face_t, HbFaceDeleter> face(hb_face_create(blob, 0));
    // The face holds its own reference to the blob.
    hb_blob_destroy(blob);
    auto names = face_names(face.get());
    if (!names) continue;
    // Has to come before the next line, which moves names->first away.
    auto legacy = legacy_names(face.get(), names->first);
    rows.push_back({std::move(names->first), std::move(names->second), path, color_only});
    // A face can thus have two rows with the same path, one reason the path lists drop duplicates.
    if (legacy) rows.push_back({std::move(legacy->first), std::move(legacy->second), path, color_only});
  }
  return rows;
}

void FontDb::scan_font_dirs() {
  // Threads that arrive during the walk wait for it to end, and generation_ changes only once the
  // new rows are in place.
  std::call_once(scanned_, [this] {
    scan_now();
    generation_.fetch_add(1, std::memory_order_acq_rel);
  });
}

void FontDb::scan_now() {
  using namespace catalog_detail;
  std::vector<CatalogEntry> rows;
  std::vector<std::pair<fs::path, int>> stack;
  for (const fs::path& dir : dirs_) stack.emplace_back(dir, 0);
  std::set<fs::path> visited;
  std::size_t processed = 0;

  while (!stack.empty()) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    if (ec) canonical = dir;
    // Canonical paths stop loops made by symbolic links and keep a folder reached in two ways from
    // being listed twice.
    if (!visited.insert(canonical).second) continue;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    // increment(ec) does not throw: on an error the iterator becomes the end iterator, which drops
    // the rest of this folder while the walk goes on.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (processed == kMaxScanEntries) {
        log::warn(log::kFontDb, "font scan stopped after {} entries", kMaxScanEntries);
        // The break leaves only the inner loop; the emptied stack ends the outer one. Rows found
        // so far are kept.
        stack.clear();
        break;
      }
      ++processed;
      const fs::path& path = it->path();
      const auto entry = stat_entry(path);
      if (!entry) continue;
      if (entry->directory) {
        if (depth < kMaxDepth) stack.emplace_back(path, depth + 1);
        continue;
      }
      if (!is_font_extension(path) || !font_sized(*entry)) continue;
      std::ifstream file(path, std::ios::binary);
      if (!file) continue;
      std::ranges::move(file_face_names(file, path), std::back_inserter(rows));
    }
  }

  log::debug(log::kFontDb, "cataloged {} system font faces", rows.size());
  // Must run before `rows` is moved into catalog_. A collection with an outline face and a
  // colour-only face appears in both lists.
  auto files = [&rows](bool with_color_only) {
    std::vector<fs::path> paths;
    paths.reserve(rows.size());
    for (const CatalogEntry& row : rows) {
      if (with_color_only || !row.color_only) paths.push_back(row.path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return std::make_shared<const std::vector<fs::path>>(std::move(paths));
  };
  auto plain = files(false);
  auto all = files(true);
  // The sorting is done by now, so readers are held up only for the three assignments, and they
  // see rows and lists from the same walk.
  std::unique_lock lock(catalog_mutex_);
  catalog_ = std::move(rows);
  plain_files_ = std::move(plain);
  all_files_ = std::move(all);
}

std::shared_ptr<const std::vector<fs::path>> FontDb::file_search_paths(FaceKind kind) {
  scan_font_dirs();
  std::shared_lock lock(catalog_mutex_);
  // The shared pointer keeps the list alive after the lock is released, so a long file search can
  // go through it unlocked. FaceKind::any gets the plain list as well.
  return kind == FaceKind::color ? all_files_ : plain_files_;
}

std::vector<CatalogEntry> FontDb::catalog_rows() {
  scan_font_dirs();
  std::shared_lock lock(catalog_mutex_);
  return catalog_;
}

bool FontDb::load_family(std::string_view family) {
  scan_font_dirs();
  std::vector<fs::path> paths;
  {
    // Only paths are collected under the lock; the slow file reads come after it. A collection
    // with four faces of the family gives four equal paths, reduced to one below.
    std::shared_lock lock(catalog_mutex_);
    for (const CatalogEntry& row : catalog_) {
      if (!row.color_only && ascii_iequal(row.family, family)) paths.push_back(row.path);
    }
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<std::vector<std::uint8_t>> buffers;
  for (const fs::path& path : paths) {
    if (auto bytes = catalog_detail::read_font_file(path)) buffers.push_back(std::move(*bytes));
  }
  if (!buffers.empty()) add_fonts(std::move(buffers));
  // Tells whether the family is loaded now, which is also true when an earlier call loaded it and
  // this one read nothing.
  return is_loaded(family);
}

void FontDb::load_cataloged(std::string_view family) {
  // For callers that do not hold load_lock_; system_fallback already holds it and so calls
  // load_family directly.
  std::lock_guard lock(load_lock_);
  load_family(family);
}

}  // namespace sheetloom_fonts
