// Moving a shared PowerPoint template's file between the Hub and the
// service: checksums, the upload through a signed address the service hands
// out, the download checked against the listed SHA-256, and the texts people
// read when an upload fails.
//
// Service calls go through sharing::api_as (bearer token, the Hub's headers,
// errors that begin with the three-digit status). The signed addresses are
// reached on a client of their own: 900 s per request, no bearer token, no
// service headers, only the headers handed out with the upload address.
//
//     auto file = co_await upload_bytes(app, id, name, std::nullopt, bytes, version, false);
//     auto bytes = co_await download(app, remote);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"
#include "slide_templates/records.h"

namespace sharing {
class Sharing;
}

namespace pptx_template_sync {

using slide_templates::SharedFile;

// One PowerPoint template as the service lists it (no unsynced copy).
struct RemotePptx {
    std::string id;
    std::string name;
    SharedFile file;
    bool operator==(const RemotePptx&) const = default;
};

// The largest template file sent: 100 MiB exactly is accepted.
inline constexpr std::uint64_t kMaxFileBytes = 104'857'600;
inline constexpr std::chrono::seconds kTransferTimeout{900};
inline constexpr std::chrono::seconds kCheckPause{1};
inline constexpr std::chrono::seconds kCheckLimit{180};

inline constexpr std::string_view kIdTakenText = "id has already been taken";
inline constexpr std::string_view kNoFileIdText = "The server sent no file id.";
inline constexpr std::string_view kNoUploadLinkText = "The server sent no upload link.";
inline constexpr std::string_view kUploadFailedText = "Upload failed: {}";
inline constexpr std::string_view kUploadStatusText = "Upload failed with HTTP {}.";
inline constexpr std::string_view kUnusableFileText = "The server could not use this file.";
inline constexpr std::string_view kChangedElsewhereText = "changed by someone else";
inline constexpr std::string_view kStillCheckingText =
    "The server is still checking the file. It will show up after the next sync.";
inline constexpr std::string_view kNoDownloadLinkText = "The server sent no download link.";
inline constexpr std::string_view kDownloadFailedText = "Download failed: {}";
inline constexpr std::string_view kDownloadStatusText = "Download failed with HTTP {}.";
inline constexpr std::string_view kChecksumMismatchText = "The downloaded file does not match its checksum.";
inline constexpr std::string_view kColleagueFirstText =
    "A colleague uploaded a newer version of this template first. Hub gets it on the next sync; replace the file "
    "again after that.";
inline constexpr std::string_view kOwnersOnlyText =
    "Only the project owner and administrators can add or replace its templates.";
inline constexpr std::string_view kTooLargeText =
    "A template can be at most 100 MB.{} Compress its pictures in PowerPoint (File, Compress Pictures) and try again.";
inline constexpr std::string_view kThisOneText = " This one is {} MB.";
inline constexpr std::string_view kNoChecksumSentText =
    "Plotwright refused the upload because Hub did not send the file's checksum. Update Hub and try again.";

// ---------------------------------------------------------------- checksums

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
// The 16-byte MD5 digest in standard Base64 with padding (24 characters).
std::string content_md5(std::string_view bytes);
// {"sha256", "size", "content_md5", "base_version"?}: the base version only
// when given and not 0.
core::Json start_body(std::string_view bytes, std::optional<std::uint64_t> base_version);

// ---------------------------------------------------------------- time

// The clock of the completion polling. Tests put virtual time here; an empty
// member is the steady clock or runtime::sleep.
struct Clock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<runtime::Task<void>(std::chrono::milliseconds)> sleep;
};
void set_clock(Clock clock);

// ---------------------------------------------------------------- transfers

// Creates the template in the project when one is given, starts the upload,
// sends the bytes to the signed address, and completes it (polling while the
// service checks the file). On "ready" the stored file is replaced with the
// bytes (write_atomic). Answers the service's file object.
runtime::Task<core::Result<core::Json>> upload_bytes(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                     std::string name, std::optional<std::string> project_id,
                                                     std::shared_ptr<const std::string> bytes,
                                                     std::optional<std::uint64_t> base_version, bool via_agent);

// The service's file, checked against the listed SHA-256. Writes nothing.
runtime::Task<core::Result<std::string>> download(std::shared_ptr<sharing::Sharing> app, RemotePptx remote);

// ---------------------------------------------------------------- texts for people

std::string upload_error(std::string error);
// The 100 MB sentence; with a size, " This one is {} MB." (MiB, rounded up).
std::string too_large(std::optional<std::uint64_t> size);

}  // namespace pptx_template_sync
