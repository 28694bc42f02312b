// The family reader on any bytes a user's document may hold: the first byte
// chooses the reader (.docx, .odt, .rtf or a .doc, which has none), the rest
// is the file. It must end, never read outside the bytes, and give a list as
// the document editor expects one: at most 24 clean UTF-8 names, none twice,
// no theme slot. Squashing and the marker reader get the raw bytes too.
#include "core/text.h"
#include "document_fonts/families.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_list(const document_fonts::FamilyList& families, bool from_document) {
    if (from_document && families.size() > document_fonts::kMaxFamilies) fault("too many names", "");
    for (std::size_t i = 0; i < families.size(); ++i) {
        const std::string& name = families[i];
        if (name.empty()) fault("an empty name", "");
        if (!core::is_valid_utf8(name)) fault("a name that is not UTF-8", name);
        if (core::trim_unicode_whitespace(name).size() != name.size()) fault("a name with white space around it", name);
        if (from_document && name.front() == '+') fault("a theme slot", name);
        for (std::size_t j = 0; j < i; ++j) {
            if (core::iequals_ascii(families[j], name)) fault("a name twice", name);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kNames[] = {"fuzz.docx", "fuzz.odt", "fuzz.rtf", "fuzz.doc"};
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    check_list(document_fonts::document_families(kNames[data[0] % 4], bytes), true);

    document_fonts::FamilyList values;
    document_fonts::attribute_values(core::to_utf8_lossy(bytes), "w:name=\"", values);
    check_list(values, false);

    const std::string squashed = document_fonts::squash(bytes);
    if (!core::is_valid_utf8(squashed)) fault("a squashed name that is not UTF-8", squashed);
    return 0;
}
