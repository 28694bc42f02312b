#include "chart_stand_in/chart_picture.h"

#include "core/json.h"
#include "core/text.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chart_stand_in {
namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr char kChartDataVersion1 = 0x01;
constexpr std::uint8_t kColourTypeRgba = 6;
// Each row's first pixel is stored whole and the rest as "Sub" differences
// from the pixel before, which for a flat picture are all zero: the stream
// stays tiny and fast to make at any size.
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

core::Result<std::string> flat_image_data(PixelSize size, Rgba colour) {
    std::string row(1 + std::size_t{size.width} * kBytesPerPixel, '\0');
    row[0] = kFilterSub;
    row[1] = static_cast<char>(colour.r);
    row[2] = static_cast<char>(colour.g);
    row[3] = static_cast<char>(colour.b);
    row[4] = static_cast<char>(colour.a);
    Deflater deflater;
    for (std::uint32_t y = 0; y < size.height; ++y) TRY(deflater.add(row, y + 1 == size.height));
    return deflater.take();
}

core::Result<std::string> chart_data_payload(const Json& chart) {
    const std::string text = core::to_compact_json(chart);
    Deflater deflater;
    TRY(deflater.add(text, true));
    return std::string(1, kChartDataVersion1) + deflater.take();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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

std::optional<Rgba> parse_colour(std::string_view text) {
    const std::string name = core::ascii_lower(text);
    if (name == "white") return kWhite;
    if (name == "black") return Rgba{0, 0, 0, 255};
    if (name == "transparent") return Rgba{0, 0, 0, 0};
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::string digits = name.substr(1);
    for (char c : digits) {
        if (hex_digit(c) < 0) return std::nullopt;
    }
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() == 6) digits += "ff";
    if (digits.size() != 8) return std::nullopt;
    auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(hex_digit(digits[at]) * 16 + hex_digit(digits[at + 1]));
    };
    return Rgba{byte(0), byte(2), byte(4), byte(6)};
}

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
    const std::string pixels = TRY_OR(flat_image_data(size, background), "could not encode the picture: {}");
    std::string png(kPngSignature);
    put_chunk(png, "IHDR", header_data(size));
    put_chunk(png, "prIv", payload);
    put_chunk(png, "IDAT", pixels);
    put_chunk(png, "IEND", {});
    return png;
}

std::string chart_svg(PixelSize size, Rgba background) {
    std::string opacity;
    if (background.a != 255) opacity = fmt::format(" fill-opacity=\"{:.3g}\"", background.a / 255.0);
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">"
        "<rect width=\"{0}\" height=\"{1}\" fill=\"#{2:02x}{3:02x}{4:02x}\"{5}/></svg>\n",
        size.width, size.height, background.r, background.g, background.b, opacity);
}

}  // namespace chart_stand_in
