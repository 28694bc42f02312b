/*
 * Turns a chart document into the bytes of a picture. For a PNG, chart_png packs the document as
 * compressed JSON, draw_into rasterises the chart and lays it over the background, and png_of
 * writes pixels and packed document into one file, so the picture carries the chart it shows.
 * chart_svg takes another road: it scales the marks of lay_out into SVG elements and embeds no
 * chart data. Callers settle size and colour first with pixel_size or export_pixel_size and
 * background_of. What outlasts a call is the default deck and one pixel buffer per thread.
 */
#include "chart_stand_in/chart_picture.h"

#include "chart_stand_in/chart_model.h"
#include "chart_stand_in/op_support.h"

#include "core/json.h"
#include "core/text.h"

#include "model/defaults.h"
#include "model/resolve.h"
#include "model/theme.h"
#include "raster/context.h"
#include "render/chart.h"
#include "render/png_write.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace chart_stand_in {
namespace {

// Stands ahead of the zlib stream, so a reader has to step over this byte before inflating.
constexpr char kChartDataVersion1 = 0x01;
constexpr std::size_t kBytesPerPixel = 4;
// 2560 × 1600 pixels.
constexpr std::size_t kKeptPixelBytes = std::size_t{2560} * 1600 * kBytesPerPixel;

// The default deck every chart picture is resolved in: its theme gives the
// automatic series colours and the fonts. Built once; only read after.
const sheetloom_model::Presentation& default_deck() {
    // C++ lets one thread initialise a local static while others wait, so two threads drawing
    // their first picture share one finished deck.
    static const sheetloom_model::Presentation deck = sheetloom_model::defaults::blank_presentation(
        sheetloom_model::theme::default_theme(), false, 960, 540);
    return deck;
}

// One drawn pixel (premultiplied) over the background (straight alpha),
// turned in place into straight RGBA. Where nothing was drawn the background
// comes out exactly.
void composite(std::uint8_t* pixel, Rgba background) {
    const unsigned a = pixel[3];
    if (a == 255) return;  // opaque: premultiplied and straight agree
    // Also keeps the mixing below from dividing by zero, which a clear pixel over a fully
    // transparent background would cause.
    if (a == 0) {
        pixel[0] = background.r, pixel[1] = background.g, pixel[2] = background.b, pixel[3] = background.a;
        return;
    }
    const double top = a / 255.0;
    // The background shows only through what the drawing leaves open. Half-covered red, stored as
    // 128, 0, 0 with alpha 128, over opaque white gives top 0.502, under 0.498 and alpha 1, and
    // comes out as 255, 127, 127, 255.
    const double under = background.a / 255.0 * (1 - top);
    const double alpha = top + under;
    auto mix = [&](std::uint8_t drawn, std::uint8_t base) {
        // The drawn value already has its alpha multiplied in, so only the background is weighted;
        // the division makes the sum straight again. The clamp catches rounding just above 1,
        // which would not fit a byte.
        const double value = (drawn / 255.0 + base / 255.0 * under) / alpha;
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    pixel[0] = mix(pixel[0], background.r);
    pixel[1] = mix(pixel[1], background.g);
    pixel[2] = mix(pixel[2], background.b);
    pixel[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
}

// The chart drawn at `size` over `background` into `drawn` (resized and
// zeroed here): straight RGBA rows.
core::Status draw_into(std::vector<std::uint8_t>& drawn, const Json& chart, PixelSize size, Rgba background) {
    const CanvasSize canvas = canvas_of(chart);
    // One scale both ways, from the widths; the frame is as tall as the
    // picture at that scale, so a picture of another aspect is filled.
    const double scale = size.width / canvas.width;
    // For an 800x600 canvas and a 1600x900 picture the scale is 2 and the frame 450 high: the
    // chart is laid out anew in 800x450 instead of being stretched.
    const double frame_height = size.height / scale;
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    // assign reuses the memory the buffer already holds if it is large enough, and wipes the
    // previous picture from it.
    drawn.assign(std::size_t{size.width} * size.height * kBytesPerPixel, 0);
    {
        sheetloom_raster::Context context(width, height);
        const auto& deck = default_deck();
        // front() relies on the blank deck having at least one master.
        const auto resolve = sheetloom_model::resolve::Ctx::for_master(deck, *deck.masters.front());
        sheetloom_render::chart::draw(context, resolve, chart_model(chart), sheetloom_geom::Affine::scale(scale, scale),
                                      canvas.width, frame_height);
        // The row stride has no padding, which the loop below and png_of both count on.
        if (!context.render(drawn.data(), std::size_t{size.width} * kBytesPerPixel)) {
            return core::fail("the rasteriser could not draw a {}x{} picture", size.width, size.height);
        }
    }
    for (std::size_t i = 0; i < drawn.size(); i += kBytesPerPixel) composite(&drawn[i], background);
    return {};
}

core::Result<std::string> png_of(const std::vector<std::uint8_t>& pixels, PixelSize size,
                                 const std::string& chart_data) {
    sheetloom_png_out written{};
    // The chunk only points at the packed data, so chart_data must live until the write returns.
    // By PNG's letter-case rule the small p and r mark the chunk as optional and private, so
    // viewers that do not know it still show the picture.
    const sheetloom_png_chunk chunk{"prIv", reinterpret_cast<const std::uint8_t*>(chart_data.data()),
                                    chart_data.size()};
    const int ok = sheetloom_png_write_rgba_with(pixels.data(), size.width, size.height,
                                                 std::size_t{size.width} * kBytesPerPixel, &chunk, &written);
    if (!ok) return core::fail("libpng: {}", written.message);
    // The length is passed because PNG bytes contain zeros. The string takes a copy, after which
    // the writer's buffer is ours to release with free.
    std::string png(reinterpret_cast<const char*>(written.bytes), written.size);
    std::free(written.bytes);
    return png;
}

// Returns whole attributes, not just a colour. The opacity is written only when it is needed: red
// with alpha 128 gets the fill #ff0000 and a fill-opacity of 0.502.
std::string svg_colour(Rgba colour) {
    std::string text = fmt::format("fill=\"#{:02x}{:02x}{:02x}\"", colour.r, colour.g, colour.b);
    if (colour.a != 255) text += fmt::format(" fill-opacity=\"{:.3g}\"", colour.a / 255.0);
    return text;
}

core::Result<std::string> chart_data_payload(const Json& chart) {
    const std::string text = core::to_compact_json(chart);
    // compressBound gives the worst case, so compress2 has room enough. size goes in as the
    // capacity and comes back as the length actually written.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(1 + size, kChartDataVersion1);
    const int status = compress2(reinterpret_cast<Bytef*>(out.data() + 1), &size,
                                 reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                                 Z_DEFAULT_COMPRESSION);
    if (status != Z_OK) return core::fail("zlib refused the chart data (status {})", status);
    // Cuts off the unused rest: a stream of 80 bytes leaves a string of 81, counting the leading
    // byte.
    out.resize(1 + size);
    return out;
}

// Only JSON integers pass: 400 is accepted, while 400.0 is stored as a floating-point number and
// refused, as is text.
core::Result<std::uint32_t> side_from(const Json& value, std::string_view name) {
    if (!value.is_number_integer()) {
        return core::fail("dimensions.{} must be a whole number, got {}", name, core::json_type_name(value));
    }
    // Numbers written by a parser are unsigned when positive, numbers built
    // in code are signed: read both without letter-of-the-type surprises.
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() >= 1 && value.get<std::uint64_t>() <= kMaxPictureSide
                              : value.get<std::int64_t>() >= 1 && value.get<std::int64_t>() <= kMaxPictureSide;
    if (!in_range) {
        return core::fail("dimensions.{} must be between 1 and {}, got {}", name, kMaxPictureSide, value.dump());
    }
    // Reading an unsigned value as signed loses nothing here, since the range check has already
    // ruled out large ones.
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
}

// The lower bound keeps a very flat picture from vanishing: a side of 0.3 pixels becomes 1. The
// upper limit is tested on the double, before the cast, because converting a value that does not
// fit the integer is undefined.
core::Result<std::uint32_t> scaled_side(double side, double scale, std::string_view name) {
    const double pixels = std::max(1.0, std::round(side * scale));
    if (pixels > kMaxPictureSide) {
        return core::fail("the picture would be {} pixels in {}, more than the {} this page draws", pixels, name,
                          kMaxPictureSide);
    }
    return static_cast<std::uint32_t>(pixels);
}

}  // namespace

// Tries the requested colour, then the chart's own, then white. Text that does not parse as a
// colour moves on to the next choice instead of failing the picture.
Rgba background_of(const Json& chart, const Json& requested) {
    if (requested.is_string()) {
        if (auto colour = parse_colour(requested.get<std::string>())) return *colour;
    }
    if (chart.is_object()) {
        const auto own = chart.find("backgroundColor");
        if (own != chart.end() && own->is_string()) {
            if (auto colour = parse_colour(own->get<std::string>())) return *colour;
        }
    }
    return kWhite;
}

// Cannot fail: 799.6 becomes 800, anything below 1 becomes 1, and a huge side is capped so that
// the cast stays defined. The limit on picture sides is left to chart_png.
PixelSize pixel_size(CanvasSize canvas) {
    auto side = [](double value) {
        const double pixels = std::max(1.0, std::round(value));
        return static_cast<std::uint32_t>(std::min(pixels, double{std::numeric_limits<std::uint32_t>::max()}));
    };
    return {side(canvas.width), side(canvas.height)};
}

// Dimensions take precedence over the scale factor, which is not even checked once a width or
// height is given. With an 800x600 canvas, width 400 alone gives 400x300, height 300 alone gives
// the same, and scale 2 without dimensions gives 1600x1200.
core::Result<PixelSize> export_pixel_size(CanvasSize canvas, const Json& dimensions, const Json& scale_factor) {
    if (!dimensions.is_null() && !dimensions.is_object()) {
        return core::fail("dimensions must be an object, got {}", core::json_type_name(dimensions));
    }
    // A missing side and an explicit null both arrive as null, so either means that the side is to
    // be derived.
    const Json width = dimensions.is_object() ? dimensions.value("width", Json()) : Json();
    const Json height = dimensions.is_object() ? dimensions.value("height", Json()) : Json();
    const double aspect = canvas.width / canvas.height;
    if (!width.is_null() && !height.is_null()) {
        // Both sides are taken as given, even when their ratio is not the canvas's. TRY leaves the
        // function with the first error.
        return PixelSize{TRY(side_from(width, "width")), TRY(side_from(height, "height"))};
    }
    if (!width.is_null()) {
        const std::uint32_t w = TRY(side_from(width, "width"));
        return PixelSize{w, TRY(scaled_side(w, 1.0 / aspect, "height"))};
    }
    if (!height.is_null()) {
        const std::uint32_t h = TRY(side_from(height, "height"));
        return PixelSize{TRY(scaled_side(h, aspect, "width")), h};
    }
    double scale = 1.0;
    if (!scale_factor.is_null()) {
        // The type test must come first, because reading text as a double throws. Writing the
        // comparison as not above 0 also turns away NaN, and isfinite turns away infinity.
        if (!scale_factor.is_number() || !(scale_factor.get<double>() > 0) ||
            !std::isfinite(scale_factor.get<double>())) {
            return core::fail("scaleFactor must be a number above 0");
        }
        scale = scale_factor.get<double>();
    }
    return PixelSize{TRY(scaled_side(canvas.width, scale, "width")), TRY(scaled_side(canvas.height, scale, "height"))};
}

core::Result<std::string> chart_png(const Json& chart, PixelSize size, Rgba background) {
    // Checked before anything else because the pixel buffer grows with width times height.
    if (size.width < 1 || size.height < 1 || size.width > kMaxPictureSide || size.height > kMaxPictureSide) {
        return core::fail("a {}x{} picture is outside what this page draws (1 to {} pixels a side)", size.width,
                          size.height, kMaxPictureSide);
    }
    const std::string payload = TRY_OR(chart_data_payload(chart), "could not encode the chart data: {}");
    // Each thread keeps the pixels of its last picture up to kKeptPixelBytes:
    // a fresh buffer costs more in page faults than drawing the chart.
    thread_local std::vector<std::uint8_t> pixels;
    const auto release_large = [&] {
        // Clearing the vector would keep its memory; swapping with an empty one gives it back. A
        // 2560x1600 buffer stays, one of 3000x2000 pixels with its 24,000,000 bytes would go.
        if (pixels.capacity() > kKeptPixelBytes) std::vector<std::uint8_t>().swap(pixels);
    };
    if (auto drawn = draw_into(pixels, chart, size, background); !drawn.ok()) {
        release_large();
        return core::fail("could not draw the picture: {}", drawn.error());
    }
    auto png = png_of(pixels, size, payload);
    // Has to follow png_of, which still reads the pixels. The failure path above releases them for
    // itself.
    release_large();
    if (!png.ok()) return core::fail("could not encode the picture: {}", png.error());
    return png;
}

// Width and height are scaled separately, so a size of another aspect stretches the layout,
// whereas the PNG lays the chart out again for the new frame.
std::string chart_svg(const Json& chart, PixelSize size, Rgba background) {
    const ChartLayout layout = lay_out(chart);
    const double sx = size.width / layout.width;
    const double sy = size.height / layout.height;
    std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">"
        "<rect width=\"{0}\" height=\"{1}\" {2}/>",
        size.width, size.height, svg_colour(background));
    // SVG paints later elements over earlier ones, so the order of the marks is the stacking
    // order, with the background rectangle at the bottom.
    for (const Mark& mark : layout.marks) {
        // lay_out is not told the background, so it only flags such marks; they take the colour
        // here and match the rectangle behind them.
        const Rgba colour = mark.background ? background : mark.colour;
        const double x = mark.box.x * sx;
        const double y = mark.box.y * sy;
        const double w = mark.box.width * sx;
        const double h = mark.box.height * sy;
        // Text decides before shape, and the box's width plays no part. With a box at y 100 and 10
        // high the line runs from 95 to 115 and the baseline falls at 112.5. Escaping keeps
        // characters such as an ampersand in a label from breaking the SVG.
        if (!mark.text.empty()) {
            // The bar stands in the middle half of the line; the text sits on its baseline.
            svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\" font-size=\"{:.2f}\" {}>{}</text>", x, y + h * 1.25,
                               mark.font_size * sy, svg_colour(colour), ops::escape_markup(mark.text));
        } else if (mark.shape == Mark::Shape::ellipse) {
            // SVG wants the centre and the radii, the mark has a corner and full sides: x 10 and
            // width 40 become centre 30 and radius 20.
            svg += fmt::format("<ellipse cx=\"{:.2f}\" cy=\"{:.2f}\" rx=\"{:.2f}\" ry=\"{:.2f}\" {}/>", x + w / 2,
                               y + h / 2, w / 2, h / 2, svg_colour(colour));
        } else {
            svg += fmt::format("<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" {}/>", x, y, w, h,
                               svg_colour(colour));
        }
    }
    return svg + "</svg>\n";
}

}  // namespace chart_stand_in
