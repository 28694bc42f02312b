// The two commands whose input is a raw byte body with headers rather than a
// JSON argument object: the editors' save of an opened file and the upload of
// a project attachment.
#pragma once

#include "core/result.h"
#include "platform/shell.h"

#include <optional>
#include <string>
#include <string_view>

namespace commands {

inline constexpr std::string_view kPreviewRefHeader = "x-preview-ref";
inline constexpr std::string_view kCopyPathHeader = "x-copy-path";
inline constexpr std::string_view kPptxFilePrefix = "pptx-file:";
inline constexpr std::string_view kExpectedPresentationBytes = "expected the presentation bytes as the request body";
inline constexpr std::string_view kMissingPreviewRef = "missing x-preview-ref";

// A save from one of the editors: the file's new bytes and which opened file
// they belong to.
struct PresentationUpload {
    std::string bytes;
    // The preview id of the opened file, "pptx-file:" already removed.
    std::string preview_id;
    // Write here instead of over the opened file.
    std::optional<std::string> copy_path;
};

// Reads the save's body and headers: the body must be bytes, x-preview-ref
// must be present, and both headers are percent-decoded. A header with a
// byte outside visible ASCII and tab, or one that decodes to nothing, counts
// as missing. Consumes the body.
core::Result<PresentationUpload> read_presentation_upload(std::optional<platform::RawBody> raw);

// A header's value; names are compared without regard to ASCII case, as HTTP
// header names are.
std::optional<std::string> header_value(const platform::RawBody& raw, std::string_view name);

// A header's decoded value; nothing when it is missing, holds a byte that is
// not visible ASCII (a tab aside), or decodes to nothing: such a header was
// not written by the page, which percent-encodes what it sends.
std::optional<std::string> decoded_header(const platform::RawBody& raw, std::string_view name);

// "%XX" escapes turned into their bytes; an escape that is not two
// hexadecimal digits stays as written. The result is read as UTF-8 with
// ill-formed sequences replaced.
std::string percent_decode(std::string_view text);

}  // namespace commands
