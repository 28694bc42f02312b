/*
 * Encodes rows of RGBA pixels into a PNG held in one growing heap buffer. libpng hands its output
 * to on_write, which appends it through the sink, and reports faults to on_error, which keeps the
 * text and jumps back to the setjmp in sheetloom_png_write_rgba_with. A libpng fault after that
 * setjmp thus ends in one cleanup block that frees the partial buffer, while success leaves the
 * buffer to the caller.
 */
#include "render/png_write.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

struct sink {
  struct sheetloom_png_out* out;
  size_t capacity;
};

/* Must not return to libpng, hence the closing jump; strncpy leaves long text unterminated, so the
   last byte is set by hand. */
static void on_error(png_structp png, png_const_charp message) {
  struct sink* sink = (struct sink*)png_get_error_ptr(png);
  strncpy(sink->out->message, message ? message : "libpng failed", sizeof sink->out->message - 1);
  sink->out->message[sizeof sink->out->message - 1] = '\0';
  png_longjmp(png, 1);
}

static void on_warning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

static void on_write(png_structp png, png_bytep data, size_t length) {
  struct sink* sink = (struct sink*)png_get_io_ptr(png);
  struct sheetloom_png_out* out = sink->out;
  if (length > SIZE_MAX - out->size) png_error(png, "the PNG is too large");
  /* Capacity doubles from 4096 until the data fits: 4000 bytes held plus 5000 new ones need 9000,
     so it goes to 16384. */
  if (out->size + length > sink->capacity) {
    size_t capacity = sink->capacity ? sink->capacity : 4096;
    while (capacity < out->size + length) {
      if (capacity > SIZE_MAX / 2) png_error(png, "the PNG is too large");
      capacity *= 2;
    }
    uint8_t* grown = (uint8_t*)realloc(out->bytes, capacity);
    /* A failed realloc leaves the old block in out->bytes, where the cleanup after the jump frees
       it. */
    if (grown == NULL) png_error(png, "out of memory");
    out->bytes = grown;
    sink->capacity = capacity;
  }
  memcpy(out->bytes + out->size, data, length);
  out->size += length;
}

static void on_flush(png_structp png) { (void)png; }

int sheetloom_png_write_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride,
                             struct sheetloom_png_out* out) {
  return sheetloom_png_write_rgba_with(rgba, width, height, stride, NULL, out);
}

int sheetloom_png_write_rgba_with(const uint8_t* rgba, uint32_t width, uint32_t height, size_t stride,
                                  const struct sheetloom_png_chunk* chunk, struct sheetloom_png_out* out) {
  out->bytes = NULL;
  out->size = 0;
  out->message[0] = '\0';
  if (chunk != NULL && (chunk->type == NULL || strlen(chunk->type) != 4)) {
    strcpy(out->message, "a chunk type has four letters");
    return 0;
  }
  struct sink sink = {out, 0};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (png == NULL) {
    strcpy(out->message, "libpng could not start");
    return 0;
  }
  png_infop info = png_create_info_struct(png);
  /* Reached directly when info is null, or a second time through on_error's jump; only the first
     case can leave the message empty. */
  if (info == NULL || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : NULL);
    free(out->bytes);
    out->bytes = NULL;
    out->size = 0;
    if (out->message[0] == '\0') strcpy(out->message, "libpng could not start");
    return 0;
  }
  png_set_write_fn(png, &sink, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  if (chunk != NULL) {
    /* IHDR alone first, then the caller's chunk, then the rest. */
    png_write_info_before_PLTE(png, info);
    png_byte type[5];
    memcpy(type, chunk->type, 5);
    png_write_chunk(png, type, chunk->data, chunk->size);
  }
  /* libpng remembers that IHDR is already written, so this adds only what follows it. */
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, (png_const_bytep)(rgba + (size_t)y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}
