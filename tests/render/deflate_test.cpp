// The run-length deflate against zlib's inflate: every kind of part (empty,
// flat, noise that only stored blocks hold, runs across block and length
// limits, symbol counts whose plain Huffman code is deeper than deflate
// allows), alone and as parts joined into one stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/deflate.h"

namespace {

namespace render = sheetloom_render;
using Bytes = std::vector<std::uint8_t>;

// The raw deflate stream inflated; empty with a failure when zlib refuses it.
Bytes inflate_raw(const Bytes& stream, std::size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return {};
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytes::value_type*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int status = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool whole = z.avail_in == 0;
  inflateEnd(&z);
  if (status != Z_STREAM_END || !whole) {
    ADD_FAILURE() << "inflate: status " << status << ", " << z.avail_in << " bytes left over";
    return {};
  }
  return out;
}

Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = std::uint8_t(seed >> 24);
  }
  return out;
}

// Filtered rows as a slide gives them: long zero runs, runs of another
// byte, and literals between.
Bytes picture_rows(std::size_t n) {
  Bytes out(n, 0);
  const Bytes speckle = noise(n, 7);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 5000 < 300) out[i] = speckle[i];
    if (i % 7000 >= 6000 && i % 7000 < 6600) out[i] = 0x41;
  }
  return out;
}

// Symbol k (of 27) used fib(k) times, shuffled: a Huffman code of these
// counts is 26 bits deep, past deflate's 15.
Bytes skewed() {
  Bytes out;
  std::uint64_t a = 1, b = 1;
  for (int k = 0; k < 27; ++k) {
    out.insert(out.end(), std::size_t(a), std::uint8_t(k * 7));
    a = std::exchange(b, a + b);
  }
  std::uint32_t seed = 3;
  for (std::size_t i = out.size(); i > 1; --i) {
    seed = seed * 1664525u + 1013904223u;
    std::swap(out[i - 1], out[seed % i]);
  }
  return out;
}

// `n` bytes at `data` compressed and appended to `stream`, which gains no
// more than the bound.
void append(const std::uint8_t* data, std::size_t n, render::DeflateEnd end, Bytes& stream) {
  const std::size_t at = stream.size(), bound = render::deflate_runs_bound(n);
  stream.resize(at + bound + 16, 0xa5);
  const std::size_t size = render::deflate_runs(data, n, end, stream.data() + at);
  EXPECT_LE(size, bound);
  EXPECT_EQ(stream[at + bound], 0xa5) << "written past the bound";
  stream.resize(at + size);
}

struct Case {
  std::string what;
  Bytes data;
  double most;  // compressed size at most, as a share of the input (plus 64 bytes)
};

std::vector<Case> cases() {
  return {
      {"empty", {}, 0},
      {"one byte", {42}, 0},
      {"three equal bytes", {9, 9, 9}, 0},
      {"zeros", Bytes(3'000'000, 0), 0.002},
      {"a run of 258 and one more", Bytes(260, 5), 0},
      {"noise", noise(200'000, 1), 1.001},
      {"picture rows", picture_rows(1'000'000), 0.1},
      {"skewed counts", skewed(), 0.8},
  };
}

TEST(Deflate, InflatesToTheInput) {
  for (const Case& c : cases()) {
    for (const auto end : {render::DeflateEnd::finish, render::DeflateEnd::flush}) {
      SCOPED_TRACE(c.what + (end == render::DeflateEnd::flush ? " with a sync flush" : ""));
      Bytes stream;
      append(c.data.data(), c.data.size(), end, stream);
      EXPECT_LE(double(stream.size()), c.most * double(c.data.size()) + 64);
      if (end == render::DeflateEnd::flush) {
        // A flushed part ends on the empty stored block; a final one closes it.
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0, 0, 0xff, 0xff}));
        append(nullptr, 0, render::DeflateEnd::finish, stream);
      }
      EXPECT_EQ(inflate_raw(stream, c.data.size()), c.data);
    }
  }
}

TEST(Deflate, PartsJoinIntoOneStream) {
  Bytes all, stream;
  const auto parts = cases();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Bytes& part = parts[i].data;
    all.insert(all.end(), part.begin(), part.end());
    append(part.data(), part.size(), i + 1 == parts.size() ? render::DeflateEnd::finish : render::DeflateEnd::flush,
           stream);
  }
  EXPECT_EQ(inflate_raw(stream, all.size()), all);
}

}  // namespace
