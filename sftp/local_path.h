// Local paths and directories.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Component/foundation/text.h"

namespace kestorin {

// Views into the path; in a row they give it back.
struct PathParts {
  std::string_view drive, directory, name, extension;
};
PathParts SplitLocalPath(std::string_view path);

WideString SlashesToBackslashesW(WideString path);
std::string BackslashesToSlashes(std::string path);

enum class PathKind { kMissing, kFile, kDirectory };
PathKind KindOfLocalPath(const WideString& path);

// True when the directory exists afterwards.
bool CreateLocalDirectoryTree(WideString path, bool createParents);

struct LocalEntry {
  WideString name;
  bool directory;  // Also a link or junction that leads to one.
  bool link;
};
// Every entry but "." and ".."; nothing when the directory cannot be read to its end.
std::optional<std::vector<LocalEntry>> ReadLocalDirectory(const WideString& path);

// The absolute path with every link resolved, in UTF-8 with slashes.
std::optional<std::string> ResolveLocalLinks(const WideString& path);

// Whether the name, put behind a directory, can only mean an ordinary entry of that directory.
bool IsPlainLocalName(WideView name);
// Equal for two names that the platform takes for the same entry.
WideString LocalNameKey(WideView name);

}  // namespace kestorin
