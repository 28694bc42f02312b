/* The chart PNG's bytes through libpng: IHDR, the chart-data chunk right
 * after it, the image data (one IDAT or more) and IEND. C, so that libpng's
 * error longjmp never crosses a C++ frame. */
#ifndef CHART_STAND_IN_PNG_CHUNKS_H
#define CHART_STAND_IN_PNG_CHUNKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct chart_png_bytes {
  uint8_t* bytes; /* malloc'ed; the caller frees it with free() */
  size_t size;
  char message[160]; /* why writing failed */
};

/* Writes an 8-bit RGBA (straight alpha), non-interlaced PNG of `rgba`
 * (`height` rows of `width` pixels, rows `stride` bytes apart) with a
 * private ancillary chunk of type `chunk_type` (four letters) holding
 * `chunk_data` placed right after IHDR. Returns 1 and fills `out`, or 0
 * with `out->message` set and nothing to free. */
int chart_png_write(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride, const char* chunk_type,
                    const uint8_t* chunk_data, size_t chunk_size, struct chart_png_bytes* out);

#ifdef __cplusplus
}
#endif

#endif
