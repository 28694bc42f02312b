// What the service sends, from any bytes, read as the Hub reads it: a reply
// body becomes text, JSON and, for a failed status, an error text; the same
// bytes as "sharing.json" are read strictly and, when they read, written and
// read back to the same cache. Never a crash, a hang or an exception.
#include "core/json.h"
#include "core/text.h"
#include "sharing/api.h"
#include "sharing/cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string text = sharing::reply_text(bytes);
    if (!core::is_valid_utf8(text)) fault("the reply's text is not UTF-8");
    const core::Json value = sharing::reply_value(text);
    const std::string error = sharing::status_error(502, value, text);
    if (error.rfind("502 ", 0) != 0) fault("the error text does not begin with its status");
    if (!core::is_valid_utf8(error)) fault("the error text is not UTF-8");
    static_cast<void>(sharing::friendly(error));

    const auto cache = sharing::parse_cache(bytes);
    if (cache.ok()) {
        const auto again = sharing::parse_cache(sharing::cache_text(*cache));
        if (!again.ok()) fault("a written cache does not read back");
        if (!(*again == *cache)) fault("a written cache reads back different");
    }
    return 0;
}
