// The slide count of any bytes a file named .pptx may hold: it walks a ZIP
// directory it does not trust, so it must stay inside the bytes, end, and
// never count more slides than the directory has room for headers.
#include "pptx_preview/file_facts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto slides = pptx_preview::count_slides(bytes);
    // Each counted slide is a central header of at least 46 bytes plus its name.
    if (slides && *slides > size / 46) {
        std::fprintf(stderr, "counted %u slides in %zu bytes\n", *slides, size);
        std::abort();
    }
    return 0;
}
