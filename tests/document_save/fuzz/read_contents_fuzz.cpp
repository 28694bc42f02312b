// read_contents on any bytes: it refuses with a message or reads the entry
// names and at most 256 MiB of UTF-8 document text; never a crash or a hang.
#include "core/text.h"
#include "document_save/document_save.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto contents = document_save::read_contents(bytes);
    if (!contents.ok()) {
        if (contents.error().empty()) std::abort();
        return 0;
    }
    if (contents->document.size() > document_save::kMaxDocumentBytes || !core::is_valid_utf8(contents->document)) {
        std::fprintf(stderr, "document text of %zu bytes, or not UTF-8\n", contents->document.size());
        std::abort();
    }
    static_cast<void>(document_save::join(document_save::kinds_in(*contents)));
    return 0;
}
