// Our drawings of metafiles beside programs nobody here wrote: libwmf's
// wmf2gd for placeable WMF (its PNG is floor(width) x floor(height) of the
// picture's size in points, and its ink), and LibreOffice for EMF and WMF
// (its PNG draws the picture on an A4 page). LibreOffice also makes EMF and
// WMF files from a few SVG sources here, so the pictures cover shapes,
// Beziers, thick lines, an embedded bitmap, a rotated group and a clip path.
// At least 95% of each drawing's ink lies within 2 px of the other's once
// the ink boxes are fitted onto each other; and, drawn where the peer puts
// the picture without fitting, our ink box lies where the peer's does.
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

const fs::path kCorpus = METAFILE_CORPUS_DIR;
const fs::path kSvg = METAFILE_SVG_DIR;
// The text-free pictures of the corpus that LibreOffice draws.
const char* const kCorpusPictures[] = {"poi-jack-sign.emf", "poi-wrench.emf", "pypptx-pic.emf", "poi-santa.wmf",
                                       "pypptx-CVS_LOGO.WMF"};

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

std::optional<ink::Box> box_of(const std::optional<ink::Mask>& m) { return m ? ink::bbox(*m) : std::nullopt; }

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

// Our ink of `bytes` drawn as wmf2gd draws it: the picture's frame filling
// a canvas of the peer PNG's size.
std::optional<ink::Mask> ink_in_wmf2gd_frame(const std::vector<std::uint8_t>& bytes, const ink::Mask& peer,
                                             const ink::Misplacement& error = {}) {
  return ink::ink_at(bytes, peer.width, peer.height, {0, 0, double(peer.width), double(peer.height)}, error);
}

::testing::AssertionResult placed_as_wmf2gd_places(const std::vector<std::uint8_t>& bytes, const ink::Mask& peer,
                                                   const ink::Misplacement& error = {}) {
  const auto our_box = box_of(ink_in_wmf2gd_frame(bytes, peer, error));
  const auto peer_box = ink::bbox(peer);
  if (!our_box || !peer_box) return ::testing::AssertionFailure() << "no ink on one side";
  return ink::edges_agree(*our_box, *peer_box);
}

TEST_F(WithWmf2gd, TextFreeWmfMatchesInInkAndPlace) {
  const struct {
    const char* name;
    int tolerance;
    const char* why;
  } cases[] = {
      {"poi-santa.wmf", 2, ""},
      // Its letters are polygons filled without a pen (LibreOffice's edges
      // lie within 1 px of ours); wmf2gd fills them about 2 px wider.
      {"pypptx-CVS_LOGO.WMF", 3, "wmf2gd fills the letters beyond their outline"},
  };
  for (const auto& c : cases) {
    const fs::path file = kCorpus / c.name;
    const auto bytes = read(file);
    const auto peer = ink::peer_ink(draw(file));
    ASSERT_TRUE(peer) << c.name << ": wmf2gd made no PNG";
    EXPECT_TRUE(ink::fitted_agreement(bytes, *peer)) << c.name;
    const auto ours = box_of(ink_in_wmf2gd_frame(bytes, *peer));
    ASSERT_TRUE(ours) << c.name << ": we drew no ink";
    EXPECT_TRUE(ink::edges_agree(*ours, *ink::bbox(*peer), c.tolerance)) << c.name << " " << c.why;
  }
}

// A drawing moved by 5% of its frame, or shrunk to 95% of it, still passes
// the fitted comparison, which cannot see where a drawing lies or how large
// it is; the placed comparison sees each of them.
const ink::Misplacement kMisplacements[] = {{0.05, 0, 1}, {0, 0.05, 1}, {-0.05, -0.05, 1}, {0, 0, 0.95}};

std::string described(const ink::Misplacement& e) {
  return "moved " + std::to_string(e.shift_x) + ", " + std::to_string(e.shift_y) + " and scaled " +
         std::to_string(e.scale);
}

TEST_F(WithWmf2gd, APlacedComparisonSeesAMisplacedDrawing) {
  const fs::path file = kCorpus / "poi-santa.wmf";
  const auto bytes = read(file);
  const auto peer = ink::peer_ink(draw(file));
  ASSERT_TRUE(peer);
  ASSERT_TRUE(placed_as_wmf2gd_places(bytes, *peer));
  for (const ink::Misplacement& error : kMisplacements) {
    EXPECT_TRUE(ink::fitted_agreement(bytes, *peer, error)) << described(error);
    EXPECT_FALSE(placed_as_wmf2gd_places(bytes, *peer, error)) << described(error);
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
      // LibreOffice's own drawing of the source, one SVG unit a pixel.
      fs::copy_file(entry.path(), dir_ / "pictures" / (entry.path().stem().string() + "_svg.svg"));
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
    for (const char* name : kCorpusPictures) {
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

// Our ink where LibreOffice puts the picture on its page: at its size in
// points, 96 pixels an inch, centred. None when there is no picture or it is
// larger than the page (LibreOffice shrinks those).
std::optional<ink::Mask> ink_on_libreoffice_page(const std::vector<std::uint8_t>& bytes, const ink::Mask& page,
                                                 const ink::Misplacement& error = {}) {
  const auto parsed = mf::parse(bytes);
  if (!parsed.picture) return std::nullopt;
  const double w = parsed.picture->width * 96 / 72;
  const double h = parsed.picture->height * 96 / 72;
  if (w > page.width || h > page.height) return std::nullopt;
  const double x0 = (page.width - w) / 2;
  const double y0 = (page.height - h) / 2;
  return ink::ink_at(bytes, page.width, page.height, {x0, y0, x0 + w, y0 + h}, error);
}

// Our ink of the picture alone, its frame the whole canvas.
std::optional<ink::Mask> ink_alone(const std::vector<std::uint8_t>& bytes, const ink::Misplacement& error = {}) {
  const auto parsed = mf::parse(bytes);
  if (!parsed.picture) return std::nullopt;
  const int w = static_cast<int>(std::ceil(parsed.picture->width * 96 / 72));
  const int h = static_cast<int>(std::ceil(parsed.picture->height * 96 / 72));
  return ink::ink_at(bytes, w, h, {0, 0, double(w), double(h)}, error);
}

// Our drawing against LibreOffice's page, unfitted: the ink boxes' aspects
// within 1% and, for a picture that fits the page, their edges within 2 px.
::testing::AssertionResult placed_as_libreoffice_places(const std::vector<std::uint8_t>& bytes, const ink::Mask& page,
                                                        const ink::Misplacement& error = {}) {
  const auto peer_box = ink::bbox(page);
  if (!peer_box) return ::testing::AssertionFailure() << "LibreOffice drew no ink";
  const auto on_page = box_of(ink_on_libreoffice_page(bytes, page, error));
  const auto our_box = on_page ? on_page : box_of(ink_alone(bytes, error));
  if (!our_box) return ::testing::AssertionFailure() << "we drew no ink";
  if (auto aspect = ink::aspects_agree(*our_box, *peer_box); !aspect || !on_page) return aspect;
  return ink::edges_agree(*our_box, *peer_box);
}

// Our drawing of LibreOffice's EMF or WMF of an SVG source against that
// source, unfitted. Where on the page the source's drawing lands inside the
// picture is LibreOffice's choice, so the ink box's top left corner is held
// to LibreOffice's page within 2 px; its width and height to within 2 px of
// the page's or of the SVG's box (LibreOffice's drawing of the source, one
// unit a pixel): LibreOffice draws its own WMF a few pixels shorter than the
// source it came from.
::testing::AssertionResult placed_in_the_svgs_box(const std::vector<std::uint8_t>& bytes, const ink::Mask& page,
                                                  const ink::Mask& svg, const ink::Misplacement& error = {}) {
  const auto page_box = ink::bbox(page);
  const auto svg_box = ink::bbox(svg);
  const auto ours = box_of(ink_on_libreoffice_page(bytes, page, error));
  if (!page_box || !svg_box || !ours) return ::testing::AssertionFailure() << "no ink on one side";
  const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  if (!near(ours->x0, page_box->x0) || !near(ours->y0, page_box->y0)) {
    return ::testing::AssertionFailure() << "our ink box " << *ours << " starts away from LibreOffice's " << *page_box;
  }
  const bool width_ok = near(ours->width(), page_box->width()) || near(ours->width(), svg_box->width());
  const bool height_ok = near(ours->height(), page_box->height()) || near(ours->height(), svg_box->height());
  if (width_ok && height_ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "our ink box is " << ours->width() << " x " << ours->height()
                                       << ", LibreOffice's " << page_box->width() << " x " << page_box->height()
                                       << ", the SVG's " << svg_box->width() << " x " << svg_box->height()
                                       << " (2 px allowed)";
}

TEST_F(WithLibreOffice, APlacedComparisonSeesAMisplacedDrawing) {
  const auto bytes = read(kCorpus / "poi-wrench.emf");
  const auto page = ink::peer_ink(png_of("poi-wrench.emf"));
  ASSERT_TRUE(page);
  const fs::path from_svg = dir_ / "pictures" / "shapes_wmf.wmf";
  const auto svg_bytes = read(from_svg);
  const auto svg_page = ink::peer_ink(png_of(from_svg));
  const auto svg = ink::peer_ink(png_of("shapes_svg.svg"));
  ASSERT_TRUE(svg_page && svg);
  for (const ink::Misplacement& error : kMisplacements) {
    EXPECT_TRUE(ink::fitted_agreement(bytes, *page, error)) << described(error);
    EXPECT_FALSE(placed_as_libreoffice_places(bytes, *page, error)) << described(error);
    EXPECT_TRUE(ink::fitted_agreement(svg_bytes, *svg_page, error)) << "shapes.svg's WMF " << described(error);
    EXPECT_FALSE(placed_in_the_svgs_box(svg_bytes, *svg_page, *svg, error)) << "shapes.svg's WMF " << described(error);
  }
}

TEST_F(WithLibreOffice, TextFreeCorpusPicturesMatchInInkAndPlace) {
  for (const char* name : kCorpusPictures) {
    const auto bytes = read(kCorpus / name);
    const auto page = ink::peer_ink(png_of(name));
    ASSERT_TRUE(page) << name << ": LibreOffice made no PNG";
    EXPECT_TRUE(ink::fitted_agreement(bytes, *page)) << name;
    EXPECT_TRUE(placed_as_libreoffice_places(bytes, *page)) << name;
  }
}

TEST_F(WithLibreOffice, PicturesMadeFromSvgMatchInInkAndTheSvgsBox) {
  ASSERT_GE(svgs_.size(), 3u) << "the SVG sources are in " << kSvg;
  for (const std::string& stem : svgs_) {
    const auto svg = ink::peer_ink(png_of(stem + "_svg.svg"));
    ASSERT_TRUE(svg) << "LibreOffice drew no " << stem << ".svg";
    for (const char* kind : {"emf", "wmf"}) {
      const fs::path file = dir_ / "pictures" / (stem + "_" + kind + "." + kind);
      ASSERT_TRUE(fs::exists(file)) << "LibreOffice made no " << kind << " of " << stem << ".svg";
      const auto bytes = read(file);
      const auto page = ink::peer_ink(png_of(file));
      ASSERT_TRUE(page) << "LibreOffice made no PNG of " << file.filename();
      EXPECT_TRUE(ink::fitted_agreement(bytes, *page)) << file.filename();
      EXPECT_TRUE(placed_in_the_svgs_box(bytes, *page, *svg)) << file.filename();
    }
  }
}

}  // namespace
