// Files for a test to transfer and to check. Names are UTF-8 and relative, with slashes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/peer.h"

namespace kestorin::test {

// A folder that exists already, such as a server's "root". Failures throw.
class Folder {
 public:
  explicit Folder(std::string unixPath) : root_(std::move(unixPath)) {}

  // The path as servers and tools know it; of the folder itself without a name.
  std::string Remote(std::string_view name = {}) const;
  // The path to give the library as a local one.
  std::string Local(std::string_view name = {}) const { return NativePath(Remote(name)); }

  // Makes the folders above it too, and returns Local(name).
  std::string Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  void MakeDir(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Whether the file has just these bytes. A failure names the first difference, not the contents.
  testing::AssertionResult Holds(std::string_view name, std::string_view bytes) const;
  // Everything below the folder, sorted, with "/" behind directories.
  std::vector<std::string> List() const;

  // Runs a Unix shell command here and returns its output: for key tools, and for links, modes and
  // times, which a program under Wine cannot reach.
  std::string Shell(const std::string& command) const;

 private:
  std::filesystem::path Path(std::string_view name) const;

  std::string root_;
};

// An empty folder that is removed with this object.
class Scratch : private Peer, public Folder {
 public:
  Scratch() : Peer("scratch"), Folder((*this)["root"]) {}
};

// Bytes in which any shifted, lost or repeated block shows; the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed = 1);

testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

}  // namespace kestorin::test
