// Text mode: CR LF in local files, LF on the server. Both converters take a stream in pieces, and
// where the pieces are cut makes no difference to the result.
#pragma once

#include <vector>

#include "Component/foundation/bytes.h"

namespace kestorin {

class ToLocalLineEnds {
 public:
  // Puts a CR before every LF that has none. The answer lasts until the next call.
  Bytes Convert(Bytes piece);

 private:
  std::vector<uint8_t> converted_;
  uint8_t previous_ = 0;
};

class ToRemoteLineEnds {
 public:
  // Drops the CR of every CR LF. A CR at the end waits for the next piece, unless this is the last.
  // The answer lasts until the next call.
  Bytes Convert(Bytes piece, bool last);

 private:
  std::vector<uint8_t> converted_;
  bool carriedCr_ = false;
};

}  // namespace kestorin
