#include "commands/raw_input.h"

#include "core/text.h"

namespace commands {

std::string percent_decode(std::string_view text) { return core::to_utf8_lossy(core::percent_decode(text)); }

std::optional<std::string> header_value(const platform::RawBody& raw, std::string_view name) {
    for (const auto& [key, value] : raw.headers) {
        if (core::iequals_ascii(key, name)) return value;
    }
    return std::nullopt;
}

core::Result<PresentationUpload> read_presentation_upload(std::optional<platform::RawBody> raw) {
    if (!raw) return core::fail(std::string(kExpectedPresentationBytes));
    const auto preview_ref = header_value(*raw, kPreviewRefHeader);
    if (!preview_ref) return core::fail(std::string(kMissingPreviewRef));

    PresentationUpload upload;
    upload.preview_id = percent_decode(*preview_ref);
    if (upload.preview_id.starts_with(kPptxFilePrefix)) upload.preview_id.erase(0, kPptxFilePrefix.size());
    if (auto copy_path = header_value(*raw, kCopyPathHeader)) upload.copy_path = percent_decode(*copy_path);
    upload.bytes = std::move(raw->bytes);
    return upload;
}

}  // namespace commands
