#include "sftp/local_file.h"

#include <gtest/gtest.h>

#include <array>

#include "sftp/local_path.h"
#include "tests/support/folder.h"

namespace kestorin {
namespace {

using Mode = LocalFile::Mode;

class LocalFileTest : public testing::Test {
 protected:
  WideString Path(std::string_view name) { return Utf8ToWide(folder_.Local(name)); }

  test::Scratch folder_;
  LocalFile file_;
};

TEST_F(LocalFileTest, ReplacesKeepsAndReads) {
  const std::string content = test::RandomBytes(2'500'000);
  folder_.Write("d/ü😀", content + "stale");
  ASSERT_TRUE(file_.Open(SlashesToBackslashesW(Path("d/ü😀")), Mode::kReplace));
  EXPECT_TRUE(file_.Write(AsBytes(content)));
  ASSERT_TRUE(file_.Open(Path("d/ü😀"), Mode::kKeep));
  EXPECT_TRUE(file_.Seek(file_.Size().value()));
  EXPECT_TRUE(file_.Write(AsBytes("end")));
  EXPECT_TRUE(file_.Close());
  EXPECT_TRUE(folder_.Holds("d/ü😀", content + "end"));

  std::vector<uint8_t> bytes(content.size() + 10);
  ASSERT_TRUE(file_.Open(Path("d/ü😀"), Mode::kRead));
  EXPECT_EQ(file_.Read(bytes), content.size() + 3);
  EXPECT_TRUE(AsText(bytes).starts_with(content + "end"));
  EXPECT_EQ(file_.Read(bytes), 0u);
  EXPECT_FALSE(file_.Write(bytes));
}

TEST_F(LocalFileTest, ReachesBeyondFourGibibytes) {
  constexpr uint64_t kOffset = (uint64_t{5} << 30) + 7;
  ASSERT_TRUE(file_.Open(Path("sparse"), Mode::kKeep));
  EXPECT_EQ(file_.Size(), 0u);
  EXPECT_TRUE(file_.Seek(kOffset) && file_.Write(AsBytes("x")));
  EXPECT_EQ(file_.Size(), kOffset + 1);
  EXPECT_FALSE(file_.Seek(UINT64_MAX));
}

TEST_F(LocalFileTest, RefusesWhatIsNoFile) {
  folder_.MakeDir("directory");
  std::vector<std::string> names = {"directory", "missing/file"};
  if (!test::kWindows) {
    folder_.Shell("mkfifo fifo");
    names.push_back("fifo");
  }
  for (const std::string& name : names) {
    for (const Mode mode : {Mode::kRead, Mode::kReplace, Mode::kKeep}) {
      EXPECT_FALSE(file_.Open(Path(name), mode)) << name;
    }
  }
  std::array<uint8_t, 1> byte{};
  EXPECT_FALSE(file_.Open(Path("missing"), Mode::kRead));
  EXPECT_FALSE(file_.Size() || file_.Times() || file_.Read(byte) || file_.Write(byte));
}

TEST_F(LocalFileTest, AFullDiskFailsTheWrite) {
  ASSERT_TRUE(file_.Open(Utf8ToWide(test::NativePath("/dev/full")), Mode::kReplace));
  EXPECT_FALSE(file_.Write(AsBytes("lost")));
}

TEST_F(LocalFileTest, OnlyAnOrdinaryFileHasASize) {
  folder_.Shell("touch empty; truncate -s 9000 hole");
  std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {folder_.Local("empty"), 0},
      {folder_.Local("hole"), 9000},
      {test::NativePath("/dev/zero"), std::nullopt}};
  if (!test::kWindows) cases.push_back({"/proc/self/status", std::nullopt});
  for (const auto& [path, size] : cases) {
    ASSERT_TRUE(file_.Open(Utf8ToWide(path), Mode::kRead)) << path;
    EXPECT_EQ(file_.Size(), size) << path;
  }
}

TEST_F(LocalFileTest, TimesAreSetAndReadInUtcAlsoAfter2038) {
  folder_.Write("file", "kept");
  ASSERT_TRUE(SetLocalFileTimes(Path("file"), {1'000'000'000, 4'000'000'000}));
  EXPECT_EQ(folder_.Shell("stat -c '%X %Y %s' file"), "1000000000 4000000000 4\n");
  ASSERT_TRUE(file_.Open(Path("file"), Mode::kRead));
  EXPECT_EQ(file_.Times().value().access, 1'000'000'000u);
  EXPECT_EQ(file_.Times().value().modification, 4'000'000'000u);

  EXPECT_TRUE(SetLocalFileTimes(Path("new"), {}));
  EXPECT_EQ(folder_.Shell("stat -c '%Y %s' new"), "0 0\n");
  EXPECT_FALSE(SetLocalFileTimes(Path("missing/file"), {}));
}

TEST_F(LocalFileTest, ATemporaryFileGoesWithItsLastOwner) {
  const test::ScopedVariable directory(test::kWindows ? "TMP" : "TMPDIR", folder_.Local());
  TemporaryFile first;
  ASSERT_TRUE(first.Create(AsBytes("secret")));
  {
    const TemporaryFile second = std::move(first);
    EXPECT_FALSE(first.Exists());
    EXPECT_EQ(KindOfLocalPath(second.Path()), PathKind::kFile);
    EXPECT_EQ(folder_.Shell("cat qel*"), "secret");
    if (!test::kWindows) {
      EXPECT_EQ(folder_.Shell("stat -c %a qel*"), "600\n");
    }
  }
  EXPECT_TRUE(folder_.List().empty());
}

TEST_F(LocalFileTest, NoTemporaryFileIsMadeInAMissingDirectory) {
  const test::ScopedVariable directory(test::kWindows ? "TMP" : "TMPDIR", folder_.Local("missing"));
  EXPECT_FALSE(TemporaryFile().Create({}));
}

}  // namespace
}  // namespace kestorin
