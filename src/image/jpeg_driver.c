/* CompressJPG: the libjpeg 6.2 compression sequence, with libjpeg's fatal errors brought back
 * to a recovery point instead of ending the process. */
#include "image/jpeg_driver.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

#include "image/pixel_rows.h"

/* The BGRX input is libjpeg-turbo's extended colour space, in the x64, x86 and win32 builds'
   libjpeg alike. */
#ifndef JCS_EXTENSIONS
#error "WriteJPG hands libjpeg BGRX rows: it needs libjpeg-turbo's extended colour spaces"
#endif
_Static_assert(kJpegLargestSide == JPEG_MAX_DIMENSION, "WriteJPG's side limit is libjpeg's");

/* Rows handed to libjpeg per call: one iMCU row at 4:2:0, so each call fills what libjpeg
   compresses next. Rows that need converting are converted that many at a time into one
   small buffer, which stays in the cache from the conversion to libjpeg's read of it. */
enum { kRowsPerCall = 16 };

/* The bytes libjpeg fills before they go to the stream: whole 64 KiB blocks, which the C
   library writes straight to the file, where libjpeg's own stdio destination hands it 4 KiB
   at a time, each copied and written by a system call of its own. */
enum { kOutputBytes = 65536 };

/* The stdio destination with a larger buffer; a failed write or flush is libjpeg's
   JERR_FILE_WRITE, as there. */
typedef struct JPEG_FILE_DESTINATION {
  struct jpeg_destination_mgr manager;
  FILE* stream;
  JOCTET* buffer; /* kOutputBytes, from libjpeg's pool of the image */
} JPEG_FILE_DESTINATION;

static void InitDestination(j_compress_ptr compressor) {
  JPEG_FILE_DESTINATION* destination = (JPEG_FILE_DESTINATION*)compressor->dest;
  destination->buffer = (JOCTET*)(*compressor->mem->alloc_large)((j_common_ptr)compressor, JPOOL_IMAGE, kOutputBytes);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kOutputBytes;
}

static boolean EmptyOutputBuffer(j_compress_ptr compressor) {
  JPEG_FILE_DESTINATION* destination = (JPEG_FILE_DESTINATION*)compressor->dest;
  if (fwrite(destination->buffer, 1, kOutputBytes, destination->stream) != kOutputBytes)
    ERREXIT(compressor, JERR_FILE_WRITE);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kOutputBytes;
  return TRUE;
}

static void TermDestination(j_compress_ptr compressor) {
  JPEG_FILE_DESTINATION* destination = (JPEG_FILE_DESTINATION*)compressor->dest;
  const size_t count = kOutputBytes - destination->manager.free_in_buffer;
  if (count > 0 && fwrite(destination->buffer, 1, count, destination->stream) != count)
    ERREXIT(compressor, JERR_FILE_WRITE);
  fflush(destination->stream);
  if (ferror(destination->stream)) ERREXIT(compressor, JERR_FILE_WRITE);
}

/* The compressor, its error manager and the recovery point. The record lives in CompressJPG's
   frame, and RunCompressor, which sets the recovery point, reaches it only through a pointer:
   the recovery reads no local of the function that calls setjmp that changes between setjmp
   and longjmp (the rows being handed over and their buffer are not read after a jump), so
   nothing it needs is lost. */
typedef struct JPEG_SESSION {
  struct jpeg_compress_struct compressor;
  struct jpeg_error_mgr errors;
  JPEG_FILE_DESTINATION destination;
  jmp_buf recovery;
} JPEG_SESSION;

/* libjpeg's own error_exit prints the message and ends the process; this one goes back to the
   recovery point, and the failure is reported by the result alone. */
static void JPGErrorExit(j_common_ptr pCommon) {
  JPEG_SESSION* session = (JPEG_SESSION*)pCommon->client_data;
  longjmp(session->recovery, 1);
}

/* 0 when the stream was written, 1 after a libjpeg error. */
static uint32_t RunCompressor(JPEG_SESSION* session, const JPEG_JOB* job) {
  struct jpeg_compress_struct* compressor = &session->compressor;
  if (setjmp(session->recovery)) {
    jpeg_destroy_compress(compressor); /* releases what libjpeg allocated, if anything */
    return 1;
  }

  compressor->err = jpeg_std_error(&session->errors);
  session->errors.error_exit = JPGErrorExit;
  compressor->client_data = session; /* jpeg_create_compress keeps it */
  jpeg_create_compress(compressor);
  session->destination.manager.init_destination = InitDestination;
  session->destination.manager.empty_output_buffer = EmptyOutputBuffer;
  session->destination.manager.term_destination = TermDestination;
  session->destination.stream = job->pStream;
  compressor->dest = &session->destination.manager;

  compressor->image_width = job->dwWidth;
  compressor->image_height = job->dwHeight;
  compressor->input_components = (int)job->dwPixelBytes;
  compressor->in_color_space = job->dwPixelBytes == kJpegBgrxBytes ? JCS_EXT_BGRX : JCS_RGB;
  jpeg_set_defaults(compressor);
  compressor->data_precision = 8;
  compressor->arith_code = job->bArithmeticCoding ? TRUE : FALSE;
  compressor->optimize_coding = TRUE;
  compressor->CCIR601_sampling = job->bCoSited ? TRUE : FALSE;
  compressor->smoothing_factor = job->iSmoothing;
  jpeg_set_quality(compressor, job->iQuality, TRUE);
  jpeg_default_colorspace(compressor);

  jpeg_start_compress(compressor, TRUE);
  /* Taken after the start, which refuses an image of no pixels first; libjpeg's image pool
     releases it with the rest. */
  JSAMPARRAY converted = NULL;
  if (job->pfnConvertRow != NULL)
    converted = (*compressor->mem->alloc_sarray)((j_common_ptr)compressor, JPOOL_IMAGE,
                                                 job->dwWidth * kJpegRgbBytes, kRowsPerCall);
  while (compressor->next_scanline < compressor->image_height) {
    JSAMPROW rows[kRowsPerCall];
    JDIMENSION count = 0;
    for (; count < kRowsPerCall && compressor->next_scanline + count < compressor->image_height; ++count) {
      const uint8_t* row = SourceRow(job->pPixels, compressor->next_scanline + count, job->iPitch);
      if (converted != NULL) {
        job->pfnConvertRow(converted[count], row, job->dwWidth);
        rows[count] = converted[count];
      } else {
        rows[count] = (JSAMPROW)row; /* libjpeg takes the row as writable but only reads it */
      }
    }
    jpeg_write_scanlines(compressor, rows, count);
  }
  jpeg_finish_compress(compressor);
  jpeg_destroy_compress(compressor);
  return 0;
}

void CompressJPG(JPEG_JOB* pJob) {
  JPEG_SESSION session;
  memset(&session, 0, sizeof session); /* destroying a record that was never created is harmless */
  pJob->dwResult = RunCompressor(&session, pJob);
}
