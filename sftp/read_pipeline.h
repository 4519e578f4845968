// The READs of a download. A server may answer them short and in any order; the pipeline asks again
// for what is missing and hands on the data strictly in file order, so that what has been stored is
// always a true prefix of the file. It holds no more than its window of pieces.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "Component/foundation/bytes.h"

namespace kestorin {

// Replies that cannot all be true throw an Outcome.
class ReadPipeline {
 public:
  struct Range {
    uint64_t offset;
    uint32_t length;
  };
  using Sink = std::function<void(Bytes)>;

  // Reads at most `limit` bytes from `offset` on. `fileSize` is what the server claimed, if it did:
  // beyond it the window starts again at one READ, which finds the end or that the file has grown.
  ReadPipeline(uint64_t offset, uint64_t limit, uint32_t pieceSize,
               std::optional<uint64_t> fileSize, Sink sink);

  // The next READ to send; nothing while the window is full or there is no more to ask for.
  std::optional<Range> NextRequest();
  // The replies, each with the offset of its READ.
  void OnData(uint64_t offset, Bytes data);
  void OnEndOfFile(uint64_t offset);
  // Doubles the window.
  void Widen(uint32_t maxLookAhead);

 private:
  struct Piece {
    uint64_t missing;  // The offset of the first byte that has not arrived.
    uint64_t end;
    std::vector<uint8_t> held = {};  // The bytes before it that wait for an earlier piece.
    bool endOfFile = false;
    bool beyondSize = false;  // Starts at or after the size that the server claimed.
    int doubts = 0;           // Replies in a row that brought nothing and could not be believed.
  };

  Piece& PieceAt(uint64_t offset);
  void Grow();
  void AskAgain(const Piece& piece);
  void Doubt(Piece& piece);
  void DeliverInOrder();
  void Settle();

  uint64_t next_;
  uint64_t end_;
  uint32_t pieceSize_;
  std::optional<uint64_t> fileSize_;
  Sink sink_;
  std::deque<Piece> pieces_;
  std::deque<Range> askAgain_;
  size_t window_ = 1;
  size_t growthWindow_ = 1;  // For the pieces beyond the size.
  size_t piecesBeyondSize_ = 0;
  size_t unanswered_ = 0;
  bool sawEndOfFile_ = false;
};

}  // namespace kestorin
