// The theme readers on any bytes a template may hold: the first byte chooses
// whether the rest is a whole .pptx (0) or a theme part's text (1). They
// must end, never read outside the bytes, and give only what the templates
// screen can show: at most twelve colours (six accents) of the form
// "#RRGGBB" in upper case, and a typeface that passes its own cleaning.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "slide_templates/theme.h"

namespace {

[[noreturn]] void theme_fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_colours(const std::vector<std::string>& colours, std::size_t most) {
    if (colours.size() > most) theme_fault("too many colours", "");
    for (const std::string& colour : colours) {
        if (colour.size() != 7 || colour[0] != '#') theme_fault("not a colour", colour);
        for (char c : std::string_view(colour).substr(1)) {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) theme_fault("not upper-case hex", colour);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 1) {
        check_colours(slide_templates::named_colors(bytes, slide_templates::kThemeColorNames), 12);
        return 0;
    }
    check_colours(slide_templates::theme_scheme(bytes), 12);
    check_colours(slide_templates::theme_accents(bytes), 6);
    if (auto font = slide_templates::theme_font(bytes)) {
        if (slide_templates::clean_typeface(*font) != font) theme_fault("an unclean typeface", *font);
    }
    return 0;
}
