#include "render/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace sheetloom_render {
namespace {

// Tokens a block holds at most, as zlib's default memory level has it: a
// block's codes follow what its part of the picture holds.
constexpr std::size_t kBlockTokens = 16384;
constexpr std::size_t kStoredMax = 65535;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 258;
constexpr int kLiterals = 286;  // literal/length alphabet
constexpr int kEndOfBlock = 256;
constexpr int kMaxBits = 15;
constexpr int kMaxCodeLengthBits = 7;

// The length codes 257..285: each one's shortest length and extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order the code length code's lengths are sent in.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length code (0..28, for symbols 257..285) of each run length 3..258.
constexpr std::array<std::uint8_t, kMaxRun + 1> kLengthCode = [] {
  std::array<std::uint8_t, kMaxRun + 1> code{};
  for (std::size_t c = 0; c + 1 < kLengthBase.size(); ++c) {
    for (int len = kLengthBase[c]; len < kLengthBase[c] + (1 << kLengthExtra[c]) && len <= kMaxRun; ++len) {
      code[std::size_t(len)] = std::uint8_t(c);
    }
  }
  code[kMaxRun] = 28;  // 258 has a code of its own, without extra bits
  return code;
}();

// Bits packed from the least significant end, as deflate wants them, into
// a buffer the caller sized.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  [[gnu::always_inline]] void put(std::uint32_t bits, int n) {
    buffer_ |= std::uint64_t(bits) << count_;
    count_ += n;
    if (count_ >= 32) {
      const std::uint32_t word = std::uint32_t(buffer_);
      const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                     std::uint8_t(word >> 24)};
      std::memcpy(out_ + size_, bytes, 4);
      size_ += 4;
      buffer_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads with zero bits to a whole byte and writes what is held.
  void align() {
    for (; count_ > 0; count_ -= 8) {
      out_[size_++] = std::uint8_t(buffer_);
      buffer_ >>= 8;
    }
    buffer_ = 0;
    count_ = 0;
  }
  // Whole bytes, after align().
  void bytes(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    std::memcpy(out_ + size_, data, n);
    size_ += n;
  }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* out_;
  std::size_t size_ = 0;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// Code lengths for the frequencies of `n` symbols, none longer than
// `max_bits`: a Huffman code (two queues over the leaves sorted by
// frequency) whose frequencies are flattened, order kept, until it fits.
// Unused symbols get 0; at least two symbols get a length, so that the code
// is always complete, as every reader accepts.
void code_lengths(const std::uint32_t* freq, int n, int max_bits, std::uint8_t* lengths) {
  std::array<int, kLiterals> symbols{};
  int m = 0;
  for (int s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (freq[s] != 0) symbols[std::size_t(m++)] = s;
  }
  if (m < 2) {
    // One symbol (or none): two one-bit codes, the other one unused.
    const int used = m == 1 ? symbols[0] : 0;
    lengths[used] = 1;
    lengths[used == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(symbols.begin(), symbols.begin() + m,
            [&](int a, int b) { return freq[a] < freq[b] || (freq[a] == freq[b] && a < b); });
  std::array<std::uint64_t, 2 * kLiterals> weight{};
  std::array<int, 2 * kLiterals> parent{};
  std::array<int, 2 * kLiterals> depth{};
  for (int i = 0; i < m; ++i) weight[std::size_t(i)] = freq[symbols[std::size_t(i)]];
  for (;;) {
    // Leaves 0..m-1 in order of weight, inner nodes m..2m-2 made in order of
    // weight too: the two lightest are always at the queues' heads.
    int leaf = 0, inner = m;
    const auto take = [&](int made) {
      if (leaf < m && (inner >= made || weight[std::size_t(leaf)] <= weight[std::size_t(inner)])) return leaf++;
      return inner++;
    };
    for (int made = m; made < 2 * m - 1; ++made) {
      const int a = take(made), b = take(made);
      weight[std::size_t(made)] = weight[std::size_t(a)] + weight[std::size_t(b)];
      parent[std::size_t(a)] = parent[std::size_t(b)] = made;
    }
    depth[std::size_t(2 * m - 2)] = 0;
    int deepest = 0;
    for (int k = 2 * m - 3; k >= 0; --k) {
      depth[std::size_t(k)] = depth[std::size_t(parent[std::size_t(k)])] + 1;
      if (k < m) deepest = std::max(deepest, depth[std::size_t(k)]);
    }
    if (deepest <= max_bits) break;
    // Halving and setting the low bit keeps the order and flattens the
    // tree; all ones make a balanced tree, well within any limit.
    for (int i = 0; i < m; ++i) weight[std::size_t(i)] = (weight[std::size_t(i)] >> 1) | 1;
  }
  for (int i = 0; i < m; ++i) lengths[symbols[std::size_t(i)]] = std::uint8_t(depth[std::size_t(i)]);
}

// The canonical codes of the lengths, bit-reversed for the writer.
void canonical_codes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
  std::array<int, kMaxBits + 1> count{};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  std::array<std::uint32_t, kMaxBits + 2> next{};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    code = (code + std::uint32_t(count[std::size_t(bits - 1)])) << 1;
    next[std::size_t(bits)] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t c = next[std::size_t(len)]++;
    std::uint32_t reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
    codes[s] = std::uint16_t(reversed);
  }
}

// One code length symbol of the block header: 0..15, or 16..18 with its
// extra bits' value.
struct LengthSymbol {
  std::uint8_t symbol;
  std::uint8_t extra;
};

constexpr int extra_bits_of(int code_length_symbol) {
  return code_length_symbol == 16 ? 2 : code_length_symbol == 17 ? 3 : code_length_symbol == 18 ? 7 : 0;
}

// The lengths as code length symbols: runs of zeros as 17 and 18, runs of
// another length as the length followed by 16s.
int run_length_symbols(const std::uint8_t* lengths, int n, LengthSymbol* out) {
  int count = 0;
  for (int i = 0; i < n;) {
    const std::uint8_t v = lengths[i];
    int run = 1;
    while (i + run < n && lengths[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      for (; run >= 11; run -= std::min(run, 138)) out[count++] = {18, std::uint8_t(std::min(run, 138) - 11)};
      if (run >= 3) {
        out[count++] = {17, std::uint8_t(run - 3)};
        run = 0;
      }
      for (; run > 0; --run) out[count++] = {0, 0};
    } else {
      out[count++] = {v, 0};
      for (--run; run >= 3; run -= std::min(run, 6)) out[count++] = {16, std::uint8_t(std::min(run, 6) - 3)};
      for (; run > 0; --run) out[count++] = {v, 0};
    }
  }
  return count;
}

// A block's tokens: a byte below 256, a run of 3..258 repeats of the byte
// before as 256 + length - 3; and how often each literal/length symbol is used.
struct Block {
  std::array<std::uint16_t, kBlockTokens> tokens;
  std::size_t size = 0;
  std::array<std::uint32_t, kLiterals> freq{};
  std::uint64_t runs = 0;
};

// The block's bytes as stored blocks (at most 65535 bytes each).
void write_stored(BitWriter& out, const std::uint8_t* data, std::size_t n, bool final) {
  do {
    const std::size_t chunk = std::min(n, kStoredMax);
    n -= chunk;
    out.put(final && n == 0 ? 1 : 0, 1);
    out.put(0, 2);
    out.align();
    const std::uint8_t header[4] = {std::uint8_t(chunk), std::uint8_t(chunk >> 8), std::uint8_t(~chunk),
                                    std::uint8_t(~chunk >> 8)};
    out.bytes(header, 4);
    out.bytes(data, chunk);
    data += chunk;
  } while (n > 0);
}

// The block with Huffman codes of its own, or stored when that is smaller
// (bytes that do not compress, such as noise).
void write_block(BitWriter& out, Block& block, const std::uint8_t* data, std::size_t n, bool final) {
  block.freq[kEndOfBlock] = 1;
  std::array<std::uint8_t, kLiterals> lengths{};
  code_lengths(block.freq.data(), kLiterals, kMaxBits, lengths.data());
  int literals = kLiterals;
  while (literals > 257 && lengths[std::size_t(literals - 1)] == 0) --literals;
  // Every run is at distance 1: two one-bit distance codes, the second unused.
  constexpr int kDistances = 2;
  std::array<std::uint8_t, kLiterals + kDistances> all{};
  std::copy_n(lengths.begin(), literals, all.begin());
  all[std::size_t(literals)] = 1;
  all[std::size_t(literals + 1)] = 1;
  std::array<LengthSymbol, kLiterals + kDistances> header{};
  const int header_size = run_length_symbols(all.data(), literals + kDistances, header.data());
  std::array<std::uint32_t, 19> header_freq{};
  for (int i = 0; i < header_size; ++i) ++header_freq[header[std::size_t(i)].symbol];
  std::array<std::uint8_t, 19> header_lengths{};
  code_lengths(header_freq.data(), 19, kMaxCodeLengthBits, header_lengths.data());
  int sent = 19;
  while (sent > 4 && header_lengths[kCodeLengthOrder[std::size_t(sent - 1)]] == 0) --sent;

  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(sent);
  for (int i = 0; i < header_size; ++i) {
    const int s = header[std::size_t(i)].symbol;
    bits += header_lengths[std::size_t(s)] + std::uint64_t(extra_bits_of(s));
  }
  for (int s = 0; s < literals; ++s) {
    bits += std::uint64_t(block.freq[std::size_t(s)]) * lengths[std::size_t(s)];
    if (s > kEndOfBlock) bits += std::uint64_t(block.freq[std::size_t(s)]) * kLengthExtra[std::size_t(s - 257)];
  }
  bits += block.runs;  // each run's one-bit distance
  const std::uint64_t chunks = std::max<std::uint64_t>(1, (n + kStoredMax - 1) / kStoredMax);
  if (bits > 8 * std::uint64_t(n) + 40 * chunks) {
    write_stored(out, data, n, final);
    return;
  }

  std::array<std::uint16_t, kLiterals> codes{};
  canonical_codes(lengths.data(), kLiterals, codes.data());
  std::array<std::uint16_t, 19> header_codes{};
  canonical_codes(header_lengths.data(), 19, header_codes.data());
  out.put(final ? 1 : 0, 1);
  out.put(2, 2);  // Huffman codes of the block's own
  out.put(std::uint32_t(literals - 257), 5);
  out.put(kDistances - 1, 5);
  out.put(std::uint32_t(sent - 4), 4);
  for (int i = 0; i < sent; ++i) out.put(header_lengths[kCodeLengthOrder[std::size_t(i)]], 3);
  for (int i = 0; i < header_size; ++i) {
    const LengthSymbol h = header[std::size_t(i)];
    out.put(header_codes[h.symbol], header_lengths[h.symbol]);
    if (const int extra = extra_bits_of(h.symbol); extra > 0) out.put(h.extra, extra);
  }
  for (std::size_t t = 0; t < block.size; ++t) {
    const unsigned token = block.tokens[t];
    if (token < 256) {
      out.put(codes[token], lengths[token]);
      continue;
    }
    const unsigned length = token - 256 + kMinRun;
    const unsigned code = kLengthCode[length];
    const std::size_t symbol = 257 + code;
    out.put(codes[symbol], lengths[symbol]);
    if (kLengthExtra[code] > 0) out.put(length - kLengthBase[code], kLengthExtra[code]);
    out.put(0, 1);  // distance 1
  }
  out.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}

// How many bytes from `at` (at most up to `limit`) equal `byte`.
std::size_t run_of(const std::uint8_t* at, const std::uint8_t* limit, std::uint8_t byte) {
  const std::uint8_t* p = at;
  const std::uint64_t pattern = 0x0101010101010101ull * byte;
  for (; limit - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != pattern) return std::size_t(p - at) + std::size_t(std::countr_zero(word ^ pattern) / 8);
  }
  while (p < limit && *p == byte) ++p;
  return std::size_t(p - at);
}

}  // namespace

std::size_t deflate_runs_bound(std::size_t n) { return n + n / 1024 + 64; }

std::size_t deflate_runs(const std::uint8_t* data, std::size_t n, DeflateEnd end, std::uint8_t* out) {
  BitWriter bits(out);
  Block block;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = i;
    block.size = 0;
    block.runs = 0;
    block.freq.fill(0);
    while (i < n && block.size < kBlockTokens) {
      // A run of at least three repeats of the byte before.
      if (i > 0 && n - i >= kMinRun && data[i] == data[i - 1] && data[i + 1] == data[i - 1] &&
          data[i + 2] == data[i - 1]) {
        const std::size_t length =
            kMinRun + run_of(data + i + kMinRun, data + std::min(n, i + kMaxRun), data[i - 1]);
        block.tokens[block.size++] = std::uint16_t(256 + length - kMinRun);
        ++block.freq[257 + kLengthCode[length]];
        ++block.runs;
        i += length;
      } else {
        block.tokens[block.size++] = data[i];
        ++block.freq[data[i]];
        ++i;
      }
    }
    write_block(bits, block, data + start, i - start, end == DeflateEnd::finish && i == n);
  }
  if (end == DeflateEnd::finish) {
    if (n == 0) write_stored(bits, data, 0, true);
    bits.align();
  } else {
    // The sync flush: an empty stored block, which also ends on a whole byte.
    write_stored(bits, data, 0, false);
  }
  return bits.size();
}

}  // namespace sheetloom_render
