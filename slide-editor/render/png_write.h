// A PNG writer over libpng's full interface, kept in C: libpng reports
// errors by jumping back to the setjmp in png_write.c, so the jump never
// crosses a C++ frame. It writes 8-bit RGBA rows with the "up" filter and
// a fast run-length deflate, which suits slide pictures (large flat areas)
// and costs a fraction of libpng's defaults.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct sheetloom_png_out {
  uint8_t* bytes;  // malloc'd; the caller frees it with free()
  size_t size;
  char message[128];  // libpng's text when writing failed
};

// Straight (not premultiplied) RGBA rows `stride` bytes apart. Returns 1 on
// success, 0 with out->message set (and out->bytes null) on failure.
int sheetloom_png_write_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride,
                             struct sheetloom_png_out* out);

// A chunk of the caller's own (an ancillary, private type of four letters
// such as "prIv") that goes right after IHDR.
struct sheetloom_png_chunk {
  const char* type;
  const uint8_t* data;
  size_t size;
};

// The same with `chunk` (when not null) right after IHDR.
int sheetloom_png_write_rgba_with(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride,
                                  const struct sheetloom_png_chunk* chunk, struct sheetloom_png_out* out);

#ifdef __cplusplus
}
#endif
