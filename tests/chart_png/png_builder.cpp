/*
 * Assembles PNG pictures in memory as byte strings, with zlib doing the compression and the
 * checksums. A picture is the signature followed by chunks in the order given. png_chunk frames
 * each chunk, while the image rows and the version-1 payloads both pass through deflate_blocks,
 * which compresses its input piece by piece. No state is kept between calls, so equal arguments
 * give equal bytes with the same zlib.
 */
#include "chart_png/png_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace hubtest {
namespace {

std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

constexpr std::uint32_t kSide = 4;

// Feeds `blocks` calls of next_block() through one deflate stream.
template <typename NextBlock>
std::string deflate_blocks(std::size_t blocks, NextBlock&& next_block) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
    std::string out;
    char buffer[16384];
    // Runs one pass more than there are blocks: the extra one has no input and only finishes the
    // stream, so zero blocks still give a complete zlib stream.
    for (std::size_t i = 0; i <= blocks; ++i) {
        const bool last = i == blocks;
        const std::string_view block = last ? std::string_view{} : next_block(i);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(block.size());
        int rc;
        // A full buffer may mean that more output is waiting, so the call repeats until space is
        // left over. The finishing pass instead repeats until zlib reports the end of the stream.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (last ? rc != Z_STREAM_END : z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string png_signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string typed = std::string(type) + std::string(data);
    const auto crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(typed.data()),
                           static_cast<uInt>(typed.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(static_cast<std::uint32_t>(crc));
}

// The length 5 must be given because the literal holds zero bytes, which would otherwise end the
// string early.
std::string ihdr_chunk() {
    // width, height, bit depth 8, colour type 6 (RGBA), deflate, adaptive filters, no interlace
    return png_chunk("IHDR", be32(kSide) + be32(kSide) + std::string("\x08\x06\x00\x00\x00", 5));
}

std::string idat_chunk() {
    std::string rows;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        rows += '\0';  // filter type None
        for (std::uint32_t x = 0; x < kSide; ++x) {
            rows += static_cast<char>(40 * x);
            rows += static_cast<char>(40 * y);
            rows += static_cast<char>(200);
            rows += static_cast<char>(255);
        }
    }
    return png_chunk("IDAT", zlib_compress(rows));
}

std::string iend_chunk() { return png_chunk("IEND", ""); }

std::string png(std::initializer_list<std::string_view> chunks) {
    std::string bytes = png_signature();
    for (const auto chunk : chunks) bytes += chunk;
    return bytes;
}

// The lower-case first letter of the chunk type marks it as ancillary, so ordinary PNG decoders
// skip it and still show the picture.
std::string chart_png(std::string_view payload) {
    return png({ihdr_chunk(), png_chunk("prIv", payload), idat_chunk(), iend_chunk()});
}

std::string plain_png() { return png({ihdr_chunk(), idat_chunk(), iend_chunk()}); }

std::string zlib_compress(std::string_view bytes) {
    return deflate_blocks(1, [&](std::size_t) { return bytes; });
}

std::string v1_payload(std::string_view json_text) { return '\x01' + zlib_compress(json_text); }

std::string v1_payload_of_repeated(char fill, std::size_t size) {
    const std::string block(std::size_t{1} << 20, fill);
    // Rounds up so that a partial last block counts: 1.5 MiB gives 2 blocks, and the callback cuts
    // the second to 512 KiB.
    const std::size_t blocks = (size + block.size() - 1) / block.size();
    return '\x01' + deflate_blocks(blocks, [&](std::size_t i) {
               const std::size_t left = size - i * block.size();
               return std::string_view(block).substr(0, std::min(left, block.size()));
           });
}

}  // namespace hubtest
