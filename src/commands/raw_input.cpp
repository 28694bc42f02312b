#include "commands/raw_input.h"

#include "core/text.h"

namespace commands {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return core::to_utf8_lossy(bytes);
}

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
