#include "host/host_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/host_file.h"
#include "host/host_search.h"
#include "test_support.h"

namespace prodos {
namespace {

class HostPathTest : public testing::TempFolderTest {};

TEST_F(HostPathTest, ExpandMakesAbsolutePathsAndKeepsCase) {
  std::filesystem::create_directories(Path("WORK/SUB"));
  std::filesystem::current_path(Path("WORK/SUB"));
  EXPECT_EQ(ExpandHostPath("../x.hdv"), folder_ + "/WORK/x.hdv");
  EXPECT_EQ(ExpandHostPath("..\\Mixed.Po"), folder_ + "/WORK/Mixed.Po");
  EXPECT_EQ(ExpandHostPath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(ExpandHostPath("/../.."), "/");
  EXPECT_EQ(ExpandHostPath("out/"), folder_ + "/WORK/SUB/out/");
  EXPECT_EQ(ExpandHostPath("C:\\images\\disk.po"),
            "C:/images/disk.po");  // no drives here
  setenv("HOME", "/home/apple", 1);
  EXPECT_EQ(ExpandHostPath("~/disk.po"), "/home/apple/disk.po");
}

TEST(SplitHostPathTest, EightAndFour) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {{"/a/VERYLONGNAME.TEXT", "/a/", "VERYLONG", ".TEX"},
                        {"NAME.TAR.GZ", "", "NAME", ".TAR"},
                        {"/x/.profile", "/x/", "", ".pro"},
                        {"/x/NOTES", "/x/", "NOTES", ""},
                        {"C:NAME.PO", "C:", "NAME", ".PO"}};
  for (const auto& c : cases) {
    SplitPath split = SplitHostPath(c.path);
    EXPECT_EQ(split.folder, c.folder) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
    EXPECT_EQ(split.extension, c.extension) << c.path;
  }
}

TEST(WildcardTest, Matches) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*.*", "NOTES", true},      {"*.*", "a.txt", true},
      {"*.TXT", "read.txt", true}, {"*.TXT", "read.text", false},
      {"?.BIN", "a.bin", true},    {"?.BIN", "ab.bin", false},
      {"*", ".hidden", true},      {"A*B*C", "axxbyyc", true},
      {"A*B*C", "axxbyy", false},  {"", "x", false}};
  for (auto [pattern, name, match] : cases) {
    EXPECT_EQ(WildcardMatch(pattern, name), match) << pattern << " " << name;
  }
}

TEST_F(HostPathTest, SearchFindsOrdinaryAndHiddenFilesSorted) {
  for (const char* name : {"b.txt", "A.TXT", ".hidden", "c.bin"}) {
    testing::WriteFileBytes(Path(name), {});
  }
  std::filesystem::create_directory(Path("folder.txt"));
  symlink("/dev/null", Path("device.txt").c_str());  // a link to a device: a system file
  EXPECT_EQ(FindHostFiles(Path("*.txt")), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(FindHostFiles(Path("*")),
            (std::vector<std::string>{".hidden", "A.TXT", "b.txt", "c.bin"}));
  EXPECT_TRUE(FindHostFiles(Path("nothing/*")).empty());
}

TEST_F(HostPathTest, ExistsAndAttributes) {
  testing::WriteFileBytes(Path("f"), {});
  EXPECT_TRUE(HostFileExists(Path("f")));
  EXPECT_TRUE(HostFileExists(folder_));  // folders count
  EXPECT_FALSE(HostFileExists(""));
  EXPECT_FALSE(HostFileExists(Path("f*")));
  EXPECT_FALSE(HostFileExists(Path("missing")));
  // "*" and "?" are plain characters, in a name and in its folders; a link
  // exists even when it leads nowhere.
  std::filesystem::create_directory(Path("q?*"));
  testing::WriteFileBytes(Path("q?*/g*"), {});
  EXPECT_TRUE(HostFileExists(Path("q?*/g*")));
  symlink("nowhere", Path("dangling").c_str());
  EXPECT_TRUE(HostFileExists(Path("dangling")));
  unsigned attributes;
  ASSERT_TRUE(GetHostAttributes(Path("f"), attributes));
  EXPECT_EQ(attributes, kAttrArchive);
  chmod(Path("f").c_str(), 0444);
  ASSERT_TRUE(GetHostAttributes(Path("f"), attributes));
  EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
  // Read-only holds for every user, root included.
  EXPECT_EQ(testing::StopLine([&] {
              HostFile::Open(Path("f"), HostFile::Mode::kReadWrite, IoSite::kImageOpen);
            }),
            "Runtime error 005 at 0002:0010.");
  EXPECT_EQ(testing::StopLine([&] {
              HostFile::Open(Path("missing"), HostFile::Mode::kRead, IoSite::kImportOpen);
            }),
            "Runtime error 002 at 0004:0210.");
}

TEST(HostErrorTest, ErrnoToDosNumbers) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},  {EPERM, 5},
      {EROFS, 5},  {EISDIR, 5},  {EEXIST, 5}, {EBADF, 6},  {EINVAL, 12}, {EIO, 5}};
  for (auto [error, dos] : cases) EXPECT_EQ(DosErrorFromErrno(error), dos) << error;
  EXPECT_EQ(RuntimeErrorLine(15, IoSite::kFolderEnter),
            "Runtime error 015 at 0004:0020.");
}

}  // namespace
}  // namespace prodos
