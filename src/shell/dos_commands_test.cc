// The shell's DOS side at the level of its commands: Tab completion of DOS
// names, which commands go to a DOS disk, and the words that only look like
// DOS paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/dos_commands.h"
#include "shell/interpreter.h"
#include "support/dos_disk.h"
#include "test_support.h"

namespace prodos {
namespace {

class DosCommandsTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::DosDiskBuilder disk;
    disk.AddFile("MASTER CREATE", 0x02, {18, 15}, {{18, 14}}, {4, 0, 1, 2, 3, 4});
    disk.AddFile("MAKE", 0x00, {18, 13}, {{18, 12}}, {0xC1, 0x8D, 0});
    testing::WriteFileBytes(Path("master.dsk"), disk.bytes());
    testing::BrowseFixture().WriteTo(Path("work.po"));
  }
};

TEST_F(DosCommandsTest, TabCompletesDosNamesForTheConsoleToEscape) {
  TestScreen screen;
  Shell shell(screen, PosixHost());
  using Names = std::vector<std::string>;
  auto complete = [&](const char* line, const char* word) {
    return shell.Completions(CompletionRequest{line, word, InputKind::kCommand});
  };
  for (const char* image : {"work.po", "master.dsk"}) {
    std::string tail = image;
    std::string word = "open";
    shell.DispatchCommand(kOpenCode, word, tail);
  }
  const CompletionList names = complete("export ", "ma");
  EXPECT_EQ(names.candidates, (Names{"MASTER CREATE", "MAKE"}));
  EXPECT_TRUE(names.host_paths);  // so that the blank comes out escaped
  EXPECT_EQ(complete("dir ", "/MASTER/MAS").candidates, (Names{"/MASTER/MASTER CREATE"}));
  EXPECT_EQ(complete("cd ", "/").candidates, (Names{"/WORK/", "/MASTER/"}));
  EXPECT_EQ(complete("cd ", "/WORK/G").candidates, (Names{"/WORK/GAMES/"}));
}

TEST_F(DosCommandsTest, HostPathsThatLookLikeDosPathsStayHostPaths) {
  // The DOS disk called as the host's first folder is: import and exportdir
  // on the ProDOS volume take "/tmp/..." for the host path it is.
  const std::string path = Path("NOTE.TXT");
  const std::string first = path.substr(1, path.find('/', 1) - 1);
  testing::WriteFileBytes(path, {'h', 'i', '\n'});
  auto result =
      testing::RunShell({"open master.dsk AS " + first, "cd /WORK", "import " + path,
                         "exportdir " + Path("out"), "cd /" + first, "dir", "e"},
                        {"work.po"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Importing... NOTE.TXT"), std::string::npos)
      << result.output;
  EXPECT_TRUE(std::filesystem::exists(Path("out/NOTETXT.TXT"))) << result.output;
  EXPECT_NE(
      result.output.find("DISK VOLUME 254\n\n A 002 MASTER CREATE\n T 002 MAKE\n\n"),
      std::string::npos)
      << result.output;
}

TEST(DosSessionName, TheImageFileNameMadeAVolumeName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/x/master.dsk", "MASTER"},
      {"/x/my games.do.gz", "MY.GAMES"},
      {"/x/3.2-blank.d13", "A3.2.BLANK"},  // a letter first
      {"/x/a very long disk name.woz", "A.VERY.LONG.DIS"},  // 15 at most
      {"/x/DOS 3.3 System Master (1983).po", "DOS.3.3.SYSTEM."},
      {"/x/.dsk", "A.DSK"},  // a hidden file: its whole name
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(SessionNameOfFile(path), name) << path;
}

}  // namespace
}  // namespace prodos
