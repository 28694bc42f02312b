// Any bytes as "slide-templates.json", read as the store reads them: either
// refused or read into records that write out and read back the same. Never
// a crash, a hang or an exception.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "slide_templates/records.h"

namespace {

[[noreturn]] void store_fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto store = slide_templates::parse_store(bytes);
    if (!store.ok()) return 0;
    const std::string text = slide_templates::store_text(*store);
    const auto again = slide_templates::parse_store(text);
    if (!again.ok()) store_fault("a written store does not read back");
    if (!(*again == *store)) store_fault("a written store reads back different");
    if (slide_templates::store_text(*again) != text) store_fault("a store is not written the same twice");
    return 0;
}
