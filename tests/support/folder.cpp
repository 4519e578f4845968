/*
 * Resolves names against one root folder and works on the files below it. Write, Read, MakeDir and
 * Exists go through Path and the local file system, while List and Shell have a "shell" peer run a
 * command in the folder by its Unix path. Holds joins Exists, Read and SameBytes into one
 * assertion result.
 */
#include "tests/support/folder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace kestorin::test {

std::string Folder::Remote(std::string_view name) const {
  return name.empty() ? root_ : root_ + '/' + std::string(name);
}

std::filesystem::path Folder::Path(std::string_view name) const {
  const std::string path = Local(name);
  // A u8string makes the path read these bytes as UTF-8; from a plain string, Windows would take
  // them in the ANSI code page.
  return std::u8string(path.begin(), path.end());
}

std::string Folder::Write(std::string_view name, std::string_view bytes) const {
  std::filesystem::create_directories(Path(name).parent_path());
  std::ofstream file(Path(name), std::ios::binary);
  // Without the flush, a failed write of buffered bytes would show only in the destructor, which
  // reports nothing.
  if (!(file << bytes << std::flush)) throw std::runtime_error("cannot write " + Remote(name));
  return Local(name);
}

std::string Folder::Read(std::string_view name) const {
  const std::ifstream file(Path(name), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + Remote(name));
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

void Folder::MakeDir(std::string_view name) const {
  std::filesystem::create_directories(Path(name));
}

bool Folder::Exists(std::string_view name) const { return std::filesystem::exists(Path(name)); }

testing::AssertionResult Folder::Holds(std::string_view name, std::string_view bytes) const {
  if (!Exists(name)) return testing::AssertionFailure() << name << " does not exist";
  return SameBytes(Read(name), bytes) << " in " << name;
}

std::vector<std::string> Folder::List() const {
  // Zero bytes end the names because a file name may hold a newline. A directory "a" with a file
  // "b" gives "a/" and "a/b".
  std::istringstream listing(
      Shell(R"(find . -mindepth 1 -type d -printf '%P/\0' -o -printf '%P\0')"));
  std::vector<std::string> names;
  for (std::string name; std::getline(listing, name, '\0');) names.push_back(name);
  std::ranges::sort(names);
  return names;
}

std::string Folder::Shell(const std::string& command) const {
  return Peer("shell", {{"command", command}, {"folder", root_}})["output"];
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, 0);
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // When one side is the start of the other, the position is the shorter length: "abc" against
  // "abcd" differs at 3.
  return testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " are expected, differing from "
         << std::ranges::mismatch(actual, expected).in1 - actual.begin();
}

}  // namespace kestorin::test
