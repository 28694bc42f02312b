/*
 * Checks how a house style is read from a presentation reply: fonts, colours and bold by vote, the
 * background, a chart palette and the frames of master elements. Small builders assemble replies
 * with slides, layouts and masters, read() turns each into a Brand, and the tests compare its
 * fields. Slides and the design behind them weigh differently for text, so several cases put
 * conflicting styles on both. Later tests fill a Brand by hand to check its JSON, its chart style
 * and its choice of text style by placeholder, then try the colour functions alone.
 */
#include "gslides/brand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "gslides/model.h"

namespace {

using core::Json;
using gslides::brand::Brand;
using gslides::brand::TextBrand;

// One styled run, as the Slides API writes it.
Json styled_run(const std::string& content, const Json& style) {
    return {{"textRun", {{"content", content}, {"style", style}}}};
}

// A shape with `runs` text runs of one style; `placeholder` names its
// placeholder type, or, when empty, the shape is a text box.
Json text_shape(const std::string& placeholder, const Json& style, int runs = 1) {
    // The leading paragraph marker has no text run, so the reader has to pass over elements that
    // carry no words.
    Json elements = Json::array({{{"paragraphMarker", Json::object()}}});
    for (int i = 0; i < runs; ++i) elements.push_back(styled_run("Words ", style));
    Json shape = {{"text", {{"textElements", elements}}}};
    if (placeholder.empty()) {
        shape["shapeType"] = "TEXT_BOX";
    } else {
        shape["placeholder"] = {{"type", placeholder}};
    }
    return {{"shape", shape}};
}

Json rgb_color(double red, double green, double blue) {
    return {{"rgbColor", {{"red", red}, {"green", green}, {"blue", blue}}}};
}

Json filled_shape(const Json& color, const char* state = "RENDERED") {
    return {{"shape",
             {{"shapeType", "RECTANGLE"},
              {"shapeProperties",
               {{"shapeBackgroundFill", {{"propertyState", state}, {"solidFill", {{"color", color}}}}}}}}}};
}

Json slide_page(const Json& elements) { return {{"pageElements", elements}}; }

// The fill carries no propertyState, which the reader takes as rendered; a test that wants it
// hidden sets the state afterwards.
Json slide_page_with_background(const Json& color, const Json& elements = Json::array()) {
    Json out = slide_page(elements);
    out["pageProperties"] = {{"pageBackgroundFill", {{"solidFill", {{"color", color}}}}}};
    return out;
}

// The result is a whole pageProperties value, so assigning it to a page that already has a
// background would replace that background.
Json color_scheme_of(const std::vector<std::pair<std::string, Json>>& colors) {
    Json list = Json::array();
    // A theme colour pair holds the RGB components themselves.
    for (const auto& [type, color] : colors) list.push_back({{"type", type}, {"color", color["rgbColor"]}});
    return {{"colorScheme", {{"colors", list}}}};
}

// A tie goes to the lesser value whatever the order of adding: Roboto and Arial stand at 3 each
// and Arial wins though added later, until a fourth vote lifts Roboto.
TEST(Votes, picks_the_most_votes_and_the_smaller_value_on_a_tie) {
    gslides::brand::Votes<std::string> fonts;
    // Without votes there is no value at all, which keeps an unknown font apart from any named
    // one.
    EXPECT_EQ(fonts.winner(), std::nullopt);
    for (int i = 0; i < 3; ++i) fonts.add("Roboto");
    for (int i = 0; i < 3; ++i) fonts.add("Arial");
    EXPECT_EQ(fonts.winner(), "Arial");
    fonts.add("Roboto");
    EXPECT_EQ(fonts.winner(), "Roboto");

    // Bytewise: "Z" (0x5a) sorts before "a" and before any non-ASCII letter.
    gslides::brand::Votes<std::string> bytewise;
    for (const char* name : {"\u00c9cole", "arial", "Zilla"}) bytewise.add(name);
    EXPECT_EQ(bytewise.winner(), "Zilla");

    // For bool the lesser value is false, so bold needs a strict majority: 2 to 2 gives false, 3
    // to 2 gives true.
    gslides::brand::Votes<bool> bold;
    for (const bool vote : {true, true, false, false}) bold.add(vote);
    EXPECT_EQ(bold.winner(), false);
    bold.add(true);
    EXPECT_EQ(bold.winner(), true);
}

// Votes on slides decide an attribute as soon as there are any, even against more in the design:
// two Montserrat runs beat ten Arial ones on the master. The slides say nothing about title colour
// or bold, so those come from the master. CENTERED_TITLE counts with the titles and SUBTITLE with
// the body, which is how the body gets Lato.
TEST(ReadBrand, lets_slides_outvote_the_design_per_attribute) {
    const Json montserrat = {{"fontFamily", "Montserrat"}};
    const Json arial_bold_blue = {
        {"fontFamily", "Arial"}, {"bold", true}, {"foregroundColor", {{"opaqueColor", rgb_color(0, 0, 1)}}}};
    const Json reply = {
        {"slides", Json::array({slide_page(Json::array(
                       {text_shape("TITLE", montserrat),
                        text_shape("CENTERED_TITLE", montserrat),
                        // Blank runs and runs without style cast no vote.
                        text_shape("BODY", Json::object()),
                        {{"shape",
                          {{"placeholder", {{"type", "BODY"}}},
                           {"text",
                            {{"textElements", Json::array({styled_run(" \n", {{"fontFamily", "Blank"}}),
                                                           {{"textRun", {{"content", "unstyled"}}}}})}}}}}}}))})},
        {"masters", Json::array({slide_page(Json::array({text_shape("TITLE", arial_bold_blue, 10),
                                                         text_shape("SUBTITLE", {{"fontFamily", "Lato"}}, 2)}))})},
    };
    const Brand brand = gslides::brand::read(reply);
    EXPECT_EQ(brand.title, (TextBrand{"Montserrat", "#0000ff", true}));
    EXPECT_EQ(brand.body, (TextBrand{"Lato", std::nullopt, std::nullopt}));
    EXPECT_FALSE(brand.dark_background);
}

TEST(ReadBrand, counts_text_boxes_on_slides_only_and_never_group_members) {
    const Json georgia = {{"fontFamily", "Georgia"}};
    const Json verdana = {{"fontFamily", "Verdana"}};
    // Five title runs inside a group would settle the title font if group children were read; the
    // title staying empty shows that they are not.
    const Json group = {{"elementGroup", {{"children", Json::array({text_shape("TITLE", verdana, 5)})}}}};
    const Json reply = {
        {"slides", Json::array({slide_page(Json::array({text_shape("", georgia), group}))})},
        {"layouts", Json::array({slide_page(Json::array({text_shape("", verdana, 4)}))})},
    };
    const Brand brand = gslides::brand::read(reply);
    EXPECT_EQ(brand.body.font, "Georgia");
    EXPECT_TRUE(brand.title.empty());

    // The same layout without any slides gives no body style, so its text box is ignored in itself
    // and not merely outvoted by Georgia.
    const Brand design_only =
        gslides::brand::read({{"layouts", Json::array({slide_page(Json::array({text_shape("", verdana, 4)}))})}});
    EXPECT_TRUE(design_only.body.empty());
}

// The background may come from a slide, or from a layout or master when the slides give none. A
// dark one fills in missing text colours with LIGHT1, or white where the scheme has none, for
// title and body alike, but only when at least one of them already has some style. A voted colour
// stays, as the red title shows.
TEST(ReadBrand, finds_the_background_and_lights_text_on_a_dark_one) {
    struct Case {
        const char* name;
        Json reply;
        std::optional<std::string> background;
        bool dark;
        TextBrand title;
        TextBrand body;
    };
    // Each component is a byte over 255, so the reader gives back exactly #202124.
    const Json dark = rgb_color(0x20 / 255.0, 0x21 / 255.0, 0x24 / 255.0);
    const Json roboto = {{"fontFamily", "Roboto"}};
    const Json red_text = {{"foregroundColor", {{"opaqueColor", rgb_color(1, 0, 0)}}}};
    Json master_with_light = slide_page(Json::array());
    // 0.9 * 255 is 229.5, which rounds to 230, so this colour reads as #e6e6e6.
    master_with_light["pageProperties"] = color_scheme_of({{"LIGHT1", rgb_color(0.9, 0.9, 0.9)}});
    Json not_rendered = slide_page_with_background(rgb_color(1, 1, 1));
    // A background that is not rendered must be passed over; if it counted, the layout case would
    // find white before reaching the dark layout.
    not_rendered["pageProperties"]["pageBackgroundFill"]["propertyState"] = "NOT_RENDERED";
    Json themed_master = slide_page_with_background(Json{{"themeColor", "BACKGROUND1"}});
    // Only the inner scheme is taken, since assigning the helper's whole result to pageProperties
    // would drop the background fill set above. The scheme has no BACKGROUND1, so that name
    // reaches the dark colour by way of LIGHT1.
    themed_master["pageProperties"]["colorScheme"] = color_scheme_of({{"LIGHT1", dark}})["colorScheme"];

    const Case cases[] = {
        {"dark slide, no LIGHT1",
         {{"slides", Json::array({slide_page_with_background(dark, Json::array({text_shape("BODY", roboto)}))})}},
         "#202124",
         true,
         TextBrand{std::nullopt, "#ffffff", std::nullopt},
         TextBrand{"Roboto", "#ffffff", std::nullopt}},
        {"dark layout, LIGHT1 in the scheme, a voted colour kept",
         {{"slides", Json::array({slide_page(Json::array({text_shape("TITLE", red_text)}))})},
          {"layouts", Json::array({not_rendered, slide_page_with_background(dark)})},
          {"masters", Json::array({master_with_light})}},
         "#202124",
         true,
         TextBrand{std::nullopt, "#ff0000", std::nullopt},
         TextBrand{std::nullopt, "#e6e6e6", std::nullopt}},
        {"dark without any text style",
         {{"slides", Json::array({slide_page_with_background(dark)})}},
         "#202124",
         true,
         TextBrand{},
         TextBrand{}},
        {"BACKGROUND1 through LIGHT1",
         {{"masters", Json::array({themed_master})}},
         "#202124",
         true,
         TextBrand{},
         TextBrand{}},
        {"light background",
         {{"slides",
           Json::array({slide_page_with_background(rgb_color(1, 1, 1), Json::array({text_shape("BODY", roboto)}))})}},
         "#ffffff",
         false,
         TextBrand{},
         TextBrand{"Roboto", std::nullopt, std::nullopt}},
        {"unresolved theme colour",
         {{"slides", Json::array({slide_page_with_background(Json{{"themeColor", "ACCENT9"}})})}},
         std::nullopt,
         false,
         TextBrand{},
         TextBrand{}},
    };
    for (const auto& c : cases) {
        const Brand brand = gslides::brand::read(c.reply);
        EXPECT_EQ(brand.background, c.background) << c.name;
        EXPECT_EQ(brand.dark_background, c.dark) << c.name;
        EXPECT_EQ(brand.title, c.title) << c.name;
        EXPECT_EQ(brand.body, c.body) << c.name;
    }
}

// Fills are counted by colour over slides and masters together, and those too close to the
// background are left out. Against white, yellow has a contrast of about 1.07 and fails while red
// has about 4.0 and passes; against black, blue has only about 2.4 and fails. The accents stand in
// only when no fill was counted, so a lone yellow fill gives an empty palette.
TEST(ReadBrand, builds_the_palette_from_saturated_fills_that_stand_out) {
    struct Case {
        const char* name;
        Json reply;
        std::vector<std::string> palette;
    };
    const Json red = rgb_color(1, 0, 0);
    const Json yellow = rgb_color(1, 1, 0);
    const Json blue = rgb_color(0, 0, 1);
    const Json green = rgb_color(0, 0.5, 0);
    Json accents_master = slide_page(Json::array());
    // ACCENT7 is red, which stands out on white, so its absence from the result is due to its name
    // and not its contrast. Yellow as ACCENT1 drops out for contrast, leaving blue and green.
    accents_master["pageProperties"] =
        color_scheme_of({{"ACCENT2", blue}, {"ACCENT1", yellow}, {"ACCENT3", green}, {"ACCENT7", red}});
    Json placeholder_fill = filled_shape(green);
    // Having a placeholder keeps this shape out of the count; otherwise green would be the whole
    // palette and the accents would not be reached.
    placeholder_fill["shape"]["placeholder"] = {{"type", "BODY"}};
    Json many = Json::array();
    // Seven colours with one use each: 0.6 * 255 is 153, or 99 in hex, and red runs from 00 to 60.
    // All tie, so bytewise order decides and #600099 falls off the end.
    for (const int red_part : {0, 16, 32, 48, 64, 80, 96})
        many.push_back(filled_shape(rgb_color(red_part / 255.0, 0, 0.6)));

    const Case cases[] = {
        {"grey and black never enter, yellow fails on white",
         {{"slides", Json::array({slide_page(
                         Json::array({filled_shape(rgb_color(0.5, 0.5, 0.5)), filled_shape(rgb_color(0, 0, 0)),
                                      filled_shape(red), filled_shape(yellow)}))})}},
         {"#ff0000"}},
        {"most used first, ties bytewise",
         {{"slides",
           Json::array({slide_page(Json::array({filled_shape(red), filled_shape(blue), filled_shape(green)}))})},
          {"masters", Json::array({slide_page(Json::array({filled_shape(green)}))})}},
         {"#008000", "#0000ff", "#ff0000"}},
        {"only failing fills: no accents",
         {{"slides", Json::array({slide_page(Json::array({filled_shape(yellow)}))})},
          {"masters", Json::array({accents_master})}},
         {}},
        {"no fills: the accents in order, those that stand out",
         {{"slides", Json::array({slide_page(Json::array({filled_shape(red, "NOT_RENDERED"), placeholder_fill}))})},
          {"masters", Json::array({accents_master})}},
         {"#0000ff", "#008000"}},
        {"measured against a dark background",
         {{"slides", Json::array({slide_page_with_background(
                         rgb_color(0, 0, 0), Json::array({filled_shape(yellow), filled_shape(blue)}))})}},
         {"#ffff00"}},
        {"at most six",
         {{"slides", Json::array({slide_page(many)})}},
         {"#000099", "#100099", "#200099", "#300099", "#400099", "#500099"}},
    };
    for (const auto& c : cases) EXPECT_EQ(gslides::brand::read(c.reply).chart_palette, c.palette) << c.name;
}

// Only the first master is read, and an element lacking a width or height, like half, is left out.
// The name is the title where there is one, else the objectId.
TEST(ReadBrand, frames_the_first_masters_elements) {
    const Json reply = Json::parse(R"({"masters": [
        {"pageElements": [
            {"objectId": "logo", "title": "Logo", "size": {"width": {"magnitude": 100}, "height": {"magnitude": 50}},
             "transform": {"scaleX": 0, "shearX": -1, "shearY": 1, "scaleY": 0}},
            {"objectId": "bar", "size": {"width": {"magnitude": 2, "unit": "PT"}, "height": {"magnitude": 1, "unit": "PT"}},
             "transform": {"translateX": 1, "translateY": 2, "unit": "PT"}},
            {"objectId": "half", "size": {"width": {"magnitude": 2}}}]},
        {"pageElements": [{"objectId": "second", "size": {"width": {"magnitude": 2}, "height": {"magnitude": 2}}}]}]})");
    const Brand brand = gslides::brand::read(reply);
    // The frame is the unturned box about the element's placed centre. The logo's transform maps
    // (x, y) to (-y, x), so its centre (50, 25) goes to (-25, 50), and a 100 by 50 box around that
    // starts at (-75, 25). The bar is given in points, 12700 EMU each, and its omitted scales
    // count as 1.
    const std::vector<gslides::brand::MasterElement> expected{{"Logo", {-75, 25, 100, 50}},
                                                              {"bar", {12700, 25400, 25400, 12700}}};
    EXPECT_EQ(brand.master_elements, expected);

    // The deck keeps what the house style reader gives.
    EXPECT_EQ(gslides::model::deck(reply).brand, brand);
}

// In to_json bold appears only when true, so a title whose one known attribute is bold false
// becomes an empty object, while a style with nothing known, as in the bare brand, has no key. The
// layer keeps the false, so an explicit "not bold" is not lost there.
TEST(BrandJson, shows_what_is_known) {
    Brand bare;
    bare.chart_palette = {"#ff0000"};
    EXPECT_EQ(core::to_compact_json(bare.to_json()), R"({"chart_palette":["#ff0000"],"dark_background":false})");
    EXPECT_EQ(core::to_compact_json(bare.chart_style()), "{}");

    Brand styled;
    styled.dark_background = true;
    styled.title = TextBrand{std::nullopt, std::nullopt, false};
    styled.body = TextBrand{"Roboto", "#1a73e8", true};
    EXPECT_EQ(core::to_compact_json(styled.to_json()),
              R"({"body":{"bold":true,"color":"#1a73e8","font":"Roboto"},"dark_background":true,"title":{}})");
    EXPECT_EQ(core::to_compact_json(styled.title.layer()), R"({"bold":false})");
    EXPECT_EQ(core::to_compact_json(styled.body.layer()), R"({"bold":true,"color":"#1a73e8","font":"Roboto"})");
    EXPECT_EQ(styled.body.describe(), "font Roboto, colour #1a73e8, bold");
    // Bold false is left out of the description just as in to_json, so the text names the colour
    // alone.
    EXPECT_EQ((TextBrand{std::nullopt, "#000000", false}).describe(), "colour #000000");
    EXPECT_EQ(TextBrand{}.describe(), "");
}

// A body that has only a bold flag does not block the title's font and colour. Bold itself is not
// carried into the chart style: the last case yields the palette and nothing else.
TEST(BrandJson, gives_charts_the_body_style_else_the_title_style) {
    const std::string parts[] = {"axisLabels", "dataLabels", "footnote", "legend", "subtitle", "title", "totals"};
    const auto colored = [&](const std::string& color) {
        Json out = Json::object();
        // The colour is repeated under each chart part, whereas the font family stands once at the
        // top level.
        for (const auto& part : parts) out[part] = {{"fontColor", color}};
        return out;
    };
    struct Case {
        const char* name;
        TextBrand title;
        TextBrand body;
        std::vector<std::string> palette;
        Json style;
    };
    Json both = colored("#111111");
    both["fontFamily"] = "Body Font";
    both["palette"] = {"#ff0000", "#0000ff"};
    Json title_only = colored("#222222");
    title_only["fontFamily"] = "Title Font";
    const Case cases[] = {
        {"body wins",
         TextBrand{"Title Font", "#222222", true},
         TextBrand{"Body Font", "#111111", std::nullopt},
         {"#ff0000", "#0000ff"},
         both},
        {"title fills in",
         TextBrand{"Title Font", "#222222", std::nullopt},
         TextBrand{std::nullopt, std::nullopt, false},
         {},
         title_only},
        {"bold only",
         TextBrand{},
         TextBrand{std::nullopt, std::nullopt, true},
         {"#ff0000"},
         Json{{"palette", {"#ff0000"}}}},
    };
    for (const auto& c : cases) {
        Brand brand;
        brand.title = c.title;
        brand.body = c.body;
        brand.chart_palette = c.palette;
        // Both sides are written with sorted keys, so the order in which keys were added cannot
        // fail the comparison.
        EXPECT_EQ(core::to_sorted_json(brand.chart_style()), core::to_sorted_json(c.style)) << c.name;
    }
}

// Apart from case the whole name has to match: SUBTITLE contains TITLE but takes the body style,
// and so does TITLE with a trailing space, since nothing is trimmed. An empty or missing type also
// falls to the body.
TEST(BrandForPlaceholder, gives_the_title_style_to_titles_in_any_case) {
    Brand brand;
    brand.title.font = "T";
    brand.body.font = "B";
    const std::pair<std::optional<std::string_view>, const char*> cases[] = {
        {"TITLE", "T"}, {"Title", "T"}, {"centered_title", "T"}, {"SUBTITLE", "B"},
        {"BODY", "B"},  {"", "B"},      {std::nullopt, "B"},     {"TITLE ", "B"},
    };
    for (const auto& [type, font] : cases) EXPECT_EQ(brand.for_placeholder(type).font, font) << type.value_or("none");
}

TEST(BrandColors, resolves_rgb_and_theme_colours) {
    const gslides::brand::ColorScheme colors{{"LIGHT1", "#fafafa"}, {"DARK2", "#101010"}, {"TEXT1", "#123456"}};
    // Components are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 80 in hex,
    // 0.998 gives 254.49 and so fe, 1.2 gives ff. A missing component, or one held as a string,
    // counts 0. Theme names may go through an alias, as BACKGROUND1 to LIGHT1 and TEXT2 to DARK2;
    // BACKGROUND2 finds nothing in this scheme and stays unresolved.
    const std::pair<Json, std::optional<std::string>> cases[] = {
        {rgb_color(0.5, 0.2, 1), "#8033ff"},
        {Json{{"rgbColor", Json::object()}}, "#000000"},
        {Json{{"rgbColor", {{"red", 1.2}, {"green", -0.5}, {"blue", "1"}}}}, "#ff0000"},
        {Json{{"rgbColor", {{"red", -0.001}, {"green", 0.998}, {"blue", 1}}}}, "#00feff"},
        {Json{{"themeColor", "BACKGROUND1"}}, "#fafafa"},
        {Json{{"themeColor", "TEXT2"}}, "#101010"},
        {Json{{"themeColor", "TEXT1"}}, "#123456"},  // the name itself comes before its alias
        {Json{{"themeColor", "BACKGROUND2"}}, std::nullopt},
        {Json{{"themeColor", 3}}, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const auto& [color, hex] : cases) EXPECT_EQ(gslides::brand::resolve(colors, color), hex) << color.dump();
}

// Published WCAG 2.0 contrast figures.
TEST(BrandColors, measures_contrast_as_wcag_does) {
    struct Case {
        const char* a;
        const char* b;
        double contrast;
        double within;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05), so the order of arguments does not matter
    // and equal colours give 1. Black and white give 1.05 / 0.05 = 21; red has luminance 0.2126,
    // giving 1.05 / 0.2626, about 3.998.
    const Case cases[] = {
        {"#ffffff", "#000000", 21.0, 1e-9},  {"#000000", "#ffffff", 21.0, 1e-9}, {"#ff0000", "#ffffff", 3.998, 5e-4},
        {"#ffff00", "#ffffff", 1.074, 5e-4}, {"#767676", "#ffffff", 4.54, 5e-3}, {"#abcdef", "#abcdef", 1.0, 1e-12},
    };
    for (const auto& c : cases) EXPECT_NEAR(gslides::brand::contrast(c.a, c.b), c.contrast, c.within) << c.a << c.b;

    // 10/255 lies below the 0.03928 knee and is scaled linearly.
    EXPECT_NEAR(gslides::brand::luminance("#0a0a0a"), 10 / 255.0 / 12.92, 1e-12);
    // 11/255 is about 0.0431, just past the knee, so the power curve applies.
    EXPECT_NEAR(gslides::brand::luminance("#0b0b0b"), std::pow((11 / 255.0 + 0.055) / 1.055, 2.4), 1e-12);
    // Pairs that are not hex, or missing, count 0.
    EXPECT_EQ(gslides::brand::luminance("#zz0000"), 0);
    EXPECT_NEAR(gslides::brand::luminance("#FFFFFF"), 1, 1e-12);
    EXPECT_EQ(gslides::brand::luminance("#"), 0);
}

}  // namespace
