// The local end of a transfer: an open file, and the temporary file of a transfer from or to
// memory.
#pragma once

#include <memory>
#include <optional>

#include "Component/foundation/bytes.h"
#include "Component/foundation/text.h"

namespace kestorin {

// Seconds since 1970, UTC.
struct FileTimes {
  uint32_t access = 0;
  uint32_t modification = 0;
};

// Movable; closes the file when it goes.
class LocalFile {
 public:
  enum class Mode {
    kRead,
    kReplace,  // Created, or emptied.
    kKeep,     // For writing; created when missing.
  };

  [[nodiscard]] bool Open(const WideString& path, Mode mode);
  bool IsOpen() const;
  // False when the system reports that written bytes were lost.
  bool Close();

  // Nothing for a device, or another file whose size does not tell how much there is to read.
  std::optional<uint64_t> Size() const;
  std::optional<FileTimes> Times() const;
  [[nodiscard]] bool Seek(uint64_t position);
  // The count read, which is 0 at the end of the file; nothing on failure.
  std::optional<size_t> Read(MutableBytes destination);
  // False unless every byte was written.
  [[nodiscard]] bool Write(Bytes bytes);

 private:
  friend bool SetLocalFileTimes(const WideString& path, FileTimes times);

  struct Closer {
    void operator()(HANDLE handle) const;
  };
  std::unique_ptr<void, Closer> handle_;
};

// Movable; deletes the file when it goes.
class TemporaryFile {
 public:
  [[nodiscard]] bool Create(Bytes content);
  bool Exists() const;
  const WideString& Path() const;

 private:
  struct Remover {
    void operator()(const WideString* path) const;
  };
  std::unique_ptr<const WideString, Remover> path_;
};

// A missing file is created empty.
[[nodiscard]] bool SetLocalFileTimes(const WideString& path, FileTimes times);

}  // namespace kestorin
