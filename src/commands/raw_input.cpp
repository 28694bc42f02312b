/*
 * Turns a save's raw headers and body into a PresentationUpload. read_presentation_upload takes
 * both headers through decoded_header, which finds a header with header_value, checks its raw
 * characters and only then decodes it. The body is moved out last, so a failed read never yields a
 * partly filled upload.
 */
#include "commands/raw_input.h"

#include "core/text.h"

namespace commands {

std::string percent_decode(std::string_view text) { return core::to_utf8_lossy(core::percent_decode(text)); }

std::optional<std::string> header_value(const platform::RawBody& raw, std::string_view name) {
    // The first matching header wins; later duplicates are not looked at.
    for (const auto& [key, value] : raw.headers) {
        if (core::iequals_ascii(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> decoded_header(const platform::RawBody& raw, std::string_view name) {
    const auto value = header_value(raw, name);
    if (!value) return std::nullopt;
    for (const char c : *value) {
        // Bytes from 0x80 up are refused whether char is signed (they compare below 0x20) or
        // unsigned (above 0x7E).
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    }
    std::string decoded = percent_decode(*value);
    if (decoded.empty()) return std::nullopt;
    return decoded;
}

core::Result<PresentationUpload> read_presentation_upload(std::optional<platform::RawBody> raw) {
    if (!raw) return core::fail(std::string(kExpectedPresentationBytes));
    auto preview_ref = decoded_header(*raw, kPreviewRefHeader);
    if (!preview_ref) return core::fail(std::string(kMissingPreviewRef));

    PresentationUpload upload;
    upload.preview_id = std::move(*preview_ref);
    // Stripped after decoding, so an escaped colon matches too: "pptx-file%3Aab" becomes "ab".
    if (upload.preview_id.starts_with(kPptxFilePrefix)) upload.preview_id.erase(0, kPptxFilePrefix.size());
    upload.copy_path = decoded_header(*raw, kCopyPathHeader);
    upload.bytes = std::move(raw->bytes);
    return upload;
}

}  // namespace commands
