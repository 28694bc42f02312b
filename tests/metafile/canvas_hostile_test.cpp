// The Canvas driven by long random call sequences with hostile numbers
// (non-finite, huge, denormal, negative sizes and levels): under the
// sanitizers nothing may misbehave, and after every call the caps hold and
// every stored item is one the display list can use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "metafile/canvas.h"

namespace canvas_hostile_test {

using namespace sheetloom_metafile;

// Feeds a Canvas long runs of random calls and checks it after each one. Driver turns one seeded
// generator into numbers, points, paths, rectangles and images, and its step method spends them on
// a single call or a direct change to a Canvas field. The test repeats step on a fresh Canvas for
// each seed and compares stack, objects, path, items, bytes and clip with their caps after each
// call. When a run ends, the items it stored go through expect_usable.
class Driver {
 public:
  // The seed fixes the sequence within one build. Another compiler may draw a different one,
  // because the order in which arguments such as points() and coin() are evaluated in one call is
  // left to it.
  explicit Driver(std::uint64_t seed) : rng_(seed) {}

  double number() {
    static const double pool[] = {0,      1,     -1,    0.5,    3,       -7.25,  100,    -32768, 32767, 1e6,
                                  -1e6,   1e300, -1e300, 1e-320, -1e-320, 4e9,    2e-7,   65535,  255,   12};
    // The three indexes past the pool stand for NaN and the two infinities, so with 20 pool
    // entries 3 draws in 23 are not finite.
    const auto i = pick(std::size(pool) + 3);
    if (i == std::size(pool)) return std::numeric_limits<double>::quiet_NaN();
    if (i == std::size(pool) + 1) return std::numeric_limits<double>::infinity();
    if (i == std::size(pool) + 2) return -std::numeric_limits<double>::infinity();
    return pool[i];
  }
  Pt point() { return {number(), number()}; }
  std::vector<Pt> points() {
    // Gives 0 to 8 points, so callers also see empty lists.
    std::vector<Pt> v(pick(9));
    for (Pt& p : v) p = point();
    return v;
  }
  // Nothing makes a path begin with a move: it may be empty, or start with a line, a cubic or a
  // close.
  std::vector<Op> ops() {
    std::vector<Op> v;
    const std::size_t n = pick(8);
    for (std::size_t i = 0; i < n; ++i) {
      switch (pick(4)) {
        case 0: v.push_back(Op::move(point())); break;
        case 1: v.push_back(Op::line(point())); break;
        case 2: v.push_back(Op::cubic(point(), point(), point())); break;
        default: v.push_back(Op::close()); break;
      }
    }
    return v;
  }
  Rect rect() { return {number(), number(), number(), number()}; }
  // Values with the top bit set reach select as stock object numbers, and 4095 and 4096 lie on
  // either side of the last slot add_object accepts by name.
  std::uint32_t word() {
    static const std::uint32_t pool[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 16, 17, 0x18, 99, 4095, 4096, 0xFFFF,
                                         0x80000000u, 0x80000005u, 0x80000008u, 0x8000000Du, 0xFFFFFFFFu};
    return pool[pick(std::size(pool))];
  }
  // Returns 0 to n - 1; n must not be zero, since it is the divisor.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool coin() { return rng_() & 1; }

  // Sides run from 0 to 4, so images without pixels occur, but the buffer always has exactly four
  // bytes for each pixel.
  dib::Image image() {
    dib::Image img;
    img.width = static_cast<std::uint32_t>(pick(5));
    img.height = static_cast<std::uint32_t>(pick(5));
    img.pixels.resize(std::size_t{img.width} * img.height * 4);
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(coin() ? 0 : 255);
    return img;
  }

  // One random call on the Canvas.
  void step(Canvas& c) {
    // Cases 0 to 28 are listed, so default is reached by 29 alone. A new case must take a number
    // below the argument of pick or it never runs.
    switch (pick(30)) {
      case 0: c.mapping.mode = word(); break;
      case 1: c.mapping.window_ext = point(); break;
      case 2: c.mapping.viewport_ext = point(); break;
      case 3: c.mapping.window_org = point(); break;
      case 4: c.modify_world({number(), number(), number(), number(), number(), number()}, word()); break;
      case 5: c.save_dc(); break;
      // The cast makes 0xFFFFFFFF into -1 and 0x80000000 into INT32_MIN; the next case stays
      // within 0 to -3, levels that a short stack can satisfy.
      case 6: c.restore_dc(static_cast<std::int32_t>(word())); break;
      case 7: c.restore_dc(-static_cast<std::int32_t>(pick(4))); break;
      case 8: {
        Pen p{number(), word(), rgba(1, 2, 3)};
        c.add_object(coin(), word(), p);
        break;
      }
      case 9: {
        Brush b{nullptr, word(), rgba(4, 5, 6), word()};
        // An image with a zero side yields no pattern, and then the plain brush built above is
        // added instead.
        if (auto pat = Brush::pattern_of(image(), coin())) b = *pat;
        c.add_object(coin(), static_cast<std::uint32_t>(pick(8)), b);
        break;
      }
      case 10: c.add_object(coin(), word(), std::make_shared<const Font>(Font{"F", float(number()), 0, 400, 0, 0, 0, 0, number()})); break;
      case 11: c.select(word()); break;
      case 12: c.delete_object(word()); break;
      case 13:
        // As EMR_EXTSELECTCLIPRGN without region data does, now and then.
        if (coin()) c.intersect_clip_rect(rect());
        else c.clip = nullptr;
        break;
      case 14: c.exclude_clip_rect(rect()); break;
      case 15: {
        std::vector<Rect> rs(pick(4));
        for (Rect& r : rs) r = rect();
        c.select_clip_rects(rs, word());
        break;
      }
      case 16: c.move_to(point()); break;
      case 17: c.line_chain(points(), coin(), coin()); break;
      case 18: c.poly(points(), coin(), coin(), coin()); break;
      case 19: c.bezier(point(), points()); break;
      case 20: c.bezier_to(points()); break;
      case 21:
        c.path_open = coin();
        // Opening starts from an empty path, while closing leaves the recorded operations in
        // place.
        if (c.path_open) c.path.clear();
        break;
      case 22: c.close_figure(); break;
      case 23: c.paint_path(coin(), coin()); break;
      case 24: c.shape(ops(), coin(), coin()); break;
      case 25: c.rop2 = word(); c.text_align = word(); break;
      case 26: c.fill_rop(number(), number(), number(), number(), coin() ? PATCOPY : word()); break;
      case 27: c.bitmap(number(), number(), number(), number(), image()); break;
      case 28: {
        std::optional<Rect> r;
        if (coin()) r = rect();
        std::vector<float> adv;
        // The advances are drawn apart from the text, so two of them may come with an empty
        // string, or none with two characters.
        if (coin()) adv = {float(number()), float(number())};
        c.text(coin() ? "ab" : "", adv, word(), r, point());
        break;
      }
      default:
        if (coin()) {
          c.shade_shape(ops(), [](Pt p) { return rgba(std::isfinite(p.x) ? 1 : 2, 0, 0); });
        } else {
          // The triangle stays in force for the calls that follow until this branch runs again.
          c.convex_clip = coin() ? std::optional<std::vector<Pt>>(std::vector<Pt>{{0, 0}, {50, 0}, {50, 50}})
                                 : std::nullopt;
        }
        break;
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Check needs an overload for each alternative of Raw, or std::visit does not compile.
void expect_usable(const Raw& item) {
  struct Check {
    void operator()(const RawShape& s) const {
      EXPECT_GE(s.path.size(), 1u);
      EXPECT_TRUE(s.fill || s.stroke) << "a shape that paints nothing is never stored";
      // A null clip means unclipped. An empty list hides everything, so an item carrying one
      // should not have been stored.
      if (s.clip) {
        EXPECT_FALSE(s.clip->empty());
      }
    }
    void operator()(const RawTiled& t) const {
      // ASSERT leaves this overload at once, which keeps the lines below from reading through a
      // null tile; the remaining items are still checked.
      ASSERT_NE(t.tile, nullptr);
      EXPECT_EQ(t.tile->pixels.size(), std::size_t{t.tile->width} * t.tile->height * 4);
      EXPECT_GE(t.tile->width, 1u);
      EXPECT_LE(t.tile->width, 256u);
      EXPECT_LE(t.tile->height, 256u);
    }
    void operator()(const RawBitmap& b) const {
      EXPECT_EQ(b.image.pixels.size(), std::size_t{b.image.width} * b.image.height * 4);
      EXPECT_FALSE(b.dest.width < 0 || b.dest.height < 0) << "destinations are normalised";
    }
    void operator()(const RawText& t) const {
      ASSERT_NE(t.text, nullptr);
      EXPECT_FALSE(t.text->text.empty());
      EXPECT_TRUE(std::isfinite(t.text->origin.x) && std::isfinite(t.text->origin.y));
    }
  };
  std::visit(Check{}, item);
}

TEST(CanvasHostile, RandomCallSequencesKeepEveryCap) {
  std::size_t drawn = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    Driver d(seed);
    Canvas c;
    for (int i = 0; i < 4000; ++i) {
      d.step(c);
      ASSERT_LE(c.stack.size(), canvas::max_saved);
      ASSERT_LE(c.objects.size(), canvas::max_objects);
      ASSERT_LE(c.path.size(), canvas::max_path);
      ASSERT_LE(c.items.size(), canvas::max_items);
      ASSERT_LE(c.bytes_used, canvas::byte_budget);
      if (c.clip) {
        ASSERT_LE(c.clip->size(), 64u);
      }
    }
    for (const Raw& item : c.items) expect_usable(item);
    drawn += c.items.size();
  }
  // Guards against a pass with nothing tested: if the Canvas refused nearly every call, the caps
  // would hold and expect_usable would have little to look at.
  EXPECT_GT(drawn, 1000u) << "the driver is not reaching the drawing";
}

}  // namespace canvas_hostile_test
