// The preview's sanitiser on any bytes: whatever it writes is valid UTF-8
// and opens none of the elements it always drops; never a crash or a hang.
// (Text that reads like markup comes out escaped, so a raw "<script" can
// only be an element.)
#include "core/text.h"
#include "gdocs_head/preview.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string html = gdocs_head::sanitize_html(bytes);
    if (!core::is_valid_utf8(html)) {
        std::fprintf(stderr, "sanitised output is not UTF-8\n");
        std::abort();
    }
    const std::string lower = core::ascii_lower(html);
    for (const std::string_view dropped : {"<script", "<iframe", "<frame", "<object", "<embed", "<base", "<meta",
                                           "<link", "<form", "<input", "<svg", "<math", "<template", "<!--"}) {
        if (lower.find(dropped) != std::string::npos) {
            std::fprintf(stderr, "sanitised output opens %.*s:\n%s\n", static_cast<int>(dropped.size()),
                         dropped.data(), html.c_str());
            std::abort();
        }
    }
    return 0;
}
