#include "transfer/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"
#include "volume/navigation.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;

class ExportTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::FilesFixture().WriteTo(Path("files.po"));
    image_before_ = ReadFileBytes(Path("files.po"));
  }
  testing::RunResult Run(const std::vector<std::string>& lines) {
    auto all = lines;
    all.push_back("exit");
    return RunShell(all, {"files.po"});
  }
  std::vector<uint8_t> image_before_;
};

TEST_F(ExportTest, EveryShapeComesOutByteForByte) {
  const char* names[] = {"SEED0", "SEED100", "SAP1000", "TREE200K", "SPARSE", "TREEHOLE"};
  std::vector<std::string> lines;
  for (const char* name : names)
    lines.push_back(std::string("export ") + name + " " + name + ".out");
  auto result = Run(lines);
  EXPECT_EQ(result.status, 0) << result.output;
  for (const char* name : names) {
    EXPECT_EQ(ReadFileBytes(Path(std::string(name) + ".out")),
              testing::ExpectedFilesFixtureBytes(name))
        << name;
  }
  EXPECT_EQ(ReadFileBytes(Path("files.po")), image_before_);  // export only reads
}

TEST_F(ExportTest, DerivedNameAndNumbering) {
  auto result = Run({"export sap1000", "export SAP1000", "sap1000"});
  EXPECT_EQ(ReadFileBytes(Path("SAP1000.BIN")),
            testing::ExpectedFilesFixtureBytes("SAP1000"));
  EXPECT_EQ(ReadFileBytes(Path("SAP10000.BIN")),
            testing::ExpectedFilesFixtureBytes("SAP1000"));
  EXPECT_EQ(ReadFileBytes(Path("SAP10001.BIN")),
            testing::ExpectedFilesFixtureBytes("SAP1000"));
  EXPECT_EQ(result.output.find("Overwrite"), std::string::npos);
}

TEST_F(ExportTest, TypedHostNamesAreKeptWholeAndFoldersMade) {
  auto result = Run({"export SEED100 out/sub/hello_world.text"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFileBytes(Path("out/sub/hello_world.text")),
            testing::ExpectedFilesFixtureBytes("SEED100"));
}

TEST_F(ExportTest, OverwriteAnswers) {
  const std::pair<const char*, bool> answers[] = {
      {"y", true}, {"Y", true},  {"j", true},  {"J", true}, {"s", true},
      {"S", true}, {"n", false}, {"x", false}, {"", false}, {"yes", true}};
  for (auto [answer, yes] : answers) {
    testing::WriteFileBytes(Path("target"), {1, 2, 3});
    auto result = Run({"export SEED100 target", answer});
    EXPECT_NE(result.output.find("File exists. Overwrite? " + std::string(answer) + "\n"),
              std::string::npos);
    const std::vector<uint8_t> untouched = {1, 2, 3};
    EXPECT_EQ(ReadFileBytes(Path("target")),
              yes ? testing::ExpectedFilesFixtureBytes("SEED100") : untouched)
        << "answer '" << answer << "'";
  }
}

TEST_F(ExportTest, RefusalsCreateNothing) {
  auto result = Run({"export NOSUCH", "export SUBDIR", "export ODD odd.out", "FILES",
                     "export SEED100 files.po", "export SEED100 " + Path("files.po")});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("Command: export NOSUCH\nError: File not found\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: export SUBDIR\nError: Not a file!\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: export ODD odd.out\nError: Not a file!\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: FILES\nError: Not a file!\n\n"),
            std::string::npos);
  EXPECT_NE(
      result.output.find(
          "Command: export SEED100 files.po\nError: Can't overwrite the open disk!\n\n"),
      std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("SUBDIR.DIR")));
  EXPECT_FALSE(std::filesystem::exists(Path("odd.out")));
  EXPECT_EQ(ReadFileBytes(Path("files.po")), image_before_);
}

TEST_F(ExportTest, ExportDirectoryWritesEveryFileOnce) {
  testing::BrowseFixture().WriteTo(Path("work.po"));
  auto result =
      RunShell({"exportdir", "exportdir 'out/with blank'", "exit"}, {"work.po"});
  EXPECT_NE(result.output.find("Exporting... HELLO.TXT\nExporting... LETTER1.TXT\n"
                               "Exporting... LETTER2.TXT\nCommand: exportdir"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("LETTER2.TXT")), testing::Pattern(30, 4));
  EXPECT_FALSE(std::filesystem::exists(Path("GAMES.DIR")));
  // Into a folder, made when missing.
  EXPECT_NE(result.output.find("Exporting... out/with blank/HELLO.TXT\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("out/with blank/LETTER2.TXT")), testing::Pattern(30, 4));
}

TEST_F(ExportTest, SameBaseNamesAreNumbered) {
  testing::FixtureVolume v(280, "V");
  v.AddFile(2, "LONGNAME.A", 4, testing::Pattern(3, 1));
  v.AddFile(2, "LONGNAMEB", 4, testing::Pattern(3, 2));
  v.WriteTo(Path("v.po"));
  RunShell({"exportdir", "exit"}, {"v.po"});
  EXPECT_EQ(ReadFileBytes(Path("LONGNAME.TXT")), testing::Pattern(3, 1));
  EXPECT_EQ(ReadFileBytes(Path("LONGNAM0.TXT")), testing::Pattern(3, 2));
}

TEST_F(ExportTest, HostFailuresEndTheProgram) {
  if (std::filesystem::exists("/dev/full")) {
    auto full = Run({"export SAP1000 /dev/full", "y"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.output.find("ERROR: IO error\n"), std::string::npos);
  }
  testing::WriteFileBytes(Path("blocked"), {});
  auto blocked = Run({"export SEED100 blocked/x.txt"});
  EXPECT_EQ(blocked.status, 5);
  EXPECT_NE(blocked.output.find("Runtime error 005 at 0004:0010.\n"), std::string::npos);
}

}  // namespace
}  // namespace prodos
