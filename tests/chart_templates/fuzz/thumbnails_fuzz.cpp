// Thumbnails from any bytes: what clean_thumbnail keeps is an SVG text of
// the allowed size that it keeps again unchanged. Never a crash or a hang.
#include "chart_templates/sanitize.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string kept = chart_templates::clean_thumbnail(bytes);
    if (kept.empty()) return 0;
    const bool shaped = kept.starts_with("<svg") && kept.size() <= 200'000;
    if (!shaped || chart_templates::clean_thumbnail(kept) != kept) {
        std::fprintf(stderr, "a kept thumbnail is not one\n");
        std::abort();
    }
    return 0;
}
