/*
 * Reads a packed index and blob in place and hands out the files, page paths and hash sources they
 * describe. from_bytes checks the counts, the order of the paths and the ranges before it returns
 * a table; the private accessors then slice both buffers with no checks of their own. A lookup by
 * path is a binary search for a record number, which asset_at or hash_at turns into views. File
 * contents are decompressed only when decode or get asks for them, through brotli_decode.
 */
#include "assets/asset_table.h"

#include "assets/index_format.h"
#include "core/log.h"

#include <brotli/decode.h>

#include <memory>

namespace assets {
namespace {

namespace layout = index_format;

// The range [offset, offset + size) lies within a buffer of `total` bytes,
// without overflowing on hostile numbers.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    // Subtracting from total avoids a sum that could wrap: offset 90, size 20, total 100 tests 20
    // <= 10 and fails. The first comparison guards the subtraction, which would wrap for an offset
    // beyond total.
    return offset <= total && size <= total - offset;
}

// Lets unique_ptr release the decoder on every return path of brotli_decode, failures included.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

core::Result<std::string> brotli_decode(std::string_view stream, std::uint64_t decoded_size) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return core::fail("out of memory for the brotli decoder");

    // The size is known from the index, so the buffer is allocated once and
    // the decoder writes straight into it; a stream that wants more room
    // than that is as wrong as one that ends early.
    std::string out(decoded_size, '\0');
    std::size_t available_in = stream.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_out = out.size();
    auto next_out = reinterpret_cast<std::uint8_t*>(out.data());

    // One call is enough because the whole input and the whole output buffer are present, so a
    // "needs more" result is final. The call lowers both available counters, which the checks
    // after the switch read.
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            return core::fail("the stream holds more than the recorded {} bytes", decoded_size);
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return core::fail("the stream is truncated");
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return core::fail("corrupt brotli stream ({})",
                              BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
    // A stream can end properly yet fall short: with 100 bytes recorded and 30 still free, the
    // error reports 70.
    if (available_out != 0) {
        return core::fail("the stream holds {} bytes, not the recorded {}", decoded_size - available_out, decoded_size);
    }
    // Success means only that the stream ended; bytes the decoder did not consume remain counted
    // here.
    if (available_in != 0) return core::fail("{} bytes follow the end of the stream", available_in);
    return out;
}

core::Result<AssetTable> AssetTable::from_bytes(std::string_view index, std::string_view blob) {
    // The size test comes first so that the header reads below, the last of which ends at byte 32,
    // stay inside the index.
    if (index.size() < layout::kHeaderSize || index.substr(0, layout::kMagic.size()) != layout::kMagic) {
        return core::fail("front-end index: not an index made by asset_pack");
    }
    const std::uint32_t version = layout::get_u32(index, 8);
    if (version != layout::kVersion) {
        return core::fail("front-end index: version {}, this program reads version {}", version, layout::kVersion);
    }

    AssetTable table;
    table.index_ = index;
    table.blob_ = blob;
    table.asset_count_ = layout::get_u32(index, 12);
    table.page_count_ = layout::get_u32(index, 16);
    table.hash_count_ = layout::get_u32(index, 20);
    table.global_hash_count_ = layout::get_u32(index, 24);
    const std::uint64_t text_pool_size = layout::get_u32(index, 28);

    // The sections follow each other without gaps. With 2 assets, 1 page and 3 hashes, pages start
    // at 32 + 64 = 96, hashes at 112 and texts at 160.
    table.assets_at_ = layout::kHeaderSize;
    table.pages_at_ = table.assets_at_ + table.asset_count_ * layout::kAssetRecordSize;
    table.hashes_at_ = table.pages_at_ + table.page_count_ * layout::kPageRecordSize;
    const std::uint64_t texts_at = table.hashes_at_ + table.hash_count_ * layout::kHashRecordSize;
    // Demanding the exact size proves that every record lies inside the index, so the loops below
    // read record fields without bounds checks.
    if (texts_at + text_pool_size != index.size()) {
        return core::fail("front-end index: {} bytes where its header describes {}", index.size(),
                          texts_at + text_pool_size);
    }
    table.texts_ = index.substr(texts_at);
    if (table.global_hash_count_ > table.hash_count_) {
        return core::fail("front-end index: {} global hashes of {} in all", table.global_hash_count_,
                          table.hash_count_);
    }

    // Must pass before text() is called on the same record: substr throws on an offset past the
    // end and silently shortens a size that is too large.
    const auto text_fits = [&](std::size_t record_at) {
        return fits(layout::get_u32(index, record_at), layout::get_u32(index, record_at + 4), text_pool_size);
    };

    std::string_view previous;
    for (std::size_t i = 0; i < table.asset_count_; ++i) {
        const std::size_t at = table.assets_at_ + i * layout::kAssetRecordSize;
        if (!text_fits(at)) return core::fail("front-end index: the path of entry {} lies outside the index", i);
        const std::string_view path = table.text(at);
        if (!path.starts_with('/')) return core::fail("front-end index: path \"{}\" does not begin with \"/\"", path);
        // The strict comparison rejects duplicates as well as disorder; find_index relies on both.
        if (i > 0 && !(previous < path)) {
            return core::fail("front-end index: path \"{}\" is out of order or repeated", path);
        }
        if (!fits(layout::get_u64(index, at + 8), layout::get_u64(index, at + 16), blob.size())) {
            return core::fail("front-end index: the stream of \"{}\" lies outside the blob", path);
        }
        previous = path;
    }

    for (std::size_t i = 0; i < table.page_count_; ++i) {
        const std::size_t at = table.pages_at_ + i * layout::kPageRecordSize;
        if (!text_fits(at)) return core::fail("front-end index: the path of page {} lies outside the index", i);
        const std::string_view path = table.text(at);
        if (i > 0 && !(previous < path)) {
            return core::fail("front-end index: page \"{}\" is out of order or repeated", path);
        }
        const std::uint64_t first = layout::get_u32(index, at + 8);
        const std::uint64_t count = layout::get_u32(index, at + 12);
        // A page's run may not reach into the global list, even when it is empty. With 3 global
        // hashes of 10, first 3 and count 7 pass, while first 2 or count 8 fails.
        if (first < table.global_hash_count_ || !fits(first, count, table.hash_count_)) {
            return core::fail("front-end index: the hashes of page \"{}\" lie outside its page lists", path);
        }
        previous = path;
    }

    for (std::size_t i = 0; i < table.hash_count_; ++i) {
        const std::size_t at = table.hashes_at_ + i * layout::kHashRecordSize;
        // A hash record holds two text references, the directive and, 8 bytes later, the source.
        if (!text_fits(at) || !text_fits(at + 8)) {
            return core::fail("front-end index: hash {} lies outside the index", i);
        }
    }
    return table;
}

// record_at is the position in index_ of an offset and size pair; the offset it holds counts from
// the start of the text pool.
std::string_view AssetTable::text(std::size_t record_at) const {
    return texts_.substr(index_format::get_u32(index_, record_at), index_format::get_u32(index_, record_at + 4));
}

// Requires i < asset_count_. The views point into the caller's buffers, not into the table object.
StoredAsset AssetTable::asset_at(std::size_t i) const {
    const std::size_t at = assets_at_ + i * index_format::kAssetRecordSize;
    return StoredAsset{
        text(at),
        blob_.substr(index_format::get_u64(index_, at + 8), index_format::get_u64(index_, at + 16)),
        index_format::get_u64(index_, at + 24),
    };
}

std::string_view AssetTable::page_path_at(std::size_t i) const {
    return text(pages_at_ + i * index_format::kPageRecordSize);
}

ScriptHash AssetTable::hash_at(std::size_t i) const {
    const std::size_t at = hashes_at_ + i * index_format::kHashRecordSize;
    return ScriptHash{text(at), text(at + 8)};
}

// Searches the half-open range [low, high), so an empty table falls straight through. For entry 3
// of 5, middle goes 2, 4, 3.
std::optional<std::size_t> AssetTable::find_index(std::string_view path) const {
    std::size_t low = 0;
    std::size_t high = asset_count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view key = text(assets_at_ + middle * index_format::kAssetRecordSize);
        if (key == path) return middle;
        if (key < path) low = middle + 1;
        else high = middle;
    }
    return std::nullopt;
}

std::optional<std::size_t> AssetTable::find_page(std::string_view path) const {
    std::size_t low = 0;
    std::size_t high = page_count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view key = page_path_at(middle);
        if (key == path) return middle;
        if (key < path) low = middle + 1;
        else high = middle;
    }
    return std::nullopt;
}

std::optional<StoredAsset> AssetTable::find(std::string_view path) const {
    const auto i = find_index(path);
    if (!i) return std::nullopt;
    return asset_at(*i);
}

core::Result<std::string> AssetTable::decode(std::string_view path) const {
    const auto entry = find(path);
    if (!entry) return core::fail("no such file: {}", path);
    // brotli_decode does not know which file it works on, so the path is added to its error here.
    auto decoded = brotli_decode(entry->stored, entry->decoded_size);
    if (!decoded) return core::fail("could not decode {}: {}", path, decoded.error());
    return decoded;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    // Looking up first keeps an unknown path out of the log; PageServer probes several candidate
    // paths per request, so such misses are ordinary.
    if (!find_index(path)) return std::nullopt;
    auto decoded = decode(path);
    if (!decoded) {
        core::log_line("assets", decoded.error());
        return std::nullopt;
    }
    return std::move(decoded).value();
}

std::vector<StoredAsset> AssetTable::iter() const {
    std::vector<StoredAsset> entries;
    entries.reserve(asset_count_);
    for (std::size_t i = 0; i < asset_count_; ++i) entries.push_back(asset_at(i));
    return entries;
}

// The global list occupies the first hash records, so its record numbers start at 0.
std::vector<ScriptHash> AssetTable::global_script_hashes() const {
    std::vector<ScriptHash> hashes;
    hashes.reserve(global_hash_count_);
    for (std::size_t i = 0; i < global_hash_count_; ++i) hashes.push_back(hash_at(i));
    return hashes;
}

std::vector<ScriptHash> AssetTable::script_hashes(std::string_view page_path) const {
    std::vector<ScriptHash> hashes = global_script_hashes();
    if (const auto page = find_page(page_path)) {
        const std::size_t at = pages_at_ + *page * index_format::kPageRecordSize;
        const std::size_t first = index_format::get_u32(index_, at + 8);
        const std::size_t count = index_format::get_u32(index_, at + 12);
        // first counts from the start of all hash records, global ones included: first 3 and count
        // 2 append records 3 and 4. A source present in both lists appears twice.
        for (std::size_t i = first; i < first + count; ++i) hashes.push_back(hash_at(i));
    }
    return hashes;
}

std::vector<std::string_view> AssetTable::pages() const {
    std::vector<std::string_view> paths;
    paths.reserve(page_count_);
    for (std::size_t i = 0; i < page_count_; ++i) paths.push_back(page_path_at(i));
    return paths;
}

}  // namespace assets
