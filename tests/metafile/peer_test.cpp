// Our drawings of metafiles beside programs nobody here wrote: libwmf's
// wmf2gd for placeable WMF (its PNG is floor(width) x floor(height) of the
// picture's size in points, and its ink), and LibreOffice for EMF and WMF
// (its PNG draws the picture on an A4 page). LibreOffice also makes EMF and
// WMF files from a few SVG sources here, so the pictures cover shapes,
// Beziers, thick lines, an embedded bitmap, a rotated group and a clip path.
// At least 95% of each drawing's ink lies within 2 px of the other's once
// the ink boxes are fitted onto each other.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ink.h"
#include "ink_compare.h"
#include "metafile/picture.h"
#include "metafile_drawing.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
namespace mf = sheetloom_metafile;
using ink::expect_agreement;

const fs::path kCorpus = METAFILE_CORPUS_DIR;
const fs::path kSvg = METAFILE_SVG_DIR;

std::vector<std::uint8_t> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(InkComparison, TellsDifferentDrawingsApart) {
  const auto draw = [](int w, int h, bool circle) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.8);
    if (circle) {
      cairo_arc(cr, w / 2.0, h / 2.0, std::min(w, h) * 0.45, 0, 2 * M_PI);
      cairo_set_line_width(cr, w * 0.03);
      cairo_stroke(cr);
    } else {
      cairo_rectangle(cr, w * 0.05, h * 0.05, w * 0.9, h * 0.9);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    ink::Mask m = ink::mask_of(s);
    cairo_surface_destroy(s);
    return m;
  };
  const ink::Agreement same = ink::agree(draw(100, 100, true), draw(300, 300, true));
  EXPECT_GE(same.ours, 0.95);
  EXPECT_GE(same.theirs, 0.95);
  const ink::Agreement ring_on_square = ink::agree(draw(100, 100, true), draw(100, 100, false));
  EXPECT_GE(ring_on_square.ours, 0.95) << "a ring lies inside a filled square";
  EXPECT_LT(ring_on_square.theirs, 0.5) << "most of the square is far from the ring";
}

bool placeable(const std::vector<std::uint8_t>& b) {
  return b.size() >= 4 && b[0] == 0xD7 && b[1] == 0xCD && b[2] == 0xC6 && b[3] == 0x9A;
}

class WithWmf2gd : public ::testing::Test {
 protected:
  void SetUp() override {
    HUB_NEED("wmf2gd", "corpus/metafile");
    dir_ = fs::temp_directory_path() / ("metafile-wmf2gd-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  fs::path draw(const fs::path& wmf) {
    const fs::path out = dir_ / (wmf.stem().string() + ".png");
    run("wmf2gd -t png --maxwidth=4096 --maxheight=4096 -o " + quoted(out) + " " + quoted(wmf));
    return out;
  }
  fs::path dir_;
};

TEST_F(WithWmf2gd, PlaceableSizesAreTheFlooredPointSizes) {
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    const auto bytes = read(entry.path());
    if (!placeable(bytes)) continue;
    const auto parsed = mf::parse(bytes);
    ASSERT_TRUE(parsed.picture) << entry.path();
    const fs::path png = draw(entry.path());
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << entry.path() << ": wmf2gd made no PNG";
    EXPECT_EQ(cairo_image_surface_get_width(s), static_cast<int>(std::floor(parsed.picture->width))) << entry.path();
    EXPECT_EQ(cairo_image_surface_get_height(s), static_cast<int>(std::floor(parsed.picture->height)))
        << entry.path();
    cairo_surface_destroy(s);
    ++checked;
  }
  EXPECT_GE(checked, 5) << "the corpus holds five placeable WMF files";
}

TEST_F(WithWmf2gd, TextFreeWmfInkMatches) {
  for (const char* name : {"poi-santa.wmf", "pypptx-CVS_LOGO.WMF"}) {
    const fs::path file = kCorpus / name;
    expect_agreement(name, read(file), draw(file));
  }
}

// LibreOffice's conversions, made once for every test of the suite: the SVG
// sources to EMF and to WMF, then every picture to PNG, one call each.
class WithLibreOffice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have("soffice") || !fs::is_directory(kCorpus)) return;
    dir_ = fs::temp_directory_path() / ("metafile-soffice-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "svg");
    fs::create_directories(dir_ / "pictures");
    std::string sources;
    for (const auto& entry : fs::directory_iterator(kSvg)) {
      if (entry.path().extension() != ".svg") continue;
      fs::copy_file(entry.path(), dir_ / "svg" / entry.path().filename());
      sources += " " + quoted(dir_ / "svg" / entry.path().filename());
      svgs_.push_back(entry.path().stem().string());
    }
    const std::string soffice =
        "soffice -env:UserInstallation=file://" + (dir_ / "profile").string() + " --headless --convert-to ";
    for (const char* kind : {"emf", "wmf"}) {
      run(soffice + kind + " --outdir " + quoted(dir_ / kind) + sources);
      for (const std::string& stem : svgs_) {
        // Distinct names, so that the PNGs of one source's EMF and WMF differ.
        std::error_code ignored;
        fs::copy_file(dir_ / kind / (stem + "." + kind), dir_ / "pictures" / (stem + "_" + kind + "." + kind), ignored);
      }
    }
    for (const char* name : {"poi-jack-sign.emf", "poi-wrench.emf", "pypptx-pic.emf", "poi-santa.wmf",
                             "pypptx-CVS_LOGO.WMF"}) {
      fs::copy_file(kCorpus / name, dir_ / "pictures" / name);
    }
    std::string pictures;
    for (const auto& entry : fs::directory_iterator(dir_ / "pictures")) pictures += " " + quoted(entry.path());
    run(soffice + "png --outdir " + quoted(dir_ / "png") + pictures);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  void SetUp() override {
    HUB_NEED("soffice", "corpus/metafile");
    ASSERT_FALSE(dir_.empty()) << "LibreOffice did not convert the pictures";
  }
  static fs::path png_of(const fs::path& picture) { return dir_ / "png" / (picture.stem().string() + ".png"); }

  static inline fs::path dir_;
  static inline std::vector<std::string> svgs_;
};

TEST_F(WithLibreOffice, TextFreeCorpusEmfInkMatches) {
  for (const char* name : {"poi-jack-sign.emf", "poi-wrench.emf", "pypptx-pic.emf"}) {
    expect_agreement(name, read(kCorpus / name), png_of(name));
  }
}

TEST_F(WithLibreOffice, TextFreeCorpusWmfInkMatchesToo) {
  for (const char* name : {"poi-santa.wmf", "pypptx-CVS_LOGO.WMF"}) {
    expect_agreement(std::string("LibreOffice: ") + name, read(kCorpus / name), png_of(name));
  }
}

TEST_F(WithLibreOffice, PicturesMadeFromSvgInkMatches) {
  ASSERT_GE(svgs_.size(), 3u) << "the SVG sources are in " << kSvg;
  for (const std::string& stem : svgs_) {
    for (const char* kind : {"emf", "wmf"}) {
      const fs::path file = dir_ / "pictures" / (stem + "_" + kind + "." + kind);
      ASSERT_TRUE(fs::exists(file)) << "LibreOffice made no " << kind << " of " << stem << ".svg";
      expect_agreement(file.filename().string(), read(file), png_of(file));
    }
  }
}

}  // namespace
