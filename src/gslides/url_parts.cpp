#include "gslides/url_parts.h"

#include <curl/curl.h>

#include <memory>

#include "core/text.h"

namespace gslides::client {
namespace {

struct UrlHandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

// The part, or nothing when the URL lacks it.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlTextFree> owned(raw);
    return std::string(raw);
}

}  // namespace

core::Result<UrlParts> parse_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlHandleFree> handle(curl_url());
    if (!handle) return core::fail("out of memory");
    const std::string owned(text);
    // No flags: a text without a scheme is refused, not guessed at.
    const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0);
    if (parsed != CURLUE_OK) return core::fail("{}", curl_url_strerror(parsed));
    UrlParts parts;
    parts.scheme = core::ascii_lower(url_part(handle.get(), CURLUPART_SCHEME).value_or(""));
    parts.host = core::ascii_lower(url_part(handle.get(), CURLUPART_HOST).value_or(""));
    parts.port = url_part(handle.get(), CURLUPART_PORT).value_or("");
    parts.path = url_part(handle.get(), CURLUPART_PATH).value_or("");
    const auto query = url_part(handle.get(), CURLUPART_QUERY);
    parts.has_query = query.has_value();
    parts.query = query.value_or("");
    parts.has_user = url_part(handle.get(), CURLUPART_USER).has_value();
    parts.has_fragment = url_part(handle.get(), CURLUPART_FRAGMENT).has_value();
    return parts;
}

}  // namespace gslides::client
