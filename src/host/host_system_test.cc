#include "host/host_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/memory_host.h"
#include "test_support.h"
#include "transfer/import.h"

namespace prodos {
namespace {

class PosixHostTest : public testing::TempFolderTest {};

TEST_F(PosixHostTest, LooksFollowLinksAndTellWhatTheyFind) {
  HostSystem& host = PosixHost();
  testing::WriteFileBytes(Path("f"), {1, 2, 3});
  symlink("f", Path("link").c_str());
  symlink("nowhere", Path("dangling").c_str());
  symlink("/dev/null", Path("device").c_str());
  auto file = host.Look(Path("f"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->regular);
  EXPECT_EQ(file->size, 3u);
  auto link = host.Look(Path("link"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->link && link->regular && !link->dangling);
  auto dangling = host.Look(Path("dangling"));
  ASSERT_TRUE(dangling);  // a link to nothing exists, so nothing is written through it unasked
  EXPECT_TRUE(dangling->dangling && !dangling->regular);
  auto device = host.Look(Path("device"));
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->regular || device->folder);
  EXPECT_FALSE(host.Look(Path("missing")));
  EXPECT_FALSE(host.Look(""));
  EXPECT_FALSE(host.Look(Path("f") + std::string(1, '\0') + "x"));  // a NUL names nothing
  // "*" and "?" are plain characters.
  std::filesystem::create_directory(Path("q?*"));
  testing::WriteFileBytes(Path("q?*/g*"), {});
  EXPECT_TRUE(host.Look(Path("q?*/g*")));
}

TEST_F(PosixHostTest, ReadOnlyHoldsForEveryUserAndErrorsNameThePath) {
  HostSystem& host = PosixHost();
  testing::WriteFileBytes(Path("f"), {});
  chmod(Path("f").c_str(), 0444);
  EXPECT_TRUE(host.Look(Path("f"))->read_only);
  try {
    host.Open(Path("f"), HostSystem::Access::kReadWrite);
    ADD_FAILURE() << "opened a read-only file for writing";
  } catch (const HostError& error) {
    EXPECT_EQ(error.error, EACCES);
    EXPECT_EQ(DescribeHostError(error, folder_), "f: Permission denied");
  }
  try {
    host.Open(Path("out/missing"), HostSystem::Access::kRead);
    ADD_FAILURE();
  } catch (const HostError& error) {
    EXPECT_EQ(DescribeHostError(error, folder_), "out/missing: No such file or directory");
    EXPECT_EQ(DescribeHostError(error, "/elsewhere"), Path("out/missing") + ": No such file or directory");
  }
}

TEST_F(PosixHostTest, RenameWithoutReplacingNeverTakesAName) {
  HostSystem& host = PosixHost();
  testing::WriteFileBytes(Path("a"), {1});
  testing::WriteFileBytes(Path("b"), {2});
  EXPECT_FALSE(host.Rename(Path("a"), Path("b"), false));
  EXPECT_EQ(testing::ReadFileBytes(Path("b")), std::vector<uint8_t>{2});
  EXPECT_TRUE(host.Rename(Path("a"), Path("c"), false));
  EXPECT_TRUE(host.Rename(Path("c"), Path("b"), true));
  EXPECT_EQ(testing::ReadFileBytes(Path("b")), std::vector<uint8_t>{1});
  EXPECT_FALSE(host.Look(Path("a")));
}

TEST_F(PosixHostTest, AnUnnamedFileTakesANameOnlyWhenLinkedAndOnlyAFreeOne) {
  HostSystem& host = PosixHost();
  auto file = host.CreateUnnamed(folder_);
  if (!file) GTEST_SKIP() << "this file system makes no unnamed files";
  file->WriteAt(0, "abc", 3);
  EXPECT_TRUE(host.List(folder_).empty());  // nothing to see yet
  testing::WriteFileBytes(Path("taken"), {7});
  EXPECT_FALSE(host.LinkUnnamed(*file, Path("taken")));
  EXPECT_EQ(testing::ReadFileBytes(Path("taken")), std::vector<uint8_t>{7});
  EXPECT_TRUE(host.LinkUnnamed(*file, Path("named")));
  file->Close();
  EXPECT_EQ(testing::ReadFileBytes(Path("named")), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Dropped unnamed, it leaves nothing.
  auto dropped = host.CreateUnnamed(folder_);
  ASSERT_TRUE(dropped);
  dropped->WriteAt(0, "x", 1);
  dropped.reset();
  EXPECT_EQ(host.List(folder_).size(), 2u);
}

TEST_F(PosixHostTest, AnExchangeSwapsTwoFilesInOneStep) {
  HostSystem& host = PosixHost();
  testing::WriteFileBytes(Path("a"), {1});
  testing::WriteFileBytes(Path("b"), {2});
  if (!host.Exchange(Path("a"), Path("b")))
    GTEST_SKIP() << "this file system can't exchange names";
  EXPECT_EQ(testing::ReadFileBytes(Path("a")), std::vector<uint8_t>{2});
  EXPECT_EQ(testing::ReadFileBytes(Path("b")), std::vector<uint8_t>{1});
  // Nothing under the second name: nothing changes.
  EXPECT_FALSE(host.Exchange(Path("a"), Path("none")));
  EXPECT_EQ(testing::ReadFileBytes(Path("a")), std::vector<uint8_t>{2});
  EXPECT_FALSE(host.Look(Path("none")));
}

TEST_F(PosixHostTest, FoldersAreMadeOutsideInAndAFileInTheWayIsAnError) {
  HostSystem& host = PosixHost();
  EnsureHostFolder(host, Path("x/y/z"));
  EXPECT_TRUE(IsHostFolder(host, Path("x/y/z")));
  testing::WriteFileBytes(Path("file"), {});
  try {
    EnsureHostFolder(host, Path("file/sub"));
    ADD_FAILURE();
  } catch (const HostError& error) {
    EXPECT_EQ(error.error, ENOTDIR);
  }
}

TEST_F(PosixHostTest, SearchFindsOrdinaryAndHiddenFilesSorted) {
  for (const char* name : {"b.txt", "A.TXT", ".hidden", "c.bin"})
    testing::WriteFileBytes(Path(name), {});
  std::filesystem::create_directory(Path("folder.txt"));
  symlink("/dev/null", Path("device.txt").c_str());  // a link to a device matches nothing
  auto names = [&](const std::string& pattern, bool folders) {
    std::vector<std::string> found;
    for (const auto& entry : FindHostEntries(PosixHost(), Path(pattern), folders))
      found.push_back(entry.name);
    return found;
  };
  EXPECT_EQ(names("*.txt", false), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(names("*.txt", true), (std::vector<std::string>{"A.TXT", "b.txt", "folder.txt"}));
  EXPECT_EQ(names("*", false), (std::vector<std::string>{".hidden", "A.TXT", "b.txt", "c.bin"}));
  EXPECT_TRUE(names("nothing/*", false).empty());
}

TEST(MemoryHostTest, FailsAsAskedAndKeepsWhatItWasGiven) {
  MemoryHost host;
  host.AddFile("/work/a", {1, 2, 3});
  host.AddFolder("/work/sub");
  host.AddDevice("/dev/null");
  auto entries = host.List("/work");
  ASSERT_EQ(entries.size(), 2u);
  // The k-th call fails with the errno given, once.
  host.FailCall(2, EIO);
  EXPECT_TRUE(host.Look("/work/a"));
  EXPECT_THROW(host.Look("/work/a"), HostError);
  EXPECT_TRUE(host.Look("/work/a"));
  // A full disk: the bytes up to the limit land, then ENOSPC.
  host.LimitSpace(4);
  auto stream = host.CreateNew("/work/new");
  ASSERT_TRUE(stream);
  const uint8_t bytes[6] = {9, 9, 9, 9, 9, 9};
  try {
    stream->WriteAt(0, bytes, 6);
    ADD_FAILURE();
  } catch (const HostError& error) {
    EXPECT_EQ(error.error, ENOSPC);
  }
  EXPECT_EQ(host.Bytes("/work/new")->size(), 4u);
  EXPECT_FALSE(host.CreateNew("/work/a"));  // taken
  EXPECT_THROW(host.CreateNew("/work/nofolder/x"), HostError);
  host.LimitNameLength(8);
  EXPECT_THROW(host.CreateNew("/work/averylongname"), HostError);
  host.FailPath("/work/sub", EACCES);
  EXPECT_THROW(host.MakeFolder("/work/sub/x"), HostError);
}

}  // namespace
}  // namespace prodos
