/*
 * Derives the look of a presentation from one JSON reply: the font, colour and boldness of its
 * titles and body text, its background, its chart colours and the elements of its first master.
 * read() builds the colour scheme first, because the later steps resolve theme colours through it,
 * then finds the background, counts votes from text runs and picks chart colours that stand out
 * from that background. Colours travel as "#rrggbb" strings, made by hex() and split again by
 * components(). The methods of TextBrand and Brand turn the result into JSON or a short
 * description.
 */
#include "gslides/brand.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"
#include "gslides/model.h"
#include "gslides/model_json.h"

namespace gslides::brand {
namespace {

using core::Json;
using namespace model_json;

// On the 0 to 1 scale of luminance(). Greys up to #9f9f9f (about 0.347) count as dark, #a0a0a0
// (about 0.352) does not.
constexpr double kDarkLuminance = 0.35;
constexpr double kPaletteContrast = 3.0;
constexpr std::size_t kPaletteSize = 6;
// A fill whose colour is this close to grey says nothing about the brand.
constexpr double kLeastSaturation = 0.25;
constexpr std::string_view kWhite = "#ffffff";
constexpr std::array<std::string_view, 7> kChartTextParts{"axisLabels", "dataLabels", "footnote", "legend",
                                                          "subtitle",   "title",      "totals"};

// The page lists of a reply in the order the house style searches them.
constexpr std::array<std::string_view, 3> kPageLists{"slides", "layouts", "masters"};

// Votes of one role (title or body) in one tier.
struct RoleVotes {
    Votes<std::string> font;
    Votes<std::string> color;
    Votes<bool> bold;
};

enum class Role { title, body };
// Unscoped, because the values index the two-element arrays of AllVotes.
enum Tier { kSlides = 0, kDesign = 1 };

struct AllVotes {
    RoleVotes title[2];
    RoleVotes body[2];
    RoleVotes& of(Role role, Tier tier) { return role == Role::title ? title[tier] : body[tier]; }
};

// A pair that is cut short or holds a non-hex digit counts as 0, so a malformed colour darkens
// instead of failing. "#1a2b3c" at 1 gives 1 * 16 + 10 = 26.
int hex_pair(std::string_view color, std::size_t at) {
    if (color.size() < at + 2) return 0;
    const int high = core::hex_digit_value(color[at]);
    const int low = core::hex_digit_value(color[at + 1]);
    return high < 0 || low < 0 ? 0 : high * 16 + low;
}

std::array<double, 3> components(std::string_view color) {
    return {hex_pair(color, 1) / 255.0, hex_pair(color, 3) / 255.0, hex_pair(color, 5) / 255.0};
}

// Only the first master's scheme is read, so colours on pages of another master resolve through it
// too. A type listed twice keeps its last colour.
ColorScheme color_scheme(const Json& reply) {
    ColorScheme scheme;
    const auto masters = items(member(&reply, "masters"));
    if (masters.empty()) return scheme;
    for (const Json& entry : items(masters[0], {"pageProperties", "colorScheme", "colors"})) {
        const std::string* type = string_at(member(&entry, "type"));
        const Json* color = member(&entry, "color");
        if (type && color) scheme.insert_or_assign(*type, hex(*color));
    }
    return scheme;
}

// The colour of a fill that is drawn, when it resolves.
std::optional<std::string> solid_fill(const ColorScheme& scheme, const Json* fill) {
    if (!fill) return std::nullopt;
    const std::string* state = string_at(member(fill, "propertyState"));
    // A fill without a propertyState counts as drawn.
    if (state && *state == "NOT_RENDERED") return std::nullopt;
    const Json* color = at(fill, {"solidFill", "color"});
    return color ? resolve(scheme, *color) : std::nullopt;
}

// No vote is taken: the first page whose fill resolves decides, so one slide's own background
// outranks those of all layouts and masters.
std::optional<std::string> background_of(const Json& reply, const ColorScheme& scheme) {
    for (const std::string_view list : kPageLists) {
        for (const Json& page : items(member(&reply, list))) {
            if (auto color = solid_fill(scheme, at(page, {"pageProperties", "pageBackgroundFill"}))) return color;
        }
    }
    return std::nullopt;
}

// Every placeholder that is not a title counts as body, subtitles included. Text boxes count only
// on slides, and other shapes have no role.
std::optional<Role> role_of(const Json& page_element, bool on_slide) {
    if (const std::string* type = string_at(page_element, {"shape", "placeholder", "type"})) {
        return *type == "TITLE" || *type == "CENTERED_TITLE" ? Role::title : Role::body;
    }
    const std::string* shape_type = string_at(page_element, {"shape", "shapeType"});
    if (on_slide && shape_type && *shape_type == "TEXT_BOX") return Role::body;
    return std::nullopt;
}

// Each run with visible text casts one vote per property, whatever its length. A property the run
// does not name casts none, so a missing "bold" is not a vote for false.
void count_votes(const Json& page_element, const ColorScheme& scheme, RoleVotes& votes) {
    for (const Json& text_element : items(page_element, {"shape", "text", "textElements"})) {
        const std::string* content = string_at(text_element, {"textRun", "content"});
        const Json* style = at(text_element, {"textRun", "style"});
        if (!content || core::trim_unicode_whitespace(*content).empty() || !style) continue;
        if (const std::string* font = string_at(member(style, "fontFamily"))) votes.font.add(*font);
        if (const Json* color = at(style, {"foregroundColor", "opaqueColor"})) {
            if (auto resolved = resolve(scheme, *color)) votes.color.add(*resolved);
        }
        if (const Json* bold = member(style, "bold"); bold && bold->is_boolean()) votes.bold.add(bold->get<bool>());
    }
}

// Layouts and masters share the design tier, which keeps their votes apart from those of the
// slides.
AllVotes votes_of(const Json& reply, const ColorScheme& scheme) {
    AllVotes votes;
    for (const std::string_view list : kPageLists) {
        const bool slides = list == "slides";
        for (const Json& page : items(member(&reply, list))) {
            for (const Json& page_element : items(member(&page, "pageElements"))) {
                const auto role = role_of(page_element, slides);
                if (role) count_votes(page_element, scheme, votes.of(*role, slides ? kSlides : kDesign));
            }
        }
    }
    return votes;
}

// The test is whether a winner exists, not its value: a false for bold from the slides still beats
// a true from the design. Each property falls back by itself, so the font may come from slides and
// the colour from layouts.
template <typename T>
std::optional<T> tiered_winner(const Votes<T>& slides, const Votes<T>& design) {
    auto winner = slides.winner();
    return winner ? winner : design.winner();
}

TextBrand text_brand(const RoleVotes (&tiers)[2]) {
    return TextBrand{
        .font = tiered_winner(tiers[kSlides].font, tiers[kDesign].font),
        .color = tiered_winner(tiers[kSlides].color, tiers[kDesign].color),
        .bold = tiered_winner(tiers[kSlides].bold, tiers[kDesign].bold),
    };
}

bool is_saturated(std::string_view color) {
    const auto [red, green, blue] = components(color);
    const double most = std::max({red, green, blue});
    const double least = std::min({red, green, blue});
    return most > 0 && (most - least) / most >= kLeastSaturation;
}

std::vector<std::string> palette_candidates(const Json& reply, const ColorScheme& scheme) {
    std::map<std::string, std::size_t> counts;
    for (const std::string_view list : kPageLists) {
        for (const Json& page : items(member(&reply, list))) {
            for (const Json& page_element : items(member(&page, "pageElements"))) {
                if (at(page_element, {"shape", "placeholder"})) continue;
                auto color = solid_fill(scheme, at(page_element, {"shape", "shapeProperties", "shapeBackgroundFill"}));
                if (color && is_saturated(*color)) ++counts[*color];
            }
        }
    }
    // With #aa0000 and #00aa00 counted twice and #0000aa five times, the order becomes #0000aa,
    // #00aa00, #aa0000.
    std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
    // The map gives the colours in byte order; a stable sort by count keeps it within a count.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> candidates;
    for (auto& entry : ranked) candidates.push_back(std::move(entry.first));
    // The accents stand in only when no fill qualified, and they are not tested for saturation.
    if (candidates.empty()) {
        for (int accent = 1; accent <= 6; ++accent) {
            if (const auto found = scheme.find(fmt::format("ACCENT{}", accent)); found != scheme.end()) {
                candidates.push_back(found->second);
            }
        }
    }
    return candidates;
}

std::vector<std::string> chart_palette(const Json& reply, const ColorScheme& scheme,
                                       const std::optional<std::string>& background) {
    std::string reference(kWhite);
    if (background) {
        reference = *background;
    } else if (const auto light = scheme.find("LIGHT1"); light != scheme.end()) {
        reference = light->second;
    }
    std::vector<std::string> palette;
    for (std::string& candidate : palette_candidates(reply, scheme)) {
        // The limit counts accepted colours, so a rejected candidate takes no place.
        if (palette.size() == kPaletteSize) break;
        if (contrast(candidate, reference) >= kPaletteContrast) palette.push_back(std::move(candidate));
    }
    return palette;
}

std::vector<MasterElement> first_master_elements(const Json& reply) {
    std::vector<MasterElement> out;
    const auto masters = items(member(&reply, "masters"));
    if (masters.empty()) return out;
    for (const Json& page_element : items(member(&masters[0], "pageElements"))) {
        if (auto box = model::master_element_box(page_element)) out.push_back({std::move(box->first), box->second});
    }
    return out;
}

Json text_brand_json(const TextBrand& style) {
    Json out = Json::object();
    // Only a true bold is written here, whereas layer() also writes false.
    if (style.bold == true) out["bold"] = true;
    if (style.color) out["color"] = *style.color;
    if (style.font) out["font"] = *style.font;
    return out;
}

}  // namespace

Json TextBrand::layer() const {
    Json out = Json::object();
    if (bold) out["bold"] = *bold;
    if (color) out["color"] = *color;
    if (font) out["font"] = *font;
    return out;
}

std::string TextBrand::describe() const {
    std::vector<std::string> pieces;
    if (font) pieces.push_back(fmt::format("font {}", *font));
    if (color) pieces.push_back(fmt::format("colour {}", *color));
    if (bold == true) pieces.emplace_back("bold");
    return fmt::format("{}", fmt::join(pieces, ", "));
}

// An absent or unknown type gets the body style. The reference points into this Brand and must not
// outlive it.
const TextBrand& Brand::for_placeholder(std::optional<std::string_view> placeholder_type) const {
    const bool is_title = placeholder_type && (core::iequals_ascii(*placeholder_type, "title") ||
                                               core::iequals_ascii(*placeholder_type, "centered_title"));
    return is_title ? title : body;
}

Json Brand::to_json() const {
    Json out = Json::object();
    if (!body.empty()) out["body"] = text_brand_json(body);
    if (!chart_palette.empty()) out["chart_palette"] = chart_palette;
    out["dark_background"] = dark_background;
    if (!title.empty()) out["title"] = text_brand_json(title);
    return out;
}

Json Brand::chart_style() const {
    Json out = Json::object();
    // Without any text style the result is an empty object, even when a palette was found.
    if (title.empty() && body.empty()) return out;
    // Font and colour are chosen separately, so the body's font can go with the title's colour.
    const auto& font = body.font ? body.font : title.font;
    const auto& color = body.color ? body.color : title.color;
    if (color) {
        for (const std::string_view part : kChartTextParts) out[std::string(part)] = {{"fontColor", *color}};
    }
    if (font) out["fontFamily"] = *font;
    if (!chart_palette.empty()) out["palette"] = chart_palette;
    return out;
}

Brand read(const Json& reply) {
    Brand brand;
    const ColorScheme scheme = color_scheme(reply);
    brand.background = background_of(reply, scheme);
    // Without a known background this is false.
    brand.dark_background = brand.background && luminance(*brand.background) < kDarkLuminance;

    const AllVotes votes = votes_of(reply, scheme);
    brand.title = text_brand(votes.title);
    brand.body = text_brand(votes.body);
    // When neither role has a style, both stay empty and no colour is made up. When one has, both
    // roles get a missing colour filled in.
    if (brand.dark_background && !(brand.title.empty() && brand.body.empty())) {
        // Text on a dark background that names no colour is light.
        const auto light = scheme.find("LIGHT1");
        const std::string fallback = light != scheme.end() ? light->second : std::string(kWhite);
        if (!brand.title.color) brand.title.color = fallback;
        if (!brand.body.color) brand.body.color = fallback;
    }

    brand.master_elements = first_master_elements(reply);
    // Must follow the background search, whose result is the contrast reference.
    brand.chart_palette = chart_palette(reply, scheme, brand.background);
    return brand;
}

// An explicit rgbColor wins over a theme name. The name is looked up as it stands before its
// alias, so TEXT1 falls back to DARK1 only when the scheme has no TEXT1.
std::optional<std::string> resolve(const ColorScheme& scheme, const Json& color) {
    if (const Json* rgb = member(&color, "rgbColor")) return hex(*rgb);
    const std::string* theme = string_at(member(&color, "themeColor"));
    if (!theme) return std::nullopt;
    if (const auto found = scheme.find(*theme); found != scheme.end()) return found->second;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAliases{{
        {"BACKGROUND1", "LIGHT1"},
        {"BACKGROUND2", "LIGHT2"},
        {"TEXT1", "DARK1"},
        {"TEXT2", "DARK2"},
    }};
    for (const auto& [alias, name] : kAliases) {
        if (*theme != alias) continue;
        if (const auto found = scheme.find(name); found != scheme.end()) return found->second;
    }
    return std::nullopt;
}

// A missing channel counts as 0: red 1 and green 0.5 give "#ff8000", as 127.5 rounds to 128.
std::string hex(const Json& rgb) {
    std::string out = "#";
    for (const std::string_view key : {"red", "green", "blue"}) {
        const double value = std::round(number(member(&rgb, key)).value_or(0) * 255);
        // NaN would pass through the clamp, and converting it or an out-of-range value to int is
        // undefined, so both are handled before the cast.
        out += fmt::format("{:02x}", std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, 0.0, 255.0)));
    }
    return out;
}

// The relative luminance of WCAG: 0 for black, 1 for white, about 0.216 for #808080.
double luminance(std::string_view color) {
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto [red, green, blue] = components(color);
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// The order of the arguments does not matter. The result runs from 1 for equal colours to 1.05 /
// 0.05 = 21 for black and white, and the added 0.05 keeps black from dividing by zero.
double contrast(std::string_view a, std::string_view b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

}  // namespace gslides::brand
