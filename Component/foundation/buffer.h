// The growable byte container in which every message is built and from which it is parsed, with
// the SSH wire encodings of RFC 4251 section 5.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Component/foundation/bytes.h"
#include "Component/openssl/types.h"

namespace kestorin {

// Thrown by a writer whose bytes do not fit, so that nobody can go on as though they were stored.
struct BufferFull : std::length_error {
  BufferFull() : std::length_error("buffer limit reached") {}
};

class Buffer {
 public:
  static constexpr uint32_t kInitialCapacity = 32'800;
  static constexpr uint32_t kMaxReservation = 0x100000;
  static constexpr uint32_t kMaxCapacity = 0xA00000;
  static constexpr uint32_t kMaxString = 0x40000;

  Buffer();
  explicit Buffer(Bytes content);
  ~Buffer();  // Wipes the whole block.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Pointers and views into the buffer last until the next write to it.
  uint8_t* Ptr() { return data_.get() + read_; }
  Bytes View() const { return {data_.get() + read_, Length()}; }
  std::string_view Text() const { return AsText(View()); }
  uint32_t Length() const { return write_ - read_; }
  bool Empty() const { return read_ == write_; }
  uint32_t Capacity() const { return capacity_; }

  void Clear();
  // Both do nothing when fewer than `count` bytes are unread.
  void Consume(size_t count);
  void ConsumeEnd(size_t count);

  // Reserves bytes at the end for the caller to fill; null beyond the limits.
  [[nodiscard]] uint8_t* AppendSpace(size_t length);
  // AppendSpace for callers that cannot do without the bytes: throws BufferFull.
  uint8_t* Extend(size_t length);

  // Writers throw BufferFull beyond the limits. An uncounted 0 byte follows what they wrote.
  void Append(Bytes bytes);
  void AppendCString(std::string_view text) { Append(AsBytes(text)); }
  void PutChar(uint8_t value);
  void PutInt(uint32_t value);
  void PutInt64(uint64_t value);
  void PutString(Bytes bytes);
  void PutCString(std::string_view text) { PutString(AsBytes(text)); }
  void PutMPInt(const BIGNUM* number);
  [[nodiscard]] bool PutECPoint(const EC_GROUP* group, const EC_POINT* point);

  // Readers never pass the unread bytes. One that fails answers 0, false or nothing and sets
  // Malformed() until the next Clear(), so a parser may read all its fields and check once.
  bool Malformed() const { return malformed_; }
  bool Get(MutableBytes destination);
  uint8_t GetChar();
  uint32_t GetInt();
  uint64_t GetInt64();
  uint32_t PeekInt() const;
  std::optional<Bytes> GetString();
  // GetString as text; empty on failure.
  std::string_view GetText();
  // These answer the bytes read. Zero is an mpint of no bytes: Malformed() tells it from a failure.
  uint32_t GetMPInt(BIGNUM* number);
  uint32_t GetBignum16(BIGNUM* number);
  uint32_t GetBitCountedBignum(BIGNUM* numberOrNull);
  bool GetECPoint(const EC_GROUP* group, EC_POINT* point);
  // The next line without its LF or CR LF; nothing, and no failure, while it is incomplete.
  std::optional<std::string_view> GetLine();

 private:
  void Compact();
  bool Grow(size_t capacity);
  uint8_t* ExtendTerminated(size_t length);
  // The next bytes, consumed; when there are fewer, none are, and the buffer is malformed.
  std::optional<Bytes> Take(size_t count);
  bool ReadMagnitude(std::optional<Bytes> magnitude, BIGNUM* numberOrNull);

  uint32_t capacity_;
  std::unique_ptr<uint8_t[]> data_;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  bool malformed_ = false;
};

}  // namespace kestorin
