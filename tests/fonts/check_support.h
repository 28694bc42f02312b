// What the comparisons with other programs share beside font_files.h: the
// fixture folder, the installed files of a family, and the faces a private
// database makes of one file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "font_files.h"
#include "fonts/fontdb.h"

namespace sheetloom_fonts_check {

namespace fs = std::filesystem;
using sheetloom_fonts::testing::read_bytes;
using sheetloom_fonts::testing::run;
using sheetloom_fonts::testing::shell_quoted;

inline fs::path fixture(const std::string& name) { return fs::path(FONT_FIXTURES_DIR) / name; }

// The installed files of a Debian font package that the checks read,
// sorted; `prefix` is the file name's beginning within `dir`.
inline std::vector<fs::path> installed(const fs::path& dir, const std::string& prefix,
                                       const std::string& extension) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && entry.path().extension() == extension) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A private database holding one font file's faces besides the compiled-in
// ones, and those faces in the order the file gives them.
struct LoadedFile {
  std::unique_ptr<sheetloom_fonts::FontDb> db;
  std::vector<sheetloom_fonts::FacePtr> faces;
};

inline LoadedFile load_file(std::vector<std::uint8_t> bytes) {
  LoadedFile out{sheetloom_fonts::FontDb::with_font_dirs({}), {}};
  out.db->add_fonts({std::move(bytes)});
  for (auto& face : out.db->loaded_faces()) {
    if (!face->data.is_compiled_in()) out.faces.push_back(face);
  }
  return out;
}

}  // namespace sheetloom_fonts_check
