// The EMF+ hook of the EMF record loop. One Plus is made per EMF picture and
// given the picture frame; every comment record that carries EMF+ records
// hands it their bytes with the Canvas. The interpreter of those records is
// not part of this library yet, so the hook keeps the frame and draws
// nothing: the EMF records of a picture draw it on their own.
#pragma once

#include <optional>

#include "metafile/bytes.h"
#include "metafile/canvas.h"

namespace sheetloom_metafile {

class Plus {
 public:
  void set_frame(const Box& frame) { frame_ = frame; }
  const std::optional<Box>& frame() const { return frame_; }

  // The bytes of one EMF comment after its four-byte EMF+ identifier.
  void comment(Canvas& /*canvas*/, Bytes /*records*/) {}

 private:
  std::optional<Box> frame_;
};

}  // namespace sheetloom_metafile
