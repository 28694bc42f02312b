/*
 * Moves picture bytes in two directions. Going out, upload_png asks the backend for an upload
 * address, derives the PUT's headers from that address with upload_headers, stores the PNG and
 * returns an Upload, whose filename and deletion token delete_upload later needs. Coming in,
 * fetch_bytes lets is_google_content_url judge the address before get_picture sends anything, and
 * brings in the file's token only when the plain request is turned down.
 */
#include "gslides/pictures.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/json.h"
#include "core/text.h"
#include "gslides/url_parts.h"
#include "runtime/runtime.h"

namespace gslides::client {
namespace {

// Matched exactly, case included, against names already percent-decoded. The order here has no
// effect on the order of the headers.
constexpr std::array<std::string_view, 4> kCopiedQueryMembers = {"x-amz-acl", "x-amz-meta-user-id",
                                                                 "x-amz-meta-session-id", "x-amz-meta-created-at"};
// Counted in characters of the decoded text, not bytes, so an excerpt never ends inside a UTF-8
// sequence.
constexpr std::size_t kUploadBodyExcerpt = 300;

// The address without its query: content addresses carry signatures there.
std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

// Refuses line breaks above all, since one inside a value would end the header and start another.
// Tab and bytes from 0x80 up pass, as does an empty value. Without the unsigned cast, a UTF-8 byte
// could be negative and count as below 0x20.
bool fits_a_header(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

// The first `count` characters of the body read as text.
std::string first_characters(std::string_view body, std::size_t count) {
    const std::string text = core::to_utf8_lossy(body);
    return std::string(core::first_characters(text, count));
}

// Both parameters are references held across the await, so the caller must keep them alive until
// the task is done; fetch_bytes passes named locals for that reason.
runtime::Task<core::Result<http_client::Response>> get_picture(const std::string& url,
                                                               const std::optional<std::string>& token) {
    http_client::Request request;
    request.url = url;
    // Only the first address was checked against Google's domains. A followed redirect could lead
    // elsewhere, and take the token along.
    request.follow_redirects = false;
    request.max_response_bytes = kMaxPictureBytes;
    if (token) request.header("Authorization", "Bearer " + *token);
    auto response = co_await send_request(std::move(request));
    co_return response;
}

}  // namespace

core::Result<http_client::Headers> upload_headers(const GoogleEndpoints& endpoints, std::string_view upload_url) {
    const UrlParts parts = TRY(parse_url(upload_url));
    http_client::Headers headers{{"Content-Type", "image/png"}};
    // A substring match, so a host with a bucket name in front of the storage host counts too.
    // Such an address gets Content-Type alone.
    if (parts.host.find(core::ascii_lower(endpoints.storage_host)) != std::string::npos) return headers;
    headers.push_back({"Cache-Control", "max-age=7200"});
    if (!parts.has_query) return headers;
    // Pairs are split before decoding, so a "%26" inside a value does not cut it. With
    // "x-amz-acl=private&sig=abc" the first round adds the header x-amz-acl: private and leaves
    // "sig=abc"; the second finds no "&", takes the whole rest, copies nothing and stops.
    for (std::string_view rest = parts.query;;) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        const std::string name = core::percent_decode(pair.substr(0, eq));
        // A member without "=" has an empty value. The case needs its own branch because npos + 1
        // wraps to 0, and substr would return the name as the value.
        const std::string value =
            eq == std::string_view::npos ? std::string() : core::percent_decode(pair.substr(eq + 1));
        if (std::find(kCopiedQueryMembers.begin(), kCopiedQueryMembers.end(), name) != kCopiedQueryMembers.end()) {
            if (!fits_a_header(value)) return core::fail(fmt::runtime(kBadHeaderValueText), name);
            headers.push_back({name, value});
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return headers;
}

runtime::Task<GResult<Upload>> upload_png(Google google, std::string png) {
    Access& access = google.access;
    auto build = [&access] { return backend(access, "POST", kPresignedUrlPath); };
    auto built = co_await runtime::run_blocking(build);
    if (!built.ok()) co_return built.take_error();
    http_client::Request ask = std::move(built).value();
    ask.header("Content-Type", "application/json");
    ask.body = R"({"use_signed_download_url":true})";
    auto asked = co_await send_request(std::move(ask));
    if (!asked.ok()) co_return network(asked.error());
    const core::Json reply = json_body(asked->body);
    // Checked ahead of the general refusal, which would otherwise report a missing sign-in as a
    // bucket error.
    if (asked->status == 401) co_return GError(NotSignedIn{});
    if (!asked->ok()) {
        co_return GError(Api{static_cast<std::uint16_t>(asked->status),
                             std::string(kBucketRefusedText) + core::to_compact_json(reply)});
    }
    const std::string upload_url = text_member(reply, "uploadUrl");
    // The backend answered with success but left out what is needed, so 502 is set here and is not
    // a status received.
    if (upload_url.empty()) co_return GError(Api{502, std::string(kNoUploadUrlText)});
    std::string google_url = text_member(reply, "downloadUrl");
    if (google_url.empty()) google_url = text_member(reply, "publicUrl");
    if (google_url.empty()) co_return GError(Api{502, std::string(kNoDownloadUrlText)});

    // Worked out before the PUT, so an address that cannot be parsed or holds an unfit value fails
    // with nothing stored.
    auto headers = upload_headers(access.endpoints(), upload_url);
    if (!headers.ok()) co_return network(headers.error());
    http_client::Request put;
    put.method = "PUT";
    put.url = upload_url;
    put.headers = std::move(headers).value();
    put.body = std::move(png);
    auto stored = co_await send_request(std::move(put));
    if (!stored.ok()) co_return network(stored.error());
    if (!stored->ok()) {
        co_return GError(Api{static_cast<std::uint16_t>(stored->status),
                             std::string(kUploadFailedText) + first_characters(stored->body, kUploadBodyExcerpt)});
    }
    // filename and deletionToken may be missing without failing the upload; the picture is then
    // usable, but delete_upload will do nothing for it.
    co_return Upload{std::move(google_url), text_member(reply, "filename"), text_member(reply, "deletionToken")};
}

runtime::Task<void> delete_upload(Google google, Upload upload) {
    // The backend is asked with both values, so an Upload lacking either returns before any
    // request is built.
    if (upload.filename.empty() || upload.deletion_token.empty()) co_return;
    Access& access = google.access;
    auto build = [&access] { return backend(access, "DELETE", kDeleteFilePath); };
    auto built = co_await runtime::run_blocking(build);
    if (!built.ok()) co_return;
    http_client::Request request = std::move(built).value();
    request.header("Content-Type", "application/json");
    core::Json body = core::Json::object();
    body["deletion_token"] = upload.deletion_token;
    body["filename"] = upload.filename;
    request.body = core::to_compact_json(body);
    auto ignored = co_await send_request(std::move(request));
    static_cast<void>(ignored);
}

runtime::Task<GResult<std::string>> fetch_bytes(Google google, std::string file_id, std::string url) {
    // Error texts show this form, which keeps the signature in the query out of messages.
    const std::string shown = without_query(url);
    if (!is_google_content_url(google.access.endpoints(), url)) {
        co_return GError(Api{400, std::string(kForeignPictureHostText) + shown});
    }
    const std::optional<std::string> no_token;
    auto fetched = co_await get_picture(url, no_token);
    // Only these two statuses suggest that a token would help; a 404 or a transport error goes
    // straight to the checks below.
    if (fetched.ok() && (fetched->status == 401 || fetched->status == 403)) {
        auto asking = access_token(google, file_id);
        auto token = co_await std::move(asking);
        if (!token.ok()) co_return token.take_error();
        const std::optional<std::string> bearer = std::move(token).value();
        auto again = co_await get_picture(url, bearer);
        // The second answer replaces the first, so the checks below judge it alone. Another 401
        // becomes an Api error, not a third try.
        fetched = std::move(again);
    }
    if (!fetched.ok()) {
        // Told apart from other transport errors so the message can name the limit: 67108864 /
        // 1048576 gives 64 MiB.
        if (http_client::is_size_limit_error(fetched.error())) {
            co_return GError(
                Api{502, fmt::format(fmt::runtime(kPictureTooLargeText), shown, kMaxPictureBytes / (1024 * 1024))});
        }
        co_return network(fetched.error());
    }
    if (!fetched->ok())
        co_return GError(Api{static_cast<std::uint16_t>(fetched->status), std::string(kFetchFailedText) + shown});
    co_return std::move(fetched->body);
}

// An address that does not parse counts as foreign, and the scheme must match exactly.
bool is_google_content_url(const GoogleEndpoints& endpoints, std::string_view url) {
    const auto parts = parse_url(url);
    if (!parts.ok() || parts->scheme != endpoints.content_scheme) return false;
    for (const std::string& domain : endpoints.content_domains) {
        const std::string lower = core::ascii_lower(domain);
        if (parts->host == lower) return true;
        // The dot keeps lookalikes out. For the domain "example.com", "a.example.com" has 13 - 11
        // - 1 = 1, where the dot is, and passes; "badexample.com" has a "d" at index 2 and fails.
        // The size test comes first so that the subtraction cannot wrap below zero.
        if (parts->host.size() > lower.size() && parts->host.ends_with(lower) &&
            parts->host[parts->host.size() - lower.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace gslides::client
