// Pictures in and out: chart PNGs put into the vendor's bucket for Google to
// fetch during a write, and the bytes of pictures and thumbnails that Google
// serves, fetched only from Google's own hosts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gslides/client.h"
#include "http_client/http_client.h"
#include "runtime/forward.h"

namespace gslides::client {

inline constexpr std::string_view kPresignedUrlPath = "/api/bucket/presigned-url";
inline constexpr std::string_view kDeleteFilePath = "/api/bucket/delete-file";
// The largest picture fetch_bytes takes; a longer answer is refused.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{64} * 1024 * 1024;

inline constexpr std::string_view kBucketRefusedText = "the bucket refused an upload URL: ";
inline constexpr std::string_view kNoUploadUrlText = "the bucket sent no upload URL";
inline constexpr std::string_view kNoDownloadUrlText = "the bucket sent no download URL";
inline constexpr std::string_view kUploadFailedText = "the bucket upload failed: ";
inline constexpr std::string_view kForeignPictureHostText = "refusing to fetch image bytes from a non-Google host: ";
inline constexpr std::string_view kFetchFailedText = "fetching image bytes from ";
inline constexpr std::string_view kPictureTooLargeText = "the picture at {} is larger than {} MiB";
inline constexpr std::string_view kBadHeaderValueText = "the upload URL's {} value is not fit for a header";

struct Upload {
    std::string url;  // the address to give Google
    std::string filename;
    std::string deletion_token;
    bool operator==(const Upload&) const = default;
};

// The headers of the PUT to an upload address: Content-Type always; off the
// cloud-storage host also Cache-Control and the x-amz-acl and
// x-amz-meta-{user-id,session-id,created-at} query members, percent-decoded
// ("+" kept), in the query's order. Fails with the URL parser's text, or for
// a value holding a control character.
core::Result<http_client::Headers> upload_headers(const GoogleEndpoints& endpoints, std::string_view upload_url);

runtime::Task<GResult<Upload>> upload_png(Google google, std::string png);
// Every outcome is ignored; an object that could not be deleted stays.
runtime::Task<void> delete_upload(Google google, Upload upload);
// GET without a token; once more with the file's token after 401 or 403. No
// redirect is followed (a 3xx is Api), and at most 64 MiB are taken.
runtime::Task<GResult<std::string>> fetch_bytes(Google google, std::string file_id, std::string url);
// An address on one of the endpoints' content domains (or a subdomain), with
// their scheme.
bool is_google_content_url(const GoogleEndpoints& endpoints, std::string_view url);

}  // namespace gslides::client
