// Draws metafiles (EMF, EMF+ or WMF) into PNG files as the picture cache
// does for a picture of a given size level.
//
//   render_peer_metafile_pngs TARGET OUT_DIR FILE...
//
// Writes OUT_DIR/<file name>.png for each file and prints one JSON line per
// file: {"file": path, "png": file name or null, "width": w, "height": h,
// "ms": milliseconds spent in rasterising}. A file that gives no picture
// has "png": null. Exits 1 when a file cannot be read or a PNG not written.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "render/metafile_raster.h"
#include "render/png_write.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Paths as JSON strings: the corpus names are ASCII, but quotes and
// backslashes are escaped all the same.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool write_png(const std::filesystem::path& path, const sheetloom_image::Image& image) {
  sheetloom_png_out png{};
  if (!sheetloom_png_write_rgba(image.rgba.data(), image.width, image.height, std::size_t{image.width} * 4, &png)) {
    std::cerr << path << ": " << png.message << "\n";
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.bytes), std::streamsize(png.size));
  std::free(png.bytes);
  return bool(out);
}

int usage() {
  std::cerr << "usage: render_peer_metafile_pngs TARGET OUT_DIR FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view target_text = argv[1];
  std::uint32_t target = 0;
  const auto [end, ec] = std::from_chars(target_text.data(), target_text.data() + target_text.size(), target);
  if (ec != std::errc{} || end != target_text.data() + target_text.size() || target == 0) return usage();
  const std::filesystem::path out_dir = argv[2];

  int status = 0;
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path file = argv[i];
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      std::cerr << file << ": not a file\n";
      status = 1;
      continue;
    }
    const std::vector<std::uint8_t> bytes = read_file(file);
    const auto start = std::chrono::steady_clock::now();
    const auto image = sheetloom_render::metafile::rasterize(bytes, target);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string png = "null";
    if (image) {
      const std::string name = file.filename().string() + ".png";
      if (!write_png(out_dir / name, *image)) {
        status = 1;
        continue;
      }
      png = json_string(name);
    }
    std::cout << "{\"file\": " << json_string(file.string()) << ", \"png\": " << png
              << ", \"width\": " << (image ? image->width : 0) << ", \"height\": " << (image ? image->height : 0)
              << ", \"ms\": " << ms << "}\n";
  }
  return status;
}
