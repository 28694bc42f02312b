#include "chart_stand_in/chart_picture.h"

#include "chart_stand_in/op_support.h"

#include "core/json.h"
#include "core/text.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace chart_stand_in {
namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr char kChartDataVersion1 = 0x01;
constexpr std::uint8_t kColourTypeRgba = 6;
// Rows are stored as "Sub" differences from the pixel before: runs of one
// colour, which is most of a chart, become zeros and compress to almost
// nothing at any size.
constexpr char kFilterSub = 1;
constexpr std::size_t kBytesPerPixel = 4;

void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    // zlib answers a null buffer with the initial CRC, not the running one, and
    // an empty view (IEND's data) may well be null.
    if (!data.empty()) crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    out += type;
    out += data;
    put_u32(out, static_cast<std::uint32_t>(crc));
}

std::string header_data(PixelSize size) {
    std::string data;
    put_u32(data, size.width);
    put_u32(data, size.height);
    data += static_cast<char>(8);  // bits per sample
    data += static_cast<char>(kColourTypeRgba);
    data += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return data;
}

// Feeds rows through one deflate stream; the output is the zlib stream.
class Deflater {
public:
    Deflater() { ok_ = deflateInit(&stream_, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    core::Status add(std::string_view bytes, bool last) {
        if (!ok_) return core::fail("could not start the zlib stream");
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        char buffer[16384];
        int status = Z_OK;
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            status = deflate(&stream_, flush);
            if (status == Z_STREAM_ERROR) return core::fail("zlib refused the picture data");
            out_.append(buffer, sizeof buffer - stream_.avail_out);
        } while (stream_.avail_out == 0 || (last && status != Z_STREAM_END));
        return {};
    }

    std::string take() { return std::move(out_); }

private:
    z_stream stream_{};
    bool ok_ = false;
    std::string out_;
};

// A mark in picture pixels: the canvas box scaled to the picture.
struct PixelMark {
    const Mark* mark;
    double x0, y0, x1, y1;
};

// `top` blended over `under` (straight alpha).
void blend(std::uint8_t* pixel, Rgba top) {
    if (top.a == 255) {
        pixel[0] = top.r, pixel[1] = top.g, pixel[2] = top.b, pixel[3] = 255;
        return;
    }
    if (top.a == 0) return;
    const double a = top.a / 255.0;
    const double under = pixel[3] / 255.0;
    const double out = a + under * (1 - a);
    auto mix = [&](std::uint8_t t, std::uint8_t u) {
        return static_cast<std::uint8_t>(std::lround((t * a + u * under * (1 - a)) / out));
    };
    pixel[0] = mix(top.r, pixel[0]);
    pixel[1] = mix(top.g, pixel[1]);
    pixel[2] = mix(top.b, pixel[2]);
    pixel[3] = static_cast<std::uint8_t>(std::lround(out * 255));
}

// The columns [from, to) a mark covers on the row whose middle is at `y`.
std::optional<std::pair<std::int64_t, std::int64_t>> span_on_row(const PixelMark& m, double y, std::uint32_t width) {
    if (y < m.y0 || y >= m.y1) return std::nullopt;
    double from = m.x0;
    double to = m.x1;
    if (m.mark->shape == Mark::Shape::ellipse) {
        const double rx = (m.x1 - m.x0) / 2;
        const double ry = (m.y1 - m.y0) / 2;
        const double dy = (y - (m.y0 + ry)) / ry;
        const double half = rx * std::sqrt(std::max(0.0, 1 - dy * dy));
        from = m.x0 + rx - half;
        to = m.x0 + rx + half;
    }
    const auto first = std::clamp<std::int64_t>(std::llround(from), 0, width);
    const auto last = std::clamp<std::int64_t>(std::llround(to), 0, width);
    if (first >= last) return std::nullopt;
    return std::pair{first, last};
}

core::Result<std::string> image_data(const ChartLayout& layout, PixelSize size, Rgba background) {
    const double sx = size.width / layout.width;
    const double sy = size.height / layout.height;
    std::vector<PixelMark> marks;
    for (const Mark& mark : layout.marks) {
        marks.push_back({&mark, mark.box.x * sx, mark.box.y * sy, mark.box.right() * sx, mark.box.bottom() * sy});
    }
    std::string pixels(std::size_t{size.width} * kBytesPerPixel, '\0');
    std::string row(1 + pixels.size(), '\0');
    row[0] = kFilterSub;
    Deflater deflater;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::size_t x = 0; x < size.width; ++x) {
            auto* pixel = reinterpret_cast<std::uint8_t*>(&pixels[x * kBytesPerPixel]);
            pixel[0] = background.r, pixel[1] = background.g, pixel[2] = background.b, pixel[3] = background.a;
        }
        for (const PixelMark& m : marks) {
            const auto span = span_on_row(m, y + 0.5, size.width);
            if (!span) continue;
            for (auto x = span->first; x < span->second; ++x) {
                auto* pixel = reinterpret_cast<std::uint8_t*>(&pixels[static_cast<std::size_t>(x) * kBytesPerPixel]);
                if (m.mark->background) {
                    pixel[0] = background.r, pixel[1] = background.g, pixel[2] = background.b, pixel[3] = background.a;
                } else {
                    blend(pixel, m.mark->colour);
                }
            }
        }
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const auto before = i >= kBytesPerPixel ? static_cast<std::uint8_t>(pixels[i - kBytesPerPixel]) : 0;
            row[1 + i] = static_cast<char>(static_cast<std::uint8_t>(pixels[i]) - before);
        }
        TRY(deflater.add(row, y + 1 == size.height));
    }
    return deflater.take();
}

std::string svg_colour(Rgba colour) {
    std::string text = fmt::format("fill=\"#{:02x}{:02x}{:02x}\"", colour.r, colour.g, colour.b);
    if (colour.a != 255) text += fmt::format(" fill-opacity=\"{:.3g}\"", colour.a / 255.0);
    return text;
}

core::Result<std::string> chart_data_payload(const Json& chart) {
    const std::string text = core::to_compact_json(chart);
    Deflater deflater;
    TRY(deflater.add(text, true));
    return std::string(1, kChartDataVersion1) + deflater.take();
}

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
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
}

core::Result<std::uint32_t> scaled_side(double side, double scale, std::string_view name) {
    const double pixels = std::max(1.0, std::round(side * scale));
    if (pixels > kMaxPictureSide) {
        return core::fail("the picture would be {} pixels in {}, more than the {} this page draws", pixels, name,
                          kMaxPictureSide);
    }
    return static_cast<std::uint32_t>(pixels);
}

}  // namespace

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

PixelSize pixel_size(CanvasSize canvas) {
    auto side = [](double value) {
        const double pixels = std::max(1.0, std::round(value));
        return static_cast<std::uint32_t>(std::min(pixels, double{std::numeric_limits<std::uint32_t>::max()}));
    };
    return {side(canvas.width), side(canvas.height)};
}

core::Result<PixelSize> export_pixel_size(CanvasSize canvas, const Json& dimensions, const Json& scale_factor) {
    if (!dimensions.is_null() && !dimensions.is_object()) {
        return core::fail("dimensions must be an object, got {}", core::json_type_name(dimensions));
    }
    const Json width = dimensions.is_object() ? dimensions.value("width", Json()) : Json();
    const Json height = dimensions.is_object() ? dimensions.value("height", Json()) : Json();
    const double aspect = canvas.width / canvas.height;
    if (!width.is_null() && !height.is_null()) {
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
        if (!scale_factor.is_number() || !(scale_factor.get<double>() > 0) ||
            !std::isfinite(scale_factor.get<double>())) {
            return core::fail("scaleFactor must be a number above 0");
        }
        scale = scale_factor.get<double>();
    }
    return PixelSize{TRY(scaled_side(canvas.width, scale, "width")), TRY(scaled_side(canvas.height, scale, "height"))};
}

core::Result<std::string> chart_png(const Json& chart, PixelSize size, Rgba background) {
    if (size.width < 1 || size.height < 1 || size.width > kMaxPictureSide || size.height > kMaxPictureSide) {
        return core::fail("a {}x{} picture is outside what this page draws (1 to {} pixels a side)", size.width,
                          size.height, kMaxPictureSide);
    }
    const std::string payload = TRY_OR(chart_data_payload(chart), "could not encode the chart data: {}");
    const std::string pixels = TRY_OR(image_data(lay_out(chart), size, background), "could not encode the picture: {}");
    std::string png(kPngSignature);
    put_chunk(png, "IHDR", header_data(size));
    put_chunk(png, "prIv", payload);
    put_chunk(png, "IDAT", pixels);
    put_chunk(png, "IEND", {});
    return png;
}

std::string chart_svg(const Json& chart, PixelSize size, Rgba background) {
    const ChartLayout layout = lay_out(chart);
    const double sx = size.width / layout.width;
    const double sy = size.height / layout.height;
    std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">"
        "<rect width=\"{0}\" height=\"{1}\" {2}/>",
        size.width, size.height, svg_colour(background));
    for (const Mark& mark : layout.marks) {
        const Rgba colour = mark.background ? background : mark.colour;
        const double x = mark.box.x * sx;
        const double y = mark.box.y * sy;
        const double w = mark.box.width * sx;
        const double h = mark.box.height * sy;
        if (!mark.text.empty()) {
            // The bar stands in the middle half of the line; the text sits on its baseline.
            svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\" font-size=\"{:.2f}\" {}>{}</text>", x, y + h * 1.25,
                               mark.font_size * sy, svg_colour(colour), ops::escape_markup(mark.text));
        } else if (mark.shape == Mark::Shape::ellipse) {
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
