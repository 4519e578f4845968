#include "sftp/read_pipeline.h"

#include <algorithm>
#include <utility>

#include "sftp/outcome.h"

namespace kestorin {
namespace {

// Whatever MaxLookAhead says: half a gigabyte in flight is more than any network needs.
constexpr size_t kMaxWindow = 16'384;
constexpr int kMaxDoubts = 3;

}  // namespace

ReadPipeline::ReadPipeline(uint64_t offset, uint64_t limit, uint32_t pieceSize,
                           std::optional<uint64_t> fileSize, Sink sink)
    : next_(offset),
      end_(offset + std::min(limit, UINT64_MAX - offset)),
      pieceSize_(pieceSize),
      fileSize_(fileSize),
      sink_(std::move(sink)) {}

std::optional<ReadPipeline::Range> ReadPipeline::NextRequest() {
  if (!askAgain_.empty()) {
    const Range range = askAgain_.front();
    askAgain_.pop_front();
    ++unanswered_;
    return range;
  }
  if (sawEndOfFile_ || next_ == end_ || pieces_.size() >= window_) return std::nullopt;
  uint64_t length = std::min<uint64_t>(pieceSize_, end_ - next_);
  const bool beyondSize = fileSize_ && next_ >= *fileSize_;
  if (beyondSize && piecesBeyondSize_ >= growthWindow_) return std::nullopt;
  // The last piece ends at the size, so that the next READ is the one that finds the end.
  if (fileSize_ && !beyondSize) length = std::min(length, *fileSize_ - next_);

  const Range range{next_, static_cast<uint32_t>(length)};
  next_ += range.length;
  pieces_.push_back({.missing = range.offset, .end = next_, .beyondSize = beyondSize});
  piecesBeyondSize_ += beyondSize;
  ++unanswered_;
  return range;
}

void ReadPipeline::Widen(uint32_t maxLookAhead) {
  window_ = std::min(2 * window_, std::clamp<size_t>(maxLookAhead, 1, kMaxWindow));
}

// A file that has grown since its STAT is followed, with a window that widens again as it goes.
void ReadPipeline::Grow() { growthWindow_ = std::min(2 * growthWindow_, kMaxWindow); }

ReadPipeline::Piece& ReadPipeline::PieceAt(uint64_t offset) {
  return *std::ranges::upper_bound(pieces_, offset, {}, &Piece::end);
}

void ReadPipeline::OnData(uint64_t offset, Bytes data) {
  // Some servers mark the end of the file with empty data.
  if (data.empty() && offset >= fileSize_.value_or(0)) return OnEndOfFile(offset);

  Piece& piece = PieceAt(offset);
  if (data.size() > piece.end - offset) throw Outcome(SFTP_ERR_INVALID_REPLY);
  if (data.empty()) {
    Doubt(piece);
  } else {
    if (&piece == &pieces_.front()) {
      sink_(data);
    } else {
      piece.held.insert(piece.held.end(), data.begin(), data.end());
    }
    piece.missing += data.size();
    piece.doubts = 0;
    if (piece.beyondSize) Grow();
    if (piece.missing < piece.end) AskAgain(piece);
    DeliverInOrder();
  }
  Settle();
}

void ReadPipeline::OnEndOfFile(uint64_t offset) {
  PieceAt(offset).endOfFile = true;
  sawEndOfFile_ = true;
  Settle();
}

void ReadPipeline::AskAgain(const Piece& piece) {
  askAgain_.push_back({piece.missing, static_cast<uint32_t>(piece.end - piece.missing)});
}

void ReadPipeline::Doubt(Piece& piece) {
  if (++piece.doubts > kMaxDoubts) throw Outcome(SFTP_ERR_INVALID_REPLY);
  AskAgain(piece);
}

void ReadPipeline::DeliverInOrder() {
  while (!pieces_.empty()) {
    Piece& first = pieces_.front();
    if (!first.held.empty()) sink_(std::exchange(first.held, {}));
    if (first.missing < first.end) return;
    piecesBeyondSize_ -= first.beyondSize;
    pieces_.pop_front();
  }
}

// Counts a reply. When all are in, an end of file with data behind it was no end: the file has
// grown meanwhile, or the server is wrong.
void ReadPipeline::Settle() {
  if (--unanswered_ > 0 || !askAgain_.empty()) return;
  if (std::ranges::all_of(pieces_, [](const Piece& piece) { return piece.held.empty(); })) return;
  sawEndOfFile_ = false;
  for (Piece& piece : pieces_) {
    if (!std::exchange(piece.endOfFile, false)) continue;
    if (&piece == &pieces_.front()) {
      Doubt(piece);
    } else {
      AskAgain(piece);
    }
  }
}

}  // namespace kestorin
