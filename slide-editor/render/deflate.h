// A deflate compressor made for filtered picture rows: runs of one byte
// (a flat area's rows filtered "up" are all zeros) become matches at
// distance 1, every other byte a literal, each block with Huffman codes of
// its own. It is zlib's run-length strategy at a fraction of zlib's cost;
// the PNG encoder joins parts of one stream compressed on several threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sheetloom_render {

// How a part of a deflate stream ends.
enum class DeflateEnd {
  // With an empty stored block after the data ("sync flush"): the part ends
  // on a whole byte, and the next part's blocks may follow it directly.
  flush,
  // With the stream's final block.
  finish,
};

// Writes `n` bytes at `data`, compressed as raw deflate blocks (no zlib
// header or check), to `out`, which has room for deflate_runs_bound(n)
// bytes; returns how many it wrote. The blocks never refer back before
// `data`, so parts compressed apart and joined in order make one valid
// stream.
std::size_t deflate_runs(const std::uint8_t* data, std::size_t n, DeflateEnd end, std::uint8_t* out);

// The most bytes deflate_runs writes for `n` bytes of input.
std::size_t deflate_runs_bound(std::size_t n);

}  // namespace sheetloom_render
