/*
 * Builds a temporary tree with a source and a deeply nested target, and later detects whether
 * anything around the target has come or gone. The constructor takes a sorted list of paths once
 * the tree is complete, and CheckUntouched compares a fresh list with it. Only paths are compared,
 * so the contents of a source file may be rewritten between checks.
 */
#include "fuzz/scratch.h"

#include <fstream>
#include <sstream>

#include "fuzz/script.h"

namespace kestorin::fuzz {

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string name = fs::temp_directory_path() / "fuzz-XXXXXX";
  Check(mkdtemp(name.data()) != nullptr, "a scratch folder can be made");
  // The links in /proc/self/fd show resolved paths, so the prefix test in CheckUntouched needs a
  // root without symbolic links.
  root_ = fs::canonical(name);
  source_ = root_ / "source";
  target_ = root_ / "one/two/three/target";
  fs::create_directories(target_);
  fs::create_directories(source_ / "directory");
  fs::create_directory_symlink("..", source_ / "directory/link");
  WriteWhole(source_ / "file", "");
  WriteWhole(source_ / "directory/file", "a line\r\n");
  // Must follow temp_directory_path, which itself reads TMPDIR.
  setenv("TMPDIR", root_.c_str(), true);
  listing_ = ListOutsideTarget();
}

Scratch::~Scratch() { fs::remove_all(root_); }

void Scratch::EmptyTarget() const {
  for (const fs::path& entry : fs::directory_iterator(target_)) fs::remove_all(entry);
}

void Scratch::CheckUntouched() const {
  Check(ListOutsideTarget() == listing_, "no file appears or stays outside the target");
  for (const fs::path& descriptor : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor may be gone before its link is read, such as that of the iteration itself. The
    // path is then empty and passes.
    std::error_code closedMeanwhile;
    const fs::path file = fs::read_symlink(descriptor, closedMeanwhile);
    Check(!file.native().starts_with(root_.native()), "no file stays open");
  }
}

std::vector<fs::path> Scratch::ListOutsideTarget() const {
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator entry(root_); entry != end(entry); ++entry) {
    paths.push_back(*entry);
    // The target itself stays in the list, so its removal is noticed, but its contents do not.
    if (paths.back() == target_) entry.disable_recursion_pending();
  }
  // Directory iteration has no fixed order, and the lists are compared element by element.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void WriteWhole(const fs::path& path, std::string_view content) { std::ofstream(path) << content; }

std::string ReadWhole(const fs::path& path) {
  std::ostringstream content;
  content << std::ifstream(path).rdbuf();
  return content.str();
}

}  // namespace kestorin::fuzz
