/*
 * Checks how local paths are split, which names may be used as they stand, and how directories are
 * created, listed and resolved on disk. The first two tests handle strings alone. The others run
 * in a fixture with a scratch folder of its own for the test, where shell commands set up files
 * and links for the code to find. Expectations that differ by platform hang on test::kWindows, so
 * the same cases run on both.
 */
#include "sftp/local_path.h"

#include <gmock/gmock.h>

#include "sftp/local_file.h"
#include "tests/support/folder.h"

namespace kestorin {
namespace {

using namespace std::string_view_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// The four parts are joined with bars, so an expected string holds three of them. The directory
// keeps its closing separator and the extension its dot: "/a/b/" is all directory, ".profile" all
// extension. A dot behind the colon of a stream does not start the extension, which is why
// ".txt:stream.x" stays whole.
TEST(LocalPath, Splits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:\\dir\\sub\\file.tar.gz", "C:|\\dir\\sub\\|file.tar|.gz"},
      {"/a.d/name", "|/a.d/|name|"},
      {"/a/b/", "|/a/b/||"},
      {".profile", "|||.profile"},
      {"dir/file.txt:stream.x", "|dir/|file|.txt:stream.x"},
      {"C:", "C:|||"},
      {"", "|||"},
  };
  for (const auto& [path, expected] : cases) {
    const auto [drive, directory, name, extension] = SplitLocalPath(path);
    EXPECT_EQ((testing::Message() << drive << '|' << directory << '|' << name << '|' << extension)
                  .GetString(),
              expected);
  }
}

TEST(LocalPath, TellsPlainNames) {
  const auto plain = [](std::string_view name) { return IsPlainLocalName(Utf8ToWide(name)); };
  for (const char* name : {"a", ".a", "..a", " a b.c", "é", "console", "com10", "a.nul"}) {
    EXPECT_TRUE(plain(name)) << name;
  }
  // The sv suffix keeps the length of "a\0b". As a plain C string it would end at the NUL and be
  // tested as "a", which is a good name.
  for (const std::string_view name : {""sv, "."sv, ".."sv, "../x"sv, "..\\x"sv, "a\0b"sv}) {
    EXPECT_FALSE(plain(name)) << name;
  }
  // These are refused on Windows and accepted elsewhere. A device name counts with an extension
  // behind it, so "Con.txt" is refused, while "a.nul" and "com10" above pass on both platforms.
  for (const char* name :
       {"C:x", "a:stream", "nul", "Con.txt", "aux .tar.gz", "COM1", "lpt²", "CONOUT$", "a.", "a ",
        "...", ".. ", "*", "a?", "<", "a|b", "\"", "a\tb"}) {
    EXPECT_EQ(plain(name), !test::kWindows) << name;
  }
  // Keys fold case on Windows, beyond ASCII too, and keep it elsewhere. An accent makes a
  // different name on both.
  EXPECT_EQ(LocalNameKey(Utf8ToWide("é.txt")) == LocalNameKey(Utf8ToWide("É.TXT")), test::kWindows);
  EXPECT_NE(LocalNameKey(Utf8ToWide("é")), LocalNameKey(Utf8ToWide("e")));
}

class LocalDirectory : public testing::Test {
 protected:
  WideString Path(std::string_view name) { return Utf8ToWide(folder_.Local(name)); }

  // With "/" behind a directory and "@" behind a link.
  std::vector<std::string> Read(std::string_view name) {
    const auto entries = ReadLocalDirectory(Path(name));
    std::vector<std::string> names;
    // value() throws if the directory could not be read, so a failed listing cannot pass for an
    // empty one.
    for (const LocalEntry& entry : entries.value()) {
      names.push_back(WideToUtf8(entry.name) + (entry.directory ? "/" : "") +
                      (entry.link ? "@" : ""));
    }
    return names;
  }

  test::Scratch folder_;
};

TEST_F(LocalDirectory, IsCreatedWithItsParentsOnRequest) {
  EXPECT_FALSE(CreateLocalDirectoryTree(Path("a/b"), false));
  // Mixed separators, a doubled one and one at the end still give three plain levels. The call
  // after it shows that an existing directory counts as success even without leave to create
  // parents.
  EXPECT_TRUE(CreateLocalDirectoryTree(Path("a\\b//é\\"), true));
  EXPECT_TRUE(CreateLocalDirectoryTree(Path("a/b"), false));
  EXPECT_THAT(folder_.List(), ElementsAre("a/", "a/b/", "a/b/é/"));
}

TEST_F(LocalDirectory, IsNotCreatedOverAFileOrWithoutEnd) {
  folder_.Write("file", "");
  std::string deep;
  // The path grows to 200,000 characters, beyond what either platform takes. The listing at the
  // end also proves that no first few levels were left behind.
  for (int i = 0; i < 100'000; ++i) deep += "d/";
  for (const WideString& path : {Path("file"), Path("file/below/it"), Path(deep), WideString()}) {
    EXPECT_FALSE(CreateLocalDirectoryTree(path, true)) << path.size();
  }
  EXPECT_THAT(folder_.List(), ElementsAre("file"));
}

TEST_F(LocalDirectory, IsReadWholeOrNotAtAll) {
  folder_.Shell("mkdir empty; touch .hidden é; ln -s empty link");
  // A link to a directory is reported as both, hence "link/@". The entries "." and ".." must not
  // appear.
  EXPECT_THAT(Read(""), UnorderedElementsAre("empty/", ".hidden", "é", "link/@"));
  EXPECT_THAT(Read("empty\\"), ElementsAre());
  EXPECT_EQ(KindOfLocalPath(Path("link")), PathKind::kDirectory);
  for (const WideString& path : {Path("missing"), Path(".hidden"), WideString()}) {
    EXPECT_FALSE(ReadLocalDirectory(path)) << WideToUtf8(path);
  }
}

TEST_F(LocalDirectory, ListsOddNamesSoThatTheyOpen) {
  // Each platform's oddity: bytes that are no UTF-8, and a name outside the ANSI code page.
  folder_.Shell(test::kWindows ? "touch 日本" : "touch \"$(printf 'a\\351\\342\\202')\"");
  const auto entries = ReadLocalDirectory(Path("")).value();
  ASSERT_EQ(entries.size(), 1u);
  // Opening the file by its listed name proves that the conversion to wide characters can be
  // undone. Outside Windows the name is the bytes 61 E9 E2 82, where E2 82 is a sequence cut
  // short.
  EXPECT_TRUE(LocalFile().Open(Path("") + WCHAR{'\\'} + entries[0].name, LocalFile::Mode::kRead));
}

TEST_F(LocalDirectory, ResolvesToOneAbsolutePath) {
  folder_.Shell("mkdir -p a/é; ln -s a/é link; ln -s loop loop");
  const std::string target = ResolveLocalLinks(Path("a/é")).value();
  EXPECT_THAT(target, testing::StartsWith(test::kWindows ? "Z:/" : "/"));
  EXPECT_THAT(target, testing::EndsWith("/a/é"));
  // Wine does not present a Unix link as one that can be resolved.
  EXPECT_EQ(ResolveLocalLinks(Path(test::kWindows ? "a\\..\\a\\é\\" : "link")), target);
  // A link to itself has no real path, so the answer is empty.
  EXPECT_EQ(ResolveLocalLinks(Path("loop")), std::nullopt);
}

}  // namespace
}  // namespace kestorin
