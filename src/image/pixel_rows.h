/* How the image-file writers read a caller's frame (torvane.h, "Image files"): a row found
 * through the pitch, and a 16-bit 5-6-5 pixel widened to 8-bit channels. Both writers promise
 * the same reading, so it is written once, here; in C, because the JPEG writer's rows are
 * read by its libjpeg driver (jpeg_driver.c). */
#ifndef TORVANE_PIXEL_ROWS_H
#define TORVANE_PIXEL_ROWS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Row r of the caller's frame. The offset is formed in 64 bits: row * pitch can pass 2^31. */
static inline const uint8_t* SourceRow(const void* pixels, uint32_t row, int32_t pitch) {
  return (const uint8_t*)pixels + (ptrdiff_t)((int64_t)row * pitch);
}

/* A little-endian 5-6-5 pixel's word, red in the top bits. */
static inline uint32_t Word565(const uint8_t* pixel) { return (uint32_t)(pixel[0] | pixel[1] << 8); }

/* A 5-6-5 word's red, green and blue as bytes 0, 1 and 2 of a word (their memory order on
   every target, all little-endian), each channel in the top bits of its byte with the low
   bits 0, not copies of the top ones: red 0x1F is 0xF8. */
static inline uint32_t Rgb565(uint32_t word) {
  return (word >> 8 & 0xF8) | (word << 5 & 0xFC00) | (word << 19 & 0xF80000);
}

#ifdef __cplusplus
}
#endif

#endif /* TORVANE_PIXEL_ROWS_H */
