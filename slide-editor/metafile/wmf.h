// The WMF record handlers: one record at a time, driving the Canvas. The
// record loop of `parse` reads the headers, cuts the records out of the file
// and decides the picture's view; everything a single record does is here.
#pragma once

#include <cstdint>

#include "metafile/bytes.h"
#include "metafile/canvas.h"

namespace sheetloom_metafile::wmf {

// Function codes the record loop looks at itself.
inline constexpr std::uint16_t META_EOF = 0x0000;
inline constexpr std::uint16_t META_SETWINDOWEXT = 0x020C;

// Interprets one record. `record` is exactly the record: its size in 16-bit
// words at 0, the function at 4, the parameters from 6, 2 x size bytes in
// all. A record too short for the fields its function reads is ignored (or
// read with missing trailing fields as 0 where the format allows it);
// functions without a handler are skipped.
void handle(Canvas& canvas, const Bytes& record);

}  // namespace sheetloom_metafile::wmf
