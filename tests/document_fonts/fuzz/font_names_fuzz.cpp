// FreeType's reading of the naming table on any bytes a font folder may
// hold: a font, a collection with faces anywhere, or garbage. It must end,
// stay inside the bytes and give UTF-8 names (or none); a name record's
// bytes decode to UTF-8 on every platform.
#include "core/text.h"
#include "document_fonts/font_names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const document_fonts::FontNameReader reader;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto names = reader.family_names(bytes)) {
        for (const std::string& name : *names) {
            if (!core::is_valid_utf8(name)) {
                std::fprintf(stderr, "a family name that is not UTF-8: %s\n", name.c_str());
                std::abort();
            }
        }
    }
    if (size >= 1) {
        const std::string decoded = document_fonts::decode_name_record(data[0] % 5, bytes.substr(1));
        if (!core::is_valid_utf8(decoded)) std::abort();
    }
    return 0;
}
