// Packing a front-end folder into the table the program links in: one brotli
// stream per file in a blob, and an index (assets/index_format.h) with the
// paths and the script hash sources of the content-security policy.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace asset_pack {

// Every stream is made at the highest quality with a 22-bit window: the
// table is made once per build and read on every page load.
inline constexpr int kBrotliQuality = 11;
inline constexpr int kBrotliWindowBits = 22;

struct Packed {
    std::string index;
    std::string blob;
    std::size_t file_count = 0;
    std::uint64_t decoded_bytes = 0;
    // Every file and folder read, for the build's dependency file: a folder's
    // time stamp moves when a file is added, removed or renamed in it.
    std::vector<std::filesystem::path> inputs;
};

// One complete brotli stream holding `bytes`.
core::Result<std::string> brotli_encode(std::string_view bytes);

// "'sha256-" + base64 of the SHA-256 digest + "'", as a policy source.
std::string hash_source(std::string_view bytes);

// The texts of the page's inline script elements that have any text, in
// document order, exactly as written between the tags. Script elements
// inside comments or other raw-text elements are not elements and are
// skipped.
std::vector<std::string_view> inline_scripts(std::string_view html);

// Packs every file under `folder`, at any depth, keyed "/" plus its path
// inside the folder with "/" separators. Files are compressed on up to
// `threads` threads (0: one per processor).
core::Result<Packed> pack_folder(const std::filesystem::path& folder, unsigned threads = 0);

// A make-style dependency file naming `target` and every input.
std::string dependency_file(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs);

}  // namespace asset_pack
