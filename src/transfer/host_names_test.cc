#include "transfer/host_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace prodos {
namespace {

class HostNamesTest : public testing::TempFolderTest {
 protected:
  void Touch(const std::string& name) { testing::WriteFileBytes(Path(name), {}); }
};

TEST_F(HostNamesTest, DerivedNames) {
  const std::tuple<const char*, uint8_t, const char*> cases[] = {
      {"HELLO", 0x04, "HELLO.TXT"},
      {"VERYLONGNAME", 0xFC, "VERYLONG.BAS"},
      {"MY.FILE", 0x06, "MYFILE.BIN"},
      {"A..B.C", 0x04, "ABC.TXT"},
      {"X", 0x2A, "X.$2A"},
      {"X", 0x00, "X.$$$"},
      {"../../ETC", 0x04, "__ETC.TXT"},
      {"A/B\\C", 0x04, "A_B_C.TXT"},
      {"\x01\x7f", 0x04, "__.TXT"},
      {"...", 0x04, "_.TXT"},
      {"", 0x04, "_.TXT"}};
  for (auto [name, type, expected] : cases) {
    EXPECT_EQ(HostNameFor(name, type).value_or("(none)"), expected) << name;
  }
}

TEST_F(HostNamesTest, NumbersTakenNamesPastNine) {
  Touch("HELLO.TXT");
  EXPECT_EQ(HostNameFor("HELLO", 4), "HELLO0.TXT");
  Touch("HELLO0.TXT");
  EXPECT_EQ(HostNameFor("HELLO", 4), "HELLO1.TXT");
  for (int i = 1; i <= 9; ++i) Touch("HELLO" + std::to_string(i) + ".TXT");
  EXPECT_EQ(HostNameFor("HELLO", 4), "HELLO10.TXT");
  Touch("HELLO10.TXT");
  EXPECT_EQ(HostNameFor("HELLO", 4), "HELLO11.TXT");

  Touch("VERYLONG.BAS");
  EXPECT_EQ(HostNameFor("VERYLONGNAME", 0xFC), "VERYLON0.BAS");
  for (int i = 0; i <= 9; ++i) Touch("VERYLON" + std::to_string(i) + ".BAS");
  EXPECT_EQ(HostNameFor("VERYLONGNAME", 0xFC), "VERYLO10.BAS");

  Touch("SEVENCH.TXT");
  EXPECT_EQ(HostNameFor("SEVENCH", 4), "SEVENCH0.TXT");
}

TEST_F(HostNamesTest, AFolderCountsAsTaken) {
  mkdir(Path("GAME.SYS").c_str(), 0755);
  EXPECT_EQ(HostNameFor("GAME", 0xFF), "GAME0.SYS");
}

TEST_F(HostNamesTest, EnsureHostFolderMakesWhatIsMissing) {
  EnsureHostFolder(Path("out/sub/"));
  struct stat info {};
  EXPECT_EQ(stat(Path("out/sub").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EnsureHostFolder(Path("out/sub/"));  // existing folders are left alone
  EXPECT_EQ(std::filesystem::current_path(), folder_);

  Touch("blocker");
  EXPECT_EQ(
      testing::StopLine([&] { EnsureHostFolder(Path("blocker/x/")); }).substr(0, 17),
      "Runtime error 005");
  EXPECT_EQ(testing::StopLine([&] { EnsureHostFolder("C:/OUT/"); }).substr(0, 17),
            "Runtime error 015");
}

}  // namespace
}  // namespace prodos
