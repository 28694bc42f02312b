// A document reply from any bytes, read as the Docs head reads it: parsed
// into paragraphs and pictures and described picture by picture; never a
// crash, a hang or an exception.
#include "core/json.h"
#include "gdocs_head/head.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto reply = core::read_json(bytes);
    if (!reply.ok()) return 0;
    const gdocs_head::Doc doc = gdocs_head::parse("fuzz-document", *reply);
    for (const auto& paragraph : doc.paragraphs) {
        if (!paragraph.text.empty() && paragraph.text.back() == '\n') {
            std::fprintf(stderr, "a paragraph kept its trailing line feed\n");
            std::abort();
        }
    }
    const gdocs_head::ChartDataMap no_charts;
    for (const auto& image : doc.images) static_cast<void>(gdocs_head::image_json(doc, image, no_charts));
    return 0;
}
