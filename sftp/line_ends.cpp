/*
 * Both converters go byte by byte and keep what they need of the previous byte in a member, which
 * outlives the piece.
 */
#include "sftp/line_ends.h"

namespace kestorin {

Bytes ToLocalLineEnds::Convert(Bytes piece) {
  converted_.clear();
  for (const uint8_t byte : piece) {
    if (byte == '\n' && previous_ != '\r') converted_.push_back('\r');
    converted_.push_back(byte);
    previous_ = byte;
  }
  return converted_;
}

Bytes ToRemoteLineEnds::Convert(Bytes piece, bool last) {
  converted_.clear();
  for (const uint8_t byte : piece) {
    // CR CR LF gives CR LF: the second CR releases the first, and the LF swallows the second.
    if (carriedCr_ && byte != '\n') converted_.push_back('\r');
    carriedCr_ = byte == '\r';
    if (!carriedCr_) converted_.push_back(byte);
  }
  if (carriedCr_ && last) converted_.push_back('\r');
  return converted_;
}

}  // namespace kestorin
