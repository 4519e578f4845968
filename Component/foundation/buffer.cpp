/*
 * A queue of bytes in one block: appending moves write_, taking moves read_, and the content lies
 * between them. Appending can move the content or replace the block, so pointers and views from
 * earlier calls hold only until the next append. Writers throw BufferFull when there is no room,
 * except AppendSpace, which returns null. Readers that run short return zero or nothing and set
 * malformed_, which lasts until Clear, so a caller can read several fields and check once.
 */
#include "Component/foundation/buffer.h"

#include <algorithm>
#include <new>

namespace kestorin {
namespace {

constexpr uint32_t kGrowthMargin = 32'768;

}  // namespace

Buffer::Buffer() : capacity_(kInitialCapacity), data_(new uint8_t[kInitialCapacity]) {
  data_[0] = 0;
}

Buffer::Buffer(Bytes content) : Buffer() { Append(content); }

Buffer::~Buffer() { Wipe(data_.get(), capacity_); }

void Buffer::Clear() {
  read_ = write_ = 0;
  malformed_ = false;
}

void Buffer::Consume(size_t count) {
  if (count <= Length()) read_ += static_cast<uint32_t>(count);
}

void Buffer::ConsumeEnd(size_t count) {
  if (count <= Length()) write_ -= static_cast<uint32_t>(count);
}

uint8_t* Buffer::AppendSpace(size_t length) {
  if (length > kMaxReservation) return nullptr;
  if (Empty()) read_ = write_ = 0;
  // The comparison keeps one byte free past the content. Compacting waits until over half the
  // block has been read, so that little is moved for much space. With capacity 100, read_ 60,
  // write_ 90 and 20 bytes wanted, it brings write_ down to 30 and the bytes fit.
  while (write_ + length >= capacity_) {
    if (read_ > capacity_ / 2) {
      Compact();
    } else if (!Grow(capacity_ + length + kGrowthMargin)) {
      return nullptr;
    }
  }
  uint8_t* space = data_.get() + write_;
  write_ += static_cast<uint32_t>(length);
  return space;
}

void Buffer::Compact() {
  std::memmove(data_.get(), Ptr(), Length());
  write_ -= read_;
  read_ = 0;
}

// Not realloc, which would give the old block back unwiped.
bool Buffer::Grow(size_t capacity) {
  if (capacity > kMaxCapacity) return false;
  std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[capacity]);
  if (!larger) return false;
  // The content keeps its offset, so read_ and write_ stay valid.
  std::memcpy(larger.get() + read_, Ptr(), Length());
  Wipe(data_.get(), capacity_);
  data_ = std::move(larger);
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

uint8_t* Buffer::Extend(size_t length) {
  uint8_t* space = AppendSpace(length);
  if (!space) throw BufferFull();
  return space;
}

uint8_t* Buffer::ExtendTerminated(size_t length) {
  if (length >= kMaxReservation) throw BufferFull();  // Checked before length + 1 can wrap.
  uint8_t* space = Extend(length + 1);
  // The zero lies just past the content and is not counted: 3 bytes put into an empty buffer take
  // 4, and write_ then steps back to 3. The next append overwrites it.
  data_[--write_] = 0;
  return space;
}

// Every byte of a transfer passes here, and std::ranges::copy does not always become memcpy.
void Buffer::Append(Bytes bytes) {
  // `bytes` must not point into this buffer, whose old block may be freed here.
  uint8_t* space = ExtendTerminated(bytes.size());
  if (!bytes.empty()) std::memcpy(space, bytes.data(), bytes.size());
}

void Buffer::PutChar(uint8_t value) { *ExtendTerminated(1) = value; }

void Buffer::PutInt(uint32_t value) { StoreU32(ExtendTerminated(4), value); }

void Buffer::PutInt64(uint64_t value) {
  uint8_t* space = ExtendTerminated(8);
  StoreU32(space, HighPart(value));
  StoreU32(space + 4, LowPart(value));
}

void Buffer::PutString(Bytes bytes) {
  const auto size = static_cast<uint32_t>(bytes.size());
  PutInt(size);
  try {
    Append(bytes);
  } catch (const BufferFull&) {
    ConsumeEnd(sizeof size);  // A length without its bytes would swallow the fields after it.
    throw;
  }
}

std::optional<Bytes> Buffer::Take(size_t count) {
  if (count > Length()) {
    malformed_ = true;
    return std::nullopt;
  }
  const Bytes taken = View().first(count);
  // Only read_ moves, so the view stays good after this.
  Consume(count);
  return taken;
}

bool Buffer::Get(MutableBytes destination) {
  const auto bytes = Take(destination.size());
  if (bytes) std::ranges::copy(*bytes, destination.begin());
  return bytes.has_value();
}

uint8_t Buffer::GetChar() {
  const auto bytes = Take(1);
  return bytes ? bytes->front() : 0;
}

uint32_t Buffer::GetInt() {
  const auto bytes = Take(4);
  return bytes ? LoadU32(bytes->data()) : 0;
}

uint64_t Buffer::GetInt64() {
  const auto bytes = Take(8);
  return bytes ? MakeU64(LoadU32(bytes->data() + 4), LoadU32(bytes->data())) : 0;
}

// Too few bytes give 0 without setting malformed_, unlike GetInt.
uint32_t Buffer::PeekInt() const { return Length() >= 4 ? LoadU32(View().data()) : 0; }

std::optional<Bytes> Buffer::GetString() {
  const auto prefix = Take(4);
  if (!prefix) return std::nullopt;
  const uint32_t length = LoadU32(prefix->data());
  if (length > kMaxString) {
    malformed_ = true;
    return std::nullopt;
  }
  return Take(length);
}

// An empty string and a failed read look alike here; Malformed tells them apart.
std::string_view Buffer::GetText() { return AsText(GetString().value_or(Bytes())); }

std::optional<std::string_view> Buffer::GetLine() {
  const size_t end = Text().find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = Text().substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Overwrites the CR or LF, which is consumed next: "ab\r\n" has its zero put at index 2, and 4
  // bytes go.
  Ptr()[line.size()] = 0;
  Consume(end + 1);
  return line;
}

}  // namespace kestorin
