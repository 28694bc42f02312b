// The chart PNG and SVG the page hands to the Hub: read back by the Hub's own
// chart reader, by an independent chunk and pixel reader, and by pngcheck;
// the PNG's bars and slices measured on its pixels.
#include "chart_stand_in/chart_picture.h"

#include "chart_png/chart_png.h"
#include "core/json.h"
#include "page_fixture.h"
#include "pixel_measures.h"
#include "png_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

namespace {

using chart_stand_in::CanvasSize;
using chart_stand_in::PixelSize;
using chart_stand_in::Rgba;
using chart_stand_in_test::sales_chart;
using core::Json;
using testing::ElementsAre;
using testing::HasSubstr;

std::string pixel(Rgba colour) {
    return {static_cast<char>(colour.r), static_cast<char>(colour.g), static_cast<char>(colour.b),
            static_cast<char>(colour.a)};
}

TEST(ChartPicture, colours_it_paints) {
    const std::vector<std::pair<std::string, std::optional<Rgba>>> cases{
        {"#336699", Rgba{0x33, 0x66, 0x99, 0xff}},
        {"#AbCdEf", Rgba{0xab, 0xcd, 0xef, 0xff}},
        {"#f0a", Rgba{0xff, 0x00, 0xaa, 0xff}},
        {"#11223380", Rgba{0x11, 0x22, 0x33, 0x80}},
        {"White", Rgba{255, 255, 255, 255}},
        {"black", Rgba{0, 0, 0, 255}},
        {"transparent", Rgba{0, 0, 0, 0}},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"336699", std::nullopt},
        {"rgb(1,2,3)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, colour] : cases) EXPECT_EQ(chart_stand_in::parse_colour(text), colour) << text;
}

TEST(ChartPicture, the_background_is_the_export_s_then_the_chart_s_then_white) {
    const Json navy_chart{{"backgroundColor", "#000080"}};
    const Rgba navy{0, 0, 0x80, 255};
    const Rgba red{255, 0, 0, 255};
    EXPECT_EQ(chart_stand_in::background_of(navy_chart, "#ff0000"), red);
    EXPECT_EQ(chart_stand_in::background_of(navy_chart, nullptr), navy);
    EXPECT_EQ(chart_stand_in::background_of(navy_chart, "a colour nobody paints"), navy);
    EXPECT_EQ(chart_stand_in::background_of(Json{{"backgroundColor", "chartreuse"}}, nullptr), chart_stand_in::kWhite);
    EXPECT_EQ(chart_stand_in::background_of(sales_chart(), nullptr), chart_stand_in::kWhite);
}

TEST(ChartPicture, export_size_follows_dimensions_then_the_scaled_canvas) {
    const CanvasSize canvas{640, 360};
    struct Case {
        Json dimensions;
        Json scale;
        PixelSize size;
    };
    const std::vector<Case> cases{
        {nullptr, nullptr, {640, 360}},
        {Json{{"width", 1280}, {"height", 720}}, nullptr, {1280, 720}},
        {Json{{"width", 300}, {"height", 300}}, 3, {300, 300}},
        {Json{{"width", 320}, {"height", nullptr}}, nullptr, {320, 180}},
        {Json{{"height", 720}}, nullptr, {1280, 720}},
        {Json{{"width", nullptr}, {"height", nullptr}}, 2, {1280, 720}},
        {nullptr, 0.5, {320, 180}},
        {nullptr, 0.001, {1, 1}},
        {nullptr, 12.8, {8192, 4608}},
    };
    for (const auto& c : cases) {
        auto size = chart_stand_in::export_pixel_size(canvas, c.dimensions, c.scale);
        ASSERT_TRUE(size.ok()) << c.dimensions.dump() << " x" << c.scale.dump() << ": " << size.error();
        EXPECT_EQ(*size, c.size) << c.dimensions.dump() << " x" << c.scale.dump();
    }
}

TEST(ChartPicture, export_sizes_it_cannot_draw_are_refused_with_the_reason) {
    const CanvasSize canvas{640, 360};
    const std::vector<std::tuple<Json, Json, std::string>> cases{
        {Json{{"width", 0}, {"height", 10}}, nullptr, "dimensions.width must be between 1 and 8192, got 0"},
        {Json{{"width", 10}, {"height", 8193}}, nullptr, "dimensions.height must be between 1 and 8192, got 8193"},
        {Json{{"width", -5}}, nullptr, "dimensions.width must be between 1 and 8192, got -5"},
        {Json{{"width", 10.5}}, nullptr, "dimensions.width must be a whole number, got a number"},
        {Json{{"height", 8000}}, nullptr, "more than the 8192 this page draws"},
        {nullptr, 20, "more than the 8192 this page draws"},
        {nullptr, -1, "scaleFactor must be a number above 0"},
        {nullptr, "2", "scaleFactor must be a number above 0"},
        {Json{1, 2}, nullptr, "dimensions must be an object, got an array"},
    };
    for (const auto& [dimensions, scale, error] : cases) {
        auto size = chart_stand_in::export_pixel_size(canvas, dimensions, scale);
        ASSERT_FALSE(size.ok()) << dimensions.dump() << " x" << scale.dump();
        EXPECT_THAT(size.error(), HasSubstr(error));
    }
}

TEST(ChartPicture, the_png_carries_the_chart_data_in_chunks_pngcheck_accepts) {
    struct Case {
        Json chart;
        PixelSize size;
        Rgba background;
    };
    const std::vector<Case> cases{
        {sales_chart(), {640, 360}, Rgba{0x33, 0x66, 0x99, 0xff}},
        {chart_stand_in::blank_chart(), {1, 1}, chart_stand_in::kWhite},
        {Json{{"title", "\"quoted\" & ✓ – 📈"}, {"deep", {{"a", {{"b", {nullptr, false, 1e-9}}}}}}}, {3, 2},
         Rgba{0, 0, 0, 0}},
        {sales_chart(), {8192, 3}, Rgba{1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chart.dump() + " " + std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        auto png = chart_stand_in::chart_png(c.chart, c.size, c.background);
        ASSERT_TRUE(png.ok()) << png.error();

        auto data = chart_png::extract_chart_data_from_png_bytes(*png);
        ASSERT_TRUE(data.ok()) << data.error();
        ASSERT_TRUE(data->has_value());
        EXPECT_EQ(**data, c.chart);

        auto chunks = chart_stand_in_test::checked_chunks(*png);
        ASSERT_TRUE(chunks.ok()) << chunks.error();
        EXPECT_THAT(chart_stand_in_test::chunk_types(*chunks), ElementsAre("IHDR", "prIv", "IDAT+", "IEND"));
        EXPECT_EQ((*chunks)[1].data.front(), '\x01') << "chart data in the version 1 form";

        auto pixels = chart_stand_in_test::rgba_pixels(*png);
        ASSERT_TRUE(pixels.ok()) << pixels.error();
        EXPECT_EQ(pixels->width, c.size.width);
        EXPECT_EQ(pixels->height, c.size.height);
        EXPECT_EQ(pixels->bytes.substr(0, 4), pixel(c.background)) << "the corner is background";

        auto checked = chart_stand_in_test::pngcheck(*png);
        EXPECT_TRUE(checked.ok()) << checked.error();
    }
}

// A two-bar chart in known colours, its title in a known colour.
Json two_bars() {
    return Json{{"type", "clusteredBar"},
                {"title", "Bars"},
                {"categories", {"A", "B"}},
                {"series", {{{"name", "S"}, {"values", {2, 4}}, {"color", "#ff0000"}}}},
                {"houseStyle", {{"title", {{"fontColor", "#0000ff"}}}}},
                {"canvas", {{"width", 400}, {"height", 200}}}};
}

const Rgba kRed{0xd6, 0x27, 0x28, 255};
const Rgba kGreen{0x2c, 0xa0, 0x2c, 255};
const Rgba kBlue{0x1f, 0x77, 0xb4, 255};

// Three coloured series over three categories.
Json three_coloured_series() {
    return Json{{"type", "clusteredBar"},
                {"title", "Revenue"},
                {"categories", {"North", "South", "East"}},
                {"series",
                 {{{"name", "2023"}, {"values", {30, 10, 20}}},
                  {{"name", "2024"}, {"values", {15, 25, 5}}},
                  {{"name", "2025"}, {"values", {20, 30, 12}}}}},
                {"colors", {"#d62728", "#2ca02c", "#1f77b4"}},
                {"canvas", {{"width", 800}, {"height", 450}}}};
}

chart_stand_in_test::RgbaPixels exported(const Json& chart, PixelSize size, Rgba background = chart_stand_in::kWhite) {
    auto png = chart_stand_in::chart_png(chart, size, background);
    EXPECT_TRUE(png.ok()) << png.error();
    if (!png.ok()) return {};
    auto pixels = chart_stand_in_test::rgba_pixels(*png);
    EXPECT_TRUE(pixels.ok()) << pixels.error();
    return pixels.ok() ? *pixels : chart_stand_in_test::RgbaPixels{};
}

TEST(ChartPicture, bars_stand_in_their_series_colours_as_tall_as_their_values) {
    const Json chart = three_coloured_series();
    const std::vector<std::vector<double>> values{{30, 10, 20}, {15, 25, 5}, {20, 30, 12}};
    std::vector<std::vector<double>> at_one;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const PixelSize size{static_cast<std::uint32_t>(800 * scale), static_cast<std::uint32_t>(450 * scale)};
        const auto pixels = exported(chart, size);
        std::vector<std::vector<double>> heights;
        for (const Rgba colour : {kRed, kGreen, kBlue}) {
            heights.push_back(chart_stand_in_test::bar_heights(pixels, colour));
            ASSERT_EQ(heights.back().size(), 3u) << "one bar a category, the legend swatch aside";
        }
        // The tallest bar sets the scale; every other bar follows it.
        const double pixels_per_unit = heights[2][1] / 30;
        EXPECT_GT(pixels_per_unit, 5 * scale);
        for (std::size_t s = 0; s < 3; ++s) {
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(heights[s][k], values[s][k] * pixels_per_unit, 2) << "series " << s << " category " << k;
            }
        }
        if (scale == 1.0) {
            at_one = heights;
        } else {
            for (std::size_t s = 0; s < 3; ++s) {
                for (std::size_t k = 0; k < 3; ++k) {
                    EXPECT_NEAR(heights[s][k], 2 * at_one[s][k], 3) << "one uniform scale";
                }
            }
        }
    }
}

TEST(ChartPicture, pie_slices_cover_their_shares_in_their_colours) {
    const Json pie{{"type", "pie"},
                   {"categories", {"a", "b", "c", "d"}},
                   {"series", {{{"name", "S"}, {"values", {10, 20, 30, 40}}}}},
                   {"colors", {"#d62728", "#2ca02c", "#1f77b4", "#ff7f0e"}},
                   {"canvas", {{"width", 600}, {"height", 400}}}};
    const auto pixels = exported(pie, {600, 400});
    const std::vector<Rgba> colours{kRed, kGreen, kBlue, Rgba{0xff, 0x7f, 0x0e, 255}};
    std::vector<double> counts;
    for (const Rgba colour : colours) counts.push_back(chart_stand_in_test::count_of(pixels, colour));
    const double total = counts[0] + counts[1] + counts[2] + counts[3];
    ASSERT_GT(total, 600 * 400 / 5) << "the pie fills a good part of the picture";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(100 * counts[i] / total, 10.0 * (i + 1), 1) << "slice " << i;
}

TEST(ChartPicture, the_background_shows_exactly_and_translucent_bars_blend_over_it) {
    Json chart = two_bars();
    const auto clear = exported(chart, {400, 200}, Rgba{0, 0, 0, 0});
    EXPECT_EQ(clear.bytes.substr(0, 4), pixel(Rgba{0, 0, 0, 0}));
    EXPECT_EQ(chart_stand_in_test::bar_heights(clear, Rgba{255, 0, 0, 255}).size(), 2u) << "opaque on a clear picture";

    chart["series"][0]["color"] = "#ff000080";
    const auto blended = exported(chart, {400, 200}, Rgba{0, 0, 255, 255});
    EXPECT_EQ(blended.bytes.substr(0, 4), pixel(Rgba{0, 0, 255, 255}));
    EXPECT_GT(chart_stand_in_test::count_of(blended, Rgba{128, 0, 127, 255}, 1), 500u) << "half red over blue";
    EXPECT_EQ(chart_stand_in_test::count_of(blended, Rgba{255, 0, 0, 255}), 0u);
}

TEST(ChartPicture, documents_of_any_shape_export_a_picture) {
    const std::vector<Json> documents{
        Json{{"series", 5}, {"categories", Json{{"a", 1}}}},
        Json{{"type", 7}, {"series", {1, "x", nullptr, Json{{"values", "no"}, {"name", Json::array()}}}}},
        Json{{"type", "pie"}, {"series", {{{"values", {-1, -2}}}}}, {"colors", "red"}},
        Json{{"type", "scatter"}, {"series", {{{"values", {1e308, -1e308}}}, {{"values", {1e308, 1}}}}}},
        Json{{"type", "stackedArea100"}, {"series", {{{"values", {1e308}}}, {{"values", {1e308, -1e308}}}}}},
        Json{{"type", "waterfall"}, {"series", {{{"values", {1e308, 1e308, -5}}}}}},
        Json{{"legend", 3}, {"legendArea", 4}, {"title", Json{{"text", 5}}}, {"orientation", true}},
        Json{{"type", "line"}, {"title", std::string(5000, 'W')}, {"series", {{{"values", {1, 2}}}}}},
        Json{{"canvas", {{"width", 1e-300}, {"height", 1e300}}}, {"title", "T"}, {"series", {{{"values", {1}}}}}},
        Json{{"canvas", {{"width", 1e300}, {"height", 1e-300}}}, {"title", "T"}, {"series", {{{"values", {1}}}}}},
    };
    for (const Json& document : documents) {
        auto png = chart_stand_in::chart_png(document, {160, 90}, chart_stand_in::kWhite);
        ASSERT_TRUE(png.ok()) << document.dump() << ": " << png.error();
        auto pixels = chart_stand_in_test::rgba_pixels(*png);
        ASSERT_TRUE(pixels.ok()) << document.dump() << ": " << pixels.error();
        EXPECT_EQ(pixels->width, 160u);
    }
}

TEST(ChartPicture, sizes_outside_what_it_draws_give_no_png) {
    for (const PixelSize size : {PixelSize{0, 10}, PixelSize{10, 0}, PixelSize{8193, 1}}) {
        auto png = chart_stand_in::chart_png(sales_chart(), size, chart_stand_in::kWhite);
        ASSERT_FALSE(png.ok());
        EXPECT_THAT(png.error(), HasSubstr("is outside what this page draws (1 to 8192 pixels a side)"));
    }
}

TEST(ChartPicture, the_svg_draws_the_same_marks_and_writes_the_texts_xmllint_accepts) {
    Json chart = two_bars();
    chart["title"] = "<b>R&D</b> \"up\" ✓";  // markup in a title is not text
    const std::string svg = chart_stand_in::chart_svg(chart, {800, 400}, Rgba{0x10, 0x20, 0x30, 0xff});
    EXPECT_THAT(svg, testing::StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"400\" "
                                         "viewBox=\"0 0 800 400\"><rect width=\"800\" height=\"400\" "
                                         "fill=\"#102030\"/>"));
    EXPECT_THAT(svg, HasSubstr(">R&amp;D &quot;up&quot; ✓</text>"));
    // Both bars, at twice the canvas, in their colour.
    const auto layout = chart_stand_in::lay_out(chart);
    for (const auto& segment : layout.segments) {
        EXPECT_THAT(svg, HasSubstr(fmt::format("<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" "
                                               "fill=\"#ff0000\"/>",
                                               segment.box.x * 2, segment.box.y * 2, segment.box.width * 2,
                                               segment.box.height * 2)));
    }
    const auto checked = chart_stand_in_test::xmllint(svg);
    EXPECT_TRUE(checked.ok()) << checked.error();
}

}  // namespace
