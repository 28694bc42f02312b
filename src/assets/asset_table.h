// The front-end files compiled into the executable.
//
// Every file of the front-end folder is stored as one brotli stream keyed by
// its path ("/" plus the path inside the folder), together with the script
// hash sources that the page server merges into each HTML page's
// content-security policy. The table is made when the program is built
// (tools/asset_pack) and only read afterwards; nothing of the front end is
// read from disk at run time.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

// One source of a content-security policy and the directive it belongs to,
// for example {"script-src", "'sha256-...='"}.
struct ScriptHash {
    std::string_view directive;
    std::string_view source;
    bool operator==(const ScriptHash&) const = default;
};

// One entry as stored: the path and its brotli stream, still compressed.
struct StoredAsset {
    std::string_view path;
    std::string_view stored;
    std::uint64_t decoded_size = 0;
};

// A read-only view over an index and a blob made by the packing tool. Copying
// it copies two views; the bytes must outlive every copy (the compiled-in
// table's bytes live as long as the process).
class AssetTable {
public:
    // Checks the whole index (layout, sort order, every range inside its
    // buffer) once, so that lookups afterwards need no checks. The error names
    // the first fault found: "front-end index: ...".
    static core::Result<AssetTable> from_bytes(std::string_view index, std::string_view blob);

    // The decoded file, in a new buffer on every call; absent when the path is
    // not a key or its stream does not decode (which is logged, since a table
    // made by our own tool should never hold one).
    std::optional<std::string> get(std::string_view path) const;

    // Same, with the reason for a failure: "no such file: {path}" or
    // "could not decode {path}: {reason}".
    core::Result<std::string> decode(std::string_view path) const;

    // The stored entry of a path, without decoding it.
    std::optional<StoredAsset> find(std::string_view path) const;

    // Every entry, in path byte order, still compressed.
    std::vector<StoredAsset> iter() const;

    // The global hash sources followed by those of the page; for a path that
    // has no list of its own, the global ones alone.
    std::vector<ScriptHash> script_hashes(std::string_view page_path) const;

    // The global list alone, and the pages that have a list (every HTML page
    // of the table, also those whose list is empty).
    std::vector<ScriptHash> global_script_hashes() const;
    std::vector<std::string_view> pages() const;

    std::size_t size() const { return asset_count_; }

private:
    AssetTable() = default;

    std::string_view text(std::size_t record_at) const;
    StoredAsset asset_at(std::size_t i) const;
    std::string_view page_path_at(std::size_t i) const;
    ScriptHash hash_at(std::size_t i) const;
    std::optional<std::size_t> find_index(std::string_view path) const;
    std::optional<std::size_t> find_page(std::string_view path) const;

    std::string_view index_;
    std::string_view blob_;
    std::size_t asset_count_ = 0;
    std::size_t page_count_ = 0;
    std::size_t hash_count_ = 0;
    std::size_t global_hash_count_ = 0;
    std::size_t assets_at_ = 0;
    std::size_t pages_at_ = 0;
    std::size_t hashes_at_ = 0;
    std::string_view texts_;
};

// The table compiled into this executable from the build's front-end folder.
// The check of the embedded index runs once; a failure means a broken build.
const core::Result<AssetTable>& embedded_table();

// Decodes one complete brotli stream whose decoded size is known. Fails on a
// corrupt or truncated stream, a size that differs, or bytes after the end of
// the stream.
core::Result<std::string> brotli_decode(std::string_view stream, std::uint64_t decoded_size);

}  // namespace assets
