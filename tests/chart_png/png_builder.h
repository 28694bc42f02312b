// Building PNG pictures byte by byte for the chart-picture tests and their
// fixture generator: chunks with correct CRCs, a small valid image, and the
// chart-data payload forms.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace hubtest {

// The chart the fixtures carry: compact JSON with members out of alphabetical
// order and text beyond ASCII, so that order and UTF-8 are both checked.
inline constexpr std::string_view kSampleChart =
    R"({"type":"bar","title":"Umsätze je Quartal – 2025","data":{"labels":["Q1","Q2","Q3","Q4"],)"
    R"("series":[{"name":"Nord","values":[12.5,14,15.25,18]},{"name":"Süd","values":[9,11.75,10,13.5]}]},)"
    R"("style":{"palette":["#1f6feb","#d29922"],"legend":true}})";
inline constexpr std::string_view kSampleLegacyObject = R"({"type":"line","title":"Legacy","data":{"values":[1,2,3]}})";
inline constexpr std::string_view kSampleLegacyArray = R"([{"type":"pie","values":[30,70]},{"note":"second"}])";

std::string png_signature();
// Length, type, data and the CRC-32 of type and data.
std::string png_chunk(std::string_view type, std::string_view data);
// The three chunks of a valid 4x4 RGBA picture.
std::string ihdr_chunk();
std::string idat_chunk();
std::string iend_chunk();
// The signature followed by the chunks as given.
std::string png(std::initializer_list<std::string_view> chunks);
// A valid picture with a "prIv" chunk holding the payload between header and image data.
std::string chart_png(std::string_view payload);
// A valid picture without chart data.
std::string plain_png();

// RFC 1950 zlib stream of the bytes.
std::string zlib_compress(std::string_view bytes);
// The version-1 payload: byte 0x01, then the zlib stream of the JSON text.
std::string v1_payload(std::string_view json_text);
// A version-1 payload whose stream inflates to `size` copies of `fill`,
// compressed a block at a time so the inflated text is never held in memory.
std::string v1_payload_of_repeated(char fill, std::size_t size);

}  // namespace hubtest
