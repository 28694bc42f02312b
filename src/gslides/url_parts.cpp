/*
 * Splits an absolute URL into its parts through libcurl's URL interface. parse_url fills a handle
 * from the text and url_part then reads one part at a time, with any failed read counting as a
 * missing part.
 */
#include "gslides/url_parts.h"

#include "core/text.h"
#include "http_client/curl_library.h"

#include <memory>

namespace gslides::client {
namespace {

using http_client::CurlLibrary;

// The part, or nothing when the URL lacks it.
std::optional<std::string> url_part(const CurlLibrary& curl, CURLU* handle, CURLUPart part) {
    char* raw = nullptr;
    if (curl.url_get(handle, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    // libcurl allocated the text, so the deleter returns it through the same library.
    const std::unique_ptr<char, http_client::CurlTextDeleter> owned(raw, {&curl});
    return std::string(raw);
}

}  // namespace

core::Result<UrlParts> parse_url(std::string_view text) {
    const CurlLibrary& curl = *TRY(http_client::curl_library());
    std::unique_ptr<CURLU, http_client::CurlUrlDeleter> handle(curl.url(), {&curl});
    if (!handle) return core::fail("out of memory");
    // A string_view need not end in a null character, which the C interface requires.
    const std::string owned(text);
    // No flags: a text without a scheme is refused, not guessed at.
    const CURLUcode parsed = curl.url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0);
    if (parsed != CURLUE_OK) return core::fail("{}", curl.url_strerror(parsed));
    UrlParts parts;
    parts.scheme = core::ascii_lower(url_part(curl, handle.get(), CURLUPART_SCHEME).value_or(""));
    parts.host = core::ascii_lower(url_part(curl, handle.get(), CURLUPART_HOST).value_or(""));
    parts.port = url_part(curl, handle.get(), CURLUPART_PORT).value_or("");
    parts.path = url_part(curl, handle.get(), CURLUPART_PATH).value_or("");
    const auto query = url_part(curl, handle.get(), CURLUPART_QUERY);
    // Kept apart from the text, because value_or turns a missing query into an empty one.
    parts.has_query = query.has_value();
    parts.query = query.value_or("");
    parts.has_user = url_part(curl, handle.get(), CURLUPART_USER).has_value();
    parts.has_fragment = url_part(curl, handle.get(), CURLUPART_FRAGMENT).has_value();
    return parts;
}

}  // namespace gslides::client
