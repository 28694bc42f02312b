// A deck's house style: the fonts, colours and weight its titles and body
// text use, its background, and a short palette for charts, read once per
// deck from the presentation reply. New text and new charts follow it.
// Colours are "#" and six lower-case hex digits.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "slide_ops/frames.h"

namespace gslides::brand {

struct TextBrand {
    std::optional<std::string> font;
    std::optional<std::string> color;
    std::optional<bool> bold;

    bool empty() const { return !font && !color && !bold; }
    // The last layer of a new text's style: {bold, color, font}, each when set.
    core::Json layer() const;
    // "font Roboto, colour #1a73e8, bold", each piece when set.
    std::string describe() const;

    bool operator==(const TextBrand&) const = default;
};

// An element of the first master, which new shapes should keep clear of.
struct MasterElement {
    std::string label;
    slide_ops::EmuFrame frame;
    bool operator==(const MasterElement&) const = default;
};

struct Brand {
    std::vector<std::string> chart_palette;  // at most 6, preferred first
    std::vector<MasterElement> master_elements;
    TextBrand title;
    TextBrand body;
    std::optional<std::string> background;
    bool dark_background = false;

    // `title` for "TITLE" and "CENTERED_TITLE" in any case, else `body`.
    const TextBrand& for_placeholder(std::optional<std::string_view> placeholder_type) const;
    // What the deck inspection shows.
    core::Json to_json() const;
    // The brand part of a chart's defaults; {} when no text style is known.
    core::Json chart_style() const;

    bool operator==(const Brand&) const = default;
};

// How many text runs carry each value.
template <typename T>
class Votes {
   public:
    void add(const T& value) { ++counts_[value]; }
    // The value with most votes, ties to the smaller one (bytewise for
    // text, false before true).
    std::optional<T> winner() const {
        const std::pair<const T, std::size_t>* best = nullptr;
        for (const auto& entry : counts_) {
            if (!best || entry.second > best->second) best = &entry;
        }
        if (!best) return std::nullopt;
        return best->first;
    }

   private:
    std::map<T, std::size_t> counts_;  // ordered, so the first of a tie is the smaller
};

// Theme colour names of the first master ("DARK1", "ACCENT1", ...) to colours.
using ColorScheme = std::map<std::string, std::string, std::less<>>;

Brand read(const core::Json& reply);

// A Slides colour object ({rgbColor} or {themeColor}) as a colour.
std::optional<std::string> resolve(const ColorScheme& scheme, const core::Json& color);
// An {red, green, blue} object of components from 0 to 1 as a colour.
std::string hex(const core::Json& rgb);
// Relative luminance, from 0 (black) to 1 (white).
double luminance(std::string_view color);
// From 1 (the same) to 21 (black on white).
double contrast(std::string_view a, std::string_view b);

}  // namespace gslides::brand
