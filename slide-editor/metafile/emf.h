// The EMF record handlers: one record at a time, driving the Canvas. The
// record loop of `parse` reads the header, cuts the records out of the file,
// keeps EMR_EOF and EMR_COMMENT to itself and decides the picture's view;
// everything a single record does is here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "metafile/bytes.h"
#include "metafile/canvas.h"

namespace sheetloom_metafile::emf {

// Record types the loop looks at itself.
inline constexpr std::uint32_t EMR_HEADER = 1;
inline constexpr std::uint32_t EMR_EOF = 14;
inline constexpr std::uint32_t EMR_COMMENT = 70;

// The most points one point-list record or poly-poly record may carry.
inline constexpr std::uint64_t max_points = 2'000'000;
// The most characters a text record draws.
inline constexpr std::uint64_t max_chars = 16'384;

// Interprets one record of a type from 2 to 114. `record` is exactly the
// record: type at 0, size at 4, `size` bytes in all. A record too short for
// the fields its type reads, or whose counts and offsets do not fit inside
// it, is ignored; types without a handler are skipped.
void handle(Canvas& canvas, const Bytes& record);

// The point list of a point-list record into `out` (emptied first): count
// at 24, points from 28, pairs of 32-bit integers, or of 16-bit ones when
// not `wide`. False when the record is short, the count is above the cap or
// the points do not fit.
bool counted_into(const Bytes& record, bool wide, std::vector<Pt>& out);

// The groups of a poly-poly record: their point counts and all the points.
struct Groups {
  std::vector<std::uint32_t> counts;
  std::vector<Pt> points;
};
std::optional<Groups> poly_groups(const Bytes& record, bool wide);

// `count` advances from `offset`: signed 32-bit values 4 bytes apart, or the
// x values of x/y pairs 8 bytes apart when the options carry ETO_PDY. Empty
// when they do not all fit inside the record.
std::vector<float> dx_array(const Bytes& record, std::uint64_t offset, std::uint64_t count, std::uint32_t options);

}  // namespace sheetloom_metafile::emf
