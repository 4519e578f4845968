// The zlib streams of SSH compression (RFC 4253 section 6.2). A stream runs on from packet to
// packet, and each packet ends with a partial flush.
#pragma once

#define ZLIB_CONST
#include <zlib.h>

#include "Component/foundation/buffer.h"

namespace kestorin {

class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  [[nodiscard]] bool Compress(Bytes source, Buffer& destination);

 private:
  z_stream stream_{};
};

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // False for a corrupt stream, and when the destination would grow beyond `limit` bytes.
  [[nodiscard]] bool Decompress(Bytes source, Buffer& destination, uint32_t limit);

 private:
  z_stream stream_{};
};

}  // namespace kestorin
