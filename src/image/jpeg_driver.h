/* The libjpeg side of WriteJPG: one call that compresses a buffer of RGB rows into an open
 * file. It is C so that the recovery point libjpeg's fatal errors jump back to has no object
 * with a destructor between it and the libjpeg calls that may jump. */
#ifndef TORVANE_JPEG_DRIVER_H
#define TORVANE_JPEG_DRIVER_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What to compress and how. The options besides the quality are those of libjpeg's
   compression record; 0 is libjpeg's default for each. */
typedef struct JPEG_JOB {
  const uint8_t* pPixels;     /* dwHeight rows of dwWidth pixels (red, green, blue), top row
                                 first, no gap between rows */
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
