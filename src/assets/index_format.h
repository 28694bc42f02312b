// The binary layout of the front-end index, written by the build-time tool
// (tools/asset_pack) and read in place by AssetTable.
//
// The index is linked into the executable as raw bytes next to the blob of
// brotli streams, so it is laid out for lookups straight from read-only data:
// fixed-size records sorted by path (binary search, no allocation) and one
// pool of texts they point into. Every number is little-endian and read byte
// by byte, so the records need no alignment.
//
//     header      kHeaderSize bytes
//     assets      asset_count records of kAssetRecordSize, sorted by path bytes
//     pages       page_count records of kPageRecordSize, sorted by path bytes
//     hashes      hash_count records of kHashRecordSize; the first
//                 global_hash_count are the global list, the rest belong to pages
//     texts       text_pool_size bytes of UTF-8 that the records slice
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace assets::index_format {

inline constexpr std::string_view kMagic = "HUBASSET";  // 8 bytes
inline constexpr std::uint32_t kVersion = 1;

// magic, then six u32: version, asset_count, page_count, hash_count,
// global_hash_count, text_pool_size.
inline constexpr std::size_t kHeaderSize = 8 + 6 * 4;
// u32 path offset, u32 path size, u64 stored offset (into the blob),
// u64 stored size, u64 decoded size.
inline constexpr std::size_t kAssetRecordSize = 4 + 4 + 8 + 8 + 8;
// u32 path offset, u32 path size, u32 first hash record, u32 hash count.
inline constexpr std::size_t kPageRecordSize = 4 * 4;
// u32 directive offset, u32 directive size, u32 source offset, u32 source size.
inline constexpr std::size_t kHashRecordSize = 4 * 4;

inline void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller has checked that `at + 4` (or `at + 8`) lies within `bytes`.
inline std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

inline std::uint64_t get_u64(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace assets::index_format
