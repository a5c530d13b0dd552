#pragma once
// Conversion of a BGRX or NV12 picture to I420 in row bands, on the calling thread and a few helper
// threads of its own ("video-convert", an `rt::BandPool`), while the caller waits. Every band is
// converted exactly as a single pass over the whole picture would convert those rows, so the result
// is the same byte for byte.
//
//   auto converter = convert::BandConverter::create(3);      // three helpers beside the caller
//   converter->convert(picture, {y, w, u, cw, v, cw});       // returns when every row is written
//
// A converter is used by one thread at a time; destroying it stops and joins its helpers.

#include <cstdint>
#include <expected>
#include <system_error>

#include "client/video/picture/picture.h"
#include "runtime/band_pool.h"

namespace dovrin::video::convert {

// Where the I420 result goes: the Y plane at full size, U and V halved both ways (rounded up).
struct I420Planes {
  std::uint8_t* y = nullptr;
  int y_stride = 0;
  std::uint8_t* u = nullptr;
  int u_stride = 0;
  std::uint8_t* v = nullptr;
  int v_stride = 0;
};

// Converts rows [`first`, `end`) of a BGRX or NV12 `picture` into the same rows of `out` (chroma rows
// `first` / 2 on). `first` must be even; an odd `end` is only right as the picture's last row.
// False when the layout is not BGRX or NV12, or the rows or planes are not valid for the picture.
bool convert_rows(const Picture& picture, const I420Planes& out, int first, int end);

class BandConverter {
 public:
  // A converter with `helpers` threads beside the caller (0: the caller converts alone). Fails with
  // the system's error when a thread cannot be made.
  static std::expected<BandConverter, std::error_code> create(int helpers);

  // Converts the whole `picture` (BGRX or NV12) into `out` and returns when every band is written.
  // False, with `out` not fully written, where `convert_rows` would refuse the picture.
  bool convert(const Picture& picture, const I420Planes& out);

  int helpers() const;

 private:
  explicit BandConverter(rt::BandPool pool);
  rt::BandPool pool_;
};

}  // namespace dovrin::video::convert
