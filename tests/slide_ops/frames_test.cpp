/*
 * Checks how the position and size keys of an operation become a frame in EMU, and how a frame is
 * written back in pixels. Each case parses a piece of JSON, builds FrameArgs from it and resolves
 * that against a start frame or a picture's natural size, then compares the exact frame or the
 * exact error text. The numbers rest on 9525 EMU to a pixel and 914400 to an inch. Cases near the
 * 64-bit limits make sure that oversized arithmetic ends in a refusal.
 */
#include "slide_ops/frames.h"

#include "support/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace slide_ops {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EmuFrame; elsewhere a failed comparison would print raw bytes.
void PrintTo(const EmuFrame& frame, std::ostream* out) {
    *out << "{x " << frame.x << ", y " << frame.y << ", width " << frame.width << ", height " << frame.height << "}";
}
}  // namespace slide_ops

namespace {

using core::Json;
using hubtest::json_text;
using slide_ops::EmuFrame;
using slide_ops::EmuSize;
using slide_ops::FrameArgs;

// 1280 px × 9525 = 12192000 EMU, and 720 px × 9525 = 6858000.
constexpr std::int64_t slide_width = 12192000;  // 16:9, 1280 by 720 px
constexpr std::int64_t slide_height = 6858000;
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

const std::string positive = "width and height must be positive.";

std::string outside(const std::string& key) {
    // Sizes start at 1 while positions may be negative; the upper limit is the same for both.
    const bool size = key == "width" || key == "height";
    return key + " is outside the range a frame can hold: " + (size ? "1" : "-27273042329600") +
           " to 27273042316900 EMU.";
}

// The op's frame keys resolve to `frame`, or fail with exactly `message`.
struct FrameCase {
    const char* op;
    EmuFrame frame;
    // Empty means the case must succeed. For a refusal the frame is not looked at and stays {}.
    std::string message;
};

// The caller's lambda supplies the start frame and slide size, so one loop serves several tables.
template <typename Resolve>
void check_frames(const std::vector<FrameCase>& cases, Resolve resolve) {
    for (const FrameCase& c : cases) {
        // Building FrameArgs reports no error itself; values of a wrong type or unit surface when
        // they are resolved.
        const auto frame = resolve(FrameArgs::from(json_text(c.op)));
        if (c.message.empty()) {
            ASSERT_TRUE(frame.ok()) << c.op << ": " << frame.error();
            EXPECT_EQ(*frame, c.frame) << c.op;
        } else {
            // The streamed values are evaluated only when the assertion fails, which is when a
            // frame does exist.
            ASSERT_FALSE(frame.ok()) << c.op << " gave x " << frame->x << " w " << frame->width;
            EXPECT_EQ(frame.error(), c.message) << c.op;
        }
    }
}

TEST(FrameArgsResolve, replaces_the_keys_given_and_keeps_the_rest) {
    // A key that is absent or null keeps the start value. "2in" is 2 × 914400 = 1828800, 96 px and
    // "72pt" are both 914400, and percentages refer to the slide: "50%" of the width is 6096000,
    // "10%" of the height 685800. With several bad keys, x is reported before y, and an unreadable
    // length before a size that is not positive.
    const EmuFrame start{914400, 457200, 1828800, 914400};
    check_frames(
        {
            {R"({})", start, ""},
            {R"({"x": null, "width": null})", start, ""},
            {R"({"x": "2in"})", {1828800, 457200, 1828800, 914400}, ""},
            {R"({"x": 0, "y": "-1in"})", {0, -914400, 1828800, 914400}, ""},
            {R"({"width": "50%", "height": "50%"})", {914400, 457200, 6096000, 3429000}, ""},
            {R"({"x": "25%", "y": "10%"})", {3048000, 685800, 1828800, 914400}, ""},
            {R"({"width": 96, "height": "72pt"})", {914400, 457200, 914400, 914400}, ""},
            {R"({"width": 0})", {}, positive},
            {R"({"height": "-1px"})", {}, positive},
            {R"({"x": true})", {}, "x must be a number (px) or a string like \"2in\"."},
            {R"({"x": "wide", "y": true})",
             {},
             "x \"wide\" is not a length; use a number of px or e.g. \"2in\", \"72pt\", \"3cm\", \"50%\"."},
            {R"({"y": "3 inch"})", {}, "y: unknown unit \"inch\"; use px, pt, in, cm, mm, emu or %."},
            {R"({"height": "1e3"})", {}, "height: unknown unit \"e3\"; use px, pt, in, cm, mm, emu or %."},
            {R"({"width": 0, "x": []})", {}, "x must be a number (px) or a string like \"2in\"."},
        },
        [&](const FrameArgs& args) { return args.resolve(start, slide_width, slide_height); });
}

TEST(FrameArgsResolve, refuses_values_a_slide_part_cannot_hold) {
    // Both limits are inclusive: -27273042329600 is accepted as x and one EMU less is refused.
    const EmuFrame start{0, 0, 914400, 914400};
    check_frames(
        {
            {R"({"x": "-27273042329600emu", "y": "27273042316900emu"})",
             {-27273042329600, 27273042316900, 914400, 914400},
             ""},
            {R"({"width": "27273042316900emu"})", {0, 0, 27273042316900, 914400}, ""},
            {R"({"x": "-27273042329601emu"})", {}, outside("x")},
            {R"({"y": "27273042316901emu"})", {}, outside("y")},
            {R"({"width": "27273042316901emu"})", {}, outside("width")},
            {R"({"height": 1e300})", {}, outside("height")},
            // Saturated at the 64-bit limits by the length reader, still refused.
            {R"({"x": "99999999999999999999999in"})", {}, outside("x")},
            {R"({"y": -1e300})", {}, outside("y")},
            // A size that is not positive says so before any range.
            {R"({"x": 1e300, "width": -1})", {}, positive},
        },
        [&](const FrameArgs& args) { return args.resolve(start, slide_width, slide_height); });
}

TEST(FrameArgsResolve, refuses_a_start_frame_without_size_when_no_size_is_given) {
    // The width of 0 is inherited from the start frame, so the check covers kept values as well as
    // given ones.
    const auto frame = FrameArgs::from(json_text(R"({"x": 10})")).resolve({0, 0, 0, 914400}, slide_width, slide_height);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error(), positive);
}

TEST(FrameArgsResolvePicture, shrinks_to_fit_keeps_aspect_and_centres) {
    const EmuSize full_hd{18288000, 10287000};  // 1920 by 1080 px
    const EmuSize small{7620000, 5715000};      // 800 by 600 px
    struct Case {
        std::optional<EmuSize> natural;
        const char* op;
        EmuFrame frame;
        std::string message;
    };
    // Too large a picture shrinks: 1920 by 1080 px fits the slide at two thirds. A smaller one
    // keeps its size. One given side sets the other by aspect: 300 px high is 2857500, times 4/3
    // gives 3810000 wide. Two given sides drop the aspect. A position not given is centred:
    // (12192000 - 3810000) / 2 = 4191000.
    const std::vector<Case> cases = {
        {full_hd, R"({})", {0, 0, 12192000, 6858000}, ""},
        {full_hd, R"({"width": "50%"})", {3048000, 1714500, 6096000, 3429000}, ""},
        {small, R"({})", {2286000, 571500, 7620000, 5715000}, ""},
        {small, R"({"height": 300})", {4191000, 2000250, 3810000, 2857500}, ""},
        {small, R"({"width": 200, "height": 200, "x": 0})", {0, 2476500, 1905000, 1905000}, ""},
        {small, R"({"x": "1in", "y": "1in"})", {914400, 914400, 7620000, 5715000}, ""},
        // Unknown size: half the slide each way, centred.
        {std::nullopt, R"({})", {3048000, 1714500, 6096000, 3429000}, ""},
        // A natural height of 0 counts as 1 for the aspect.
        {EmuSize{9525, 0}, R"({"width": 100})", {}, positive},
        {EmuSize{0, 0}, R"({})", {}, positive},
        {small, R"({"width": 0})", {}, positive},
        {small, R"({"height": "-50%"})", {}, positive},
        {small, R"({"width": "2 yards"})", {}, "width: unknown unit \"yards\"; use px, pt, in, cm, mm, emu or %."},
        {small,
         R"({"x": "left"})",
         {},
         "x \"left\" is not a length; use a number of px or e.g. \"2in\", \"72pt\", \"3cm\", \"50%\"."},
    };
    for (const Case& c : cases) {
        const auto frame = FrameArgs::from(json_text(c.op)).resolve_picture(c.natural, slide_width, slide_height);
        if (c.message.empty()) {
            ASSERT_TRUE(frame.ok()) << c.op << ": " << frame.error();
            EXPECT_EQ(*frame, c.frame) << c.op;
        } else {
            ASSERT_FALSE(frame.ok()) << c.op;
            EXPECT_EQ(frame.error(), c.message) << c.op;
        }
    }
}

// The products nw × height and nh × width exceed 64 bits for these; the
// answer is a refusal, never an overflowed frame.
TEST(FrameArgsResolvePicture, refuses_sizes_whose_aspect_arithmetic_leaves_64_bits) {
    struct Case {
        EmuSize natural;
        const char* op;
        std::int64_t width;
        std::int64_t height;
        std::string message;
    };
    // In the third case the height saturates at the 64-bit maximum, so the width works out as 2 ×
    // max / max = 2. That is a valid width, which is why the refusal names the height. In the
    // fourth both sides are too large and the width is reported first.
    const std::vector<Case> cases = {
        {{int64_max, 1}, R"({"height": "10in"})", slide_width, slide_height, outside("width")},
        {{1, int64_max}, R"({"width": "10in"})", slide_width, slide_height, outside("height")},
        {{2, int64_max}, R"({"height": 1e300})", slide_width, slide_height, outside("height")},
        {{int64_max, int64_max}, R"({})", int64_max, int64_max, outside("width")},
        // Centring on a hostile slide size stays in range or is refused.
        {{914400, 914400}, R"({})", int64_min, int64_min, positive},
        {{914400, 914400}, R"({"width": "1in", "height": "1in"})", int64_min, slide_height, outside("x")},
        {{914400, 914400}, R"({"width": "1in", "height": "1in"})", slide_width, int64_max, outside("y")},
    };
    for (const Case& c : cases) {
        const auto frame = FrameArgs::from(json_text(c.op)).resolve_picture(c.natural, c.width, c.height);
        ASSERT_FALSE(frame.ok()) << c.op << " gave width " << frame->width << " height " << frame->height;
        EXPECT_EQ(frame.error(), c.message) << c.op;
    }
}

TEST(FrameJson, rounds_to_a_tenth_of_a_pixel_halves_away_from_zero) {
    struct Case {
        std::int64_t emu;
        double pixels;
    };
    // A tenth of a pixel is 952.5 EMU. So 476 is just under half a tenth and gives 0.0, while 477
    // is just over and gives 0.1; 11906 / 952.5 is about 12.4997, which gives 1.2. The limits are
    // written as a division by 10 to get the same double as the result.
    const std::vector<Case> cases = {
        {952500, 100.0},
        {914400, 96.0},
        {476, 0.0},
        {477, 0.1},
        {-477, -0.1},
        {-476, 0.0},
        {4763, 0.5},
        {-4763, -0.5},
        {11906, 1.2},
        {4762, 0.5},
        {4761, 0.5},
        {0, 0.0},
        {int64_max, 9683330222419712.0 / 10},
        {int64_min, -9683330222419712.0 / 10},
    };
    for (const Case& c : cases) {
        const Json frame = slide_ops::frame_json({c.emu, 0, 0, 0});
        EXPECT_EQ(frame.at("x").get<double>(), c.pixels) << c.emu;
        // It must be a floating-point number, or a whole value would be written as 96 instead of
        // 96.0.
        EXPECT_TRUE(frame.at("x").is_number_float()) << c.emu;
    }
}

TEST(FrameJson, writes_its_keys_in_byte_order) {
    const Json frame = slide_ops::frame_json({914400, 685800, 4572000, 2571750});
    // Compares the written text, so key order and the trailing ".0" are both pinned down.
    EXPECT_EQ(frame.dump(), R"({"height":270.0,"width":480.0,"x":96.0,"y":72.0})");
}

TEST(Describe, prints_each_number_as_the_json_writer_does) {
    struct Case {
        EmuFrame frame;
        std::string text;
    };
    // Uses the same rounding to tenths: 119063 / 952.5 is just over 125 and prints 12.5, and a
    // width of 1 EMU prints 0.0.
    const std::vector<Case> cases = {
        {{914400, 685800, 4572000, 2571750}, "x 96.0 y 72.0 w 480.0 h 270.0 px"},
        {{119063, -4763, 1, 9525}, "x 12.5 y -0.5 w 0.0 h 1.0 px"},
        {{0, 0, 12192000, 6858000}, "x 0.0 y 0.0 w 1280.0 h 720.0 px"},
    };
    for (const Case& c : cases) EXPECT_EQ(slide_ops::describe(c.frame), c.text);
}

}  // namespace
