#include "Component/ssh/compression.h"

#include <new>

namespace kestorin {
namespace {

constexpr uInt kChunkSize = 4096;

// Runs all of `source` through deflate or inflate.
bool Transform(z_stream& stream, int (*step)(z_streamp, int), Bytes source, Buffer& destination,
               uint32_t limit) {
  stream.next_in = source.data();
  stream.avail_in = static_cast<uInt>(source.size());
  do {
    stream.next_out = destination.Extend(kChunkSize);
    stream.avail_out = kChunkSize;
    const int result = step(&stream, Z_PARTIAL_FLUSH);
    destination.ConsumeEnd(stream.avail_out);
    // Z_BUF_ERROR only says that the chunk before ended exactly with the data.
    if ((result != Z_OK && result != Z_BUF_ERROR) || destination.Length() > limit) return false;
  } while (stream.avail_out == 0);
  return stream.avail_in == 0;
}

}  // namespace

Deflater::Deflater(int level) {
  if (deflateInit(&stream_, level) != Z_OK) throw std::bad_alloc();
}

Deflater::~Deflater() { deflateEnd(&stream_); }

bool Deflater::Compress(Bytes source, Buffer& destination) {
  return Transform(stream_, deflate, source, destination, Buffer::kMaxCapacity);
}

Inflater::Inflater() {
  if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
}

Inflater::~Inflater() { inflateEnd(&stream_); }

bool Inflater::Decompress(Bytes source, Buffer& destination, uint32_t limit) {
  return Transform(stream_, inflate, source, destination, limit);
}

}  // namespace kestorin
