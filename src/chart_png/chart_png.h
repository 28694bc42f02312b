// Chart pictures: reading the chart data that a chart PNG carries.
//
// A chart file is an ordinary PNG whose first "prIv" chunk holds the chart's
// JSON, so a chart placed somewhere as a picture can be reopened and edited.
// The chart windows' front end writes these pictures; the Hub only reads
// them, and every subsystem reads them through the functions below.
//
// Pictures arrive from dropped files, presentations and Google documents, so
// every byte is treated as hostile: declared lengths are checked against the
// bytes present before anything is copied, and decoding is bounded in size
// and nesting depth.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chart_png {

// The chart file: a PNG picture carrying the chart data in a private chunk.
struct ChartPng {
    static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
    // Compared byte for byte: a chunk typed "priv" or "PRIV" is not chart data.
    static constexpr std::string_view chart_data_chunk_type = "prIv";
};

// The chart-data codec: the content of the "prIv" chunk. The first byte
// selects the form: 0x01 is a zlib stream of the JSON text, "{" or "[" is the
// JSON text itself (the older form).
struct ChartDataCodec {
    static constexpr unsigned char version_1 = 0x01;
    // The format sets no bound; ours keeps a small hostile stream from
    // inflating into gigabytes.
    static constexpr std::size_t max_inflated_bytes = std::size_t{64} << 20;
    // Deeper JSON is refused while parsing, so no later recursive walk over
    // the value (copy, dump, compare) can exhaust the stack.
    static constexpr std::size_t max_json_depth = 512;
};

// One chunk as the reader returns it; length and CRC are not kept.
struct PngChunk {
    std::string type;  // the four raw type bytes
    std::string data;  // an owned copy of the chunk data

    bool operator==(const PngChunk&) const = default;
};

// Every chunk in file order. CRCs, chunk order and chunk types are not
// checked, and chunks after the end chunk are read too; a tail of fewer than
// 12 bytes after the last chunk is ignored. Errors:
//   "invalid png signature"
//   "png chunk length exceeds file size"
core::Result<std::vector<PngChunk>> parse_png_chunks(std::string_view png_bytes);

// The raw data of the first "prIv" chunk, still encoded; empty when the
// picture has none. Fails only as parse_png_chunks does.
core::Result<std::optional<std::string>> extract_chart_payload_bytes(std::string_view png_bytes);

// Decodes one chart-data payload into its JSON value (the content is not
// checked). Errors:
//   "empty chart data payload"
//   "unknown chart data codec version: 0x{two lower-case hex digits}"
//   "failed to inflate chart data: {}"
//   "failed to parse chart data json: {}"
//   "failed to parse legacy chart data json: {}"
core::Result<core::Json> decode_chart_data_codec_bytes(std::string_view payload);

// The chart data of a picture; empty when it has no "prIv" chunk, which is
// not an error. Only the first "prIv" chunk counts, even when it fails to
// decode and a later one would not.
core::Result<std::optional<core::Json>> extract_chart_data_from_png_bytes(std::string_view png_bytes);

// As extract_chart_data_from_png_bytes on the file at `path`. The path comes
// from agents and peers, so only a regular file of at most
// kMaxChartPngFileBytes is read, opened without blocking, and only a file
// that starts with the PNG signature is read past its first bytes. A read
// failure is "failed to read png file: {reason}" (the system's text, "not a
// regular file", "larger than 67108864 bytes", "the path is not absolute",
// "the path holds a NUL byte").
inline constexpr std::uint64_t kMaxChartPngFileBytes = std::uint64_t{64} << 20;

core::Result<std::optional<core::Json>> extract_chart_data_from_png_path(const std::filesystem::path& path);

// The canvas size of chart data: "canvas" with "width" and "height" both JSON
// numbers above 0; no upper bound. Chart windows are sized by it, and the
// slide editor frames a new chart with it.
std::optional<std::pair<double, double>> canvas_dimensions_from_chart_data(const core::Json& chart_data);

}  // namespace chart_png
