// The private folder that holds every local file of the SFTP fuzzer, temporary ones included.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestorin::fuzz {

class Scratch {
 public:
  Scratch();
  ~Scratch();

  // A small tree with a link back to its top. Its "file" is the source of single uploads.
  const std::filesystem::path& Source() const { return source_; }
  // The one folder that downloads may change. It lies deep, so that an escape stays in sight.
  const std::filesystem::path& Target() const { return target_; }

  void EmptyTarget() const;
  // Nothing has come or gone outside the target, and no file is still open.
  void CheckUntouched() const;

 private:
  std::vector<std::filesystem::path> ListOutsideTarget() const;

  std::filesystem::path root_, source_, target_;
  std::vector<std::filesystem::path> listing_;
};

void WriteWhole(const std::filesystem::path& path, std::string_view content);
std::string ReadWhole(const std::filesystem::path& path);

}  // namespace kestorin::fuzz
