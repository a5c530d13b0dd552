/*
 * Turns an I420 picture into a JPEG in memory: libyuv unpacks the planes to interleaved RGB, and
 * libjpeg compresses that row by row into a buffer it allocates, which is then copied into the
 * result.
 */
#include "tests/support/jpeg_frame.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <libyuv/convert_argb.h>

namespace dovrin::testing {

std::vector<std::uint8_t> jpeg_of(const video::Picture& p) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(p.width) * p.height * 3);
  // RAW is libyuv's name for R, G, B byte order, as JCS_RGB expects; its RGB24 is B, G, R.
  libyuv::I420ToRAW(p.planes[0], p.strides[0], p.planes[1], p.strides[1], p.planes[2], p.strides[2], rgb.data(),
                    p.width * 3, p.width, p.height);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(c.next_scanline) * p.width * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // jpeg_destroy_compress does not release the output buffer, hence the copy and the free.
  std::vector<std::uint8_t> jpeg(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return jpeg;
}

}  // namespace dovrin::testing
