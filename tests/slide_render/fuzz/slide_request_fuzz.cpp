// The picture-request reader on any address a page may send. It must end,
// never read outside the text, and whatever it accepts must be a request of
// the form it promises: a hexadecimal revision taken from the path, and an
// index that reads back to the same request when written out again.
#include "slide_render/slide_render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto parts = slide_render::split_url(url);
    if (parts.path.size() > url.size()) fault("a path longer than the address", url);
    if (parts.query && parts.query->size() >= url.size()) fault("a query as long as the address", url);

    const auto request = slide_render::parse_request(parts.path, parts.query);
    if (!request) return 0;
    if (request->revision.empty()) fault("an empty revision", url);
    if (request->revision.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        fault("a revision that is not hexadecimal", request->revision);
    }
    if (parts.path.find(request->revision) == std::string_view::npos) fault("a revision not from the path", url);

    const std::string again = "/" + request->revision + "/" + std::to_string(request->index) + ".png";
    const auto reread = slide_render::parse_request(again, parts.query);
    if (!reread || !(*reread == *request)) fault("a request that does not read back", url);
    if (!parts.query && request->width != slide_render::kDefaultWidth) fault("a width without a query", url);
    return 0;
}
