/* The libjpeg side of WriteJPG: one call that compresses rows of RGB or BGRX pixels, or rows
 * it converts to RGB as it goes, into an open file. It is C so that the recovery point libjpeg's fatal errors jump back to has no
 * object with a destructor between it and the libjpeg calls that may jump. */
#ifndef TORVANE_JPEG_DRIVER_H
#define TORVANE_JPEG_DRIVER_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest width or height libjpeg takes (its JPEG_MAX_DIMENSION, which jpeg_driver.c
   checks this against). libjpeg refuses a larger side only when compression starts, with the
   file open, so WriteJPG refuses it first. */
enum { kJpegLargestSide = 65500 };

/* The two pixel layouts handed to libjpeg, named by their bytes per pixel. BGRX is a 32-bit
   frame as the caller holds it: libjpeg converts it to YCbCr with the arithmetic it uses for
   red, green, blue rows, so the same pixels give the same file either way. */
enum { kJpegRgbBytes = 3, kJpegBgrxBytes = 4 };

/* What to compress and how. The options besides the quality are those of libjpeg's
   compression record; 0 is libjpeg's default for each. */
typedef struct JPEG_JOB {
  const uint8_t* pPixels;     /* the top row of dwHeight rows of dwWidth pixels; only read */
  int32_t iPitch;             /* bytes from a row to the next, negative to walk up memory */
  uint32_t dwPixelBytes;      /* what libjpeg reads, kJpegRgbBytes: red, green, blue;
                                 kJpegBgrxBytes: blue, green, red and a byte that is not read */
  void (*pfnConvertRow)(uint8_t* pOut, const uint8_t* pRow, uint32_t dwWidth);
                              /* null: the rows go to libjpeg as they are; else each is first
                                 converted by it into dwWidth red, green, blue pixels at pOut
                                 (dwPixelBytes kJpegRgbBytes); dwWidth is at least 1 */
  uint32_t dwWidth;
  uint32_t dwHeight;
  FILE* pStream;              /* open for binary writing; neither opened nor closed here */
  uint32_t bArithmeticCoding; /* 0: Huffman coding */
  uint32_t bCoSited;          /* co-sited chroma samples */
  int32_t iSmoothing;         /* 0 to 100 */
  int32_t iQuality;           /* 1 to 100 */
  uint32_t dwResult;          /* set by CompressJPG: 0 when the stream was written, 1 after a
                                 libjpeg error */
} JPEG_JOB;

/* Writes one baseline JFIF stream (optimised Huffman tables, libjpeg's default YCbCr colour
   space and 4:2:0 sampling) to pJob->pStream and sets pJob->dwResult. A libjpeg error, a
   write error among them, comes back here as dwResult 1 with all that libjpeg held released;
   the stream may then hold the image cut short. */
void CompressJPG(JPEG_JOB* pJob);

#ifdef __cplusplus
}
#endif

#endif /* TORVANE_JPEG_DRIVER_H */
