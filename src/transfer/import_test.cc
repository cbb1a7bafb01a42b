#include "transfer/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"
#include "volume/navigation.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::ReadFileBytes;
using testing::RunShell;

class ImportTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directory(Path("in"));
  }
  void TearDown() override {
    // Every import leaves a volume that passes the consistency check.
    for (const auto& image : images_) {
      auto problems = testing::CheckVolume(ReadFileBytes(Path(image)));
      EXPECT_TRUE(problems.empty())
          << image << ": " << ::testing::PrintToString(problems);
    }
    TempFolderTest::TearDown();
  }
  void Input(const std::string& name, const std::vector<uint8_t>& data) {
    testing::WriteFileBytes(Path("in/" + name), data);
  }
  void UseImage(const FixtureVolume& fixture, const std::string& name = "v.po") {
    fixture.WriteTo(Path(name));
    images_.push_back(name);
  }
  testing::RunResult Import(const std::string& pattern,
                            const std::vector<std::string>& before = {},
                            Clock clock = testing::FixedClock,
                            const std::string& image = "v.po") {
    std::vector<std::string> lines = before;
    lines.push_back("import");
    lines.push_back(pattern);
    lines.push_back("exit");
    return RunShell(lines, {image}, std::move(clock));
  }
  // The entry `name` of the root (or of `dir` below it).
  DirEntry Entry(const std::string& name, const std::string& dir = "") {
    testing::TestVolume volume = testing::OpenImagePath(Path("v.po"));
    uint16_t directory = kRootBlock;
    if (!dir.empty()) directory = testing::EntryIn(volume, dir).entry.key_pointer();
    const DirEntry entry = testing::EntryIn(volume, name, directory).entry;
    volume.Close();
    return entry;
  }
  std::vector<std::string> images_;
};

TEST_F(ImportTest, StorageTypesAndBlockCountsBySize) {
  struct Case {
    std::size_t size;
    uint8_t storage;
    uint16_t blocks_used;
  };
  const Case cases[] = {{0, kSeedling, 1},       {511, kSeedling, 1},
                        {512, kSapling, 2},      {1000, kSapling, 3},
                        {131071, kSapling, 257}, {131072, kTree, 258},
                        {131073, kTree, 260},    {200000, kTree, 394}};
  for (const auto& c : cases)
    Input("F" + std::to_string(c.size), testing::Pattern(c.size, 9));
  UseImage(FixtureVolume(1600, "V"));
  auto result = Import("in/*");
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> exports;
  for (const auto& c : cases) {
    std::string name = "F" + std::to_string(c.size);
    DirEntry e = Entry(name);
    EXPECT_EQ(e.storage_type(), c.storage) << name;
    EXPECT_EQ(e.blocks_used(), c.blocks_used) << name;
    EXPECT_EQ(e.eof(), c.size) << name;
    EXPECT_EQ(e.header_pointer(), 2) << name;
    exports.push_back("export " + name + " " + name + ".back");
  }
  exports.push_back("exit");
  RunShell(exports, {"v.po"});
  for (const auto& c : cases) {
    std::string name = "F" + std::to_string(c.size);
    EXPECT_EQ(ReadFileBytes(Path(name + ".back")), testing::Pattern(c.size, 9)) << name;
  }
  // Blocks of one file come in ascending order: key, then data.
  DirEntry sapling = Entry("F1000");
  EXPECT_LT(sapling.key_pointer(), Entry("F131071").key_pointer());
}

TEST_F(ImportTest, NamesTypesAndAuxType) {
  for (const char* name : {"READ_ME.DOC", "GAME.SYS", "NOTES", "MY-FILE.TXT", "1FILE.TXT",
                           ".profile", "verylongname.text"}) {
    Input(name, {1});
  }
  UseImage(FixtureVolume(1600, "V"));
  auto result = Import("in/*.*");
  EXPECT_NE(result.output.find("Importing... .profile\n"), std::string::npos);
  const std::tuple<const char*, uint8_t, uint16_t> cases[] = {
      {"READ.ME.DOC", 0x06, 0}, {"GAME.SYS", 0xFF, 0x2000}, {"NOTES", 0x06, 0},
      {"MY.FILE.TXT", 0x04, 0}, {"A1FILE.TXT", 0x04, 0},    {"A.PRO", 0x06, 0},
      {"VERYLONG.TEX", 0x06, 0}};
  for (auto [name, type, aux] : cases) {
    DirEntry e = Entry(name);
    EXPECT_EQ(e.file_type(), type) << name;
    EXPECT_EQ(e.aux_type(), aux) << name;
  }
}

TEST_F(ImportTest, AccessFromHostAttributes) {
  HostEntry entry;
  EXPECT_EQ(ImportAccess(entry), 0xC3);
  entry.regular = true;
  EXPECT_EQ(ImportAccess(entry), 0xE3);
  entry.read_only = true;
  EXPECT_EQ(ImportAccess(entry), 0x61);
  entry.regular = false;
  EXPECT_EQ(ImportAccess(entry), 0x41);
  Input("RO.TXT", {1});
  Input("RW.TXT", {1});
  chmod(Path("in/RO.TXT").c_str(), 0444);
  UseImage(FixtureVolume(280, "V"));
  Import("in/*");
  EXPECT_EQ(Entry("RO.TXT").access(), 0x61);
  EXPECT_EQ(Entry("RW.TXT").access(), 0xE3);
}

TEST_F(ImportTest, DateWordsFromTheClock) {
  const std::tuple<DateTime, uint16_t, uint16_t> cases[] = {
      {{2024, 3, 15, 14, 5}, 0x306F, 0x0E05},
      {{2027, 1, 2, 3, 4}, 27 * 512 + 32 + 2, 0x0304},
      {{2030, 12, 31, 23, 59}, 30 * 512 + 12 * 32 + 31, 0x173B}};
  Input("A.TXT", {1});
  for (auto [when, date, time] : cases) {
    UseImage(FixtureVolume(280, "V"));
    Import("in/A.TXT", {}, [when = when] { return when; });
    DirEntry e = Entry("A.TXT");
    EXPECT_EQ(e.creation(), date | (static_cast<uint32_t>(time) << 16)) << when.year;
    EXPECT_EQ(e.last_mod(), e.creation());
  }
}

TEST_F(ImportTest, AFullVolumeDirectoryDoesNotGrow) {
  FixtureVolume v(1600, "V");
  for (int i = 0; i < 51; ++i)
    v.AddFile(2, "F" + std::to_string(i), 4, {});  // four full blocks
  UseImage(v);
  Input("NEW.TXT", testing::Pattern(700));
  Input("ZZZ.TXT", {1});
  auto before = ReadFileBytes(Path("v.po"));
  auto result = Import("in/*");
  EXPECT_NE(result.output.find("Importing... NEW.TXT\nError: Directory full!\n\n"
                               "Importing... ZZZ.TXT\nError: Directory full!\n\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
}

TEST_F(ImportTest, FullSubdirectoryGrowsAndItsParentEntryFollows) {
  FixtureVolume v(1600, "V");
  v.AddFile(2, "FIRST", 4, {});
  uint16_t sub = v.AddSubdir(2, "SUB");
  for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, {});
  UseImage(v);
  Input("NEW.TXT", {1, 2, 3});
  auto result = Import("in/NEW.TXT", {"cd sub"});
  EXPECT_EQ(result.status, 0);
  DirEntry sub_entry = Entry("SUB");
  EXPECT_EQ(sub_entry.blocks_used(), 2);
  EXPECT_EQ(sub_entry.eof(), 1024u);
  EXPECT_EQ(Entry("NEW.TXT", "SUB").header_pointer(), sub);
}

TEST_F(ImportTest, DiskFullChangesNothing) {
  FixtureVolume v(280, "V");
  UseImage(v);
  Input("A.TXT", testing::Pattern(600));
  Input("BIG.BIN", testing::Pattern(200000));
  auto before = ReadFileBytes(Path("v.po"));
  auto result = Import("in/BIG.BIN");
  EXPECT_NE(result.output.find("Importing... BIG.BIN\nError: Disk full!\n\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
  result = Import("in/*.*");  // the file that fits still goes in
  EXPECT_EQ(Entry("A.TXT").eof(), 600u);
}

TEST_F(ImportTest, DiskFullCountsTheBlockAGrowingDirectoryNeeds) {
  FixtureVolume v(280, "V");
  const uint16_t sub = v.AddSubdir(2, "SUB");
  for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, {});
  // Leave exactly the file's 4 blocks free: the directory's new block is
  // one too many.
  std::vector<uint16_t> free_blocks;
  for (uint16_t b = 0; b < 280; ++b)
    if (v.IsFree(b)) free_blocks.push_back(b);
  for (std::size_t i = 4; i < free_blocks.size(); ++i) v.SetFree(free_blocks[i], false);
  UseImage(v);
  Input("NEW.BIN", testing::Pattern(1500));  // a sapling: 3 data blocks and its index
  const auto before = ReadFileBytes(Path("v.po"));
  auto result = Import("in/NEW.BIN", {"cd SUB"});
  EXPECT_EQ(result.status, 4) << result.output;
  EXPECT_NE(result.output.find("Importing... NEW.BIN\nError: Disk full!\n\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
  images_.clear();  // the blocks marked used above belong to nothing
}

TEST_F(ImportTest, AHostFileLargerThanAProdosFileIsRefused) {
  std::filesystem::resize_file(  // sparse: no disk space
      (testing::WriteFileBytes(Path("in/HUGE.BIN"), {}), Path("in/HUGE.BIN")),
      kMaxImportSize + 1);
  UseImage(FixtureVolume(280, "V"));
  const auto before = ReadFileBytes(Path("v.po"));
  auto result = Import("in/HUGE.BIN");
  EXPECT_NE(result.output.find("Importing... HUGE.BIN\nError: File too big!\n\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
}

TEST_F(ImportTest, SecondRunReportsFileExists) {
  Input("A.TXT", {1});
  Input("B.BIN", {2});
  UseImage(FixtureVolume(280, "V"));
  auto first = Import("in/*.*");
  EXPECT_NE(
      first.output.find("Which file? in/*.*\nImporting... A.TXT\nImporting... B.BIN\n"),
      std::string::npos);
  auto second = Import("in/*.*");
  EXPECT_NE(second.output.find("Importing... A.TXT\nError: File exists!\n\n"),
            std::string::npos);
  testing::TestVolume volume = testing::OpenImagePath(Path("v.po"));
  EXPECT_EQ(volume->volume_header().file_count(), 2);
  EXPECT_FALSE(volume->bitmap().changed());
  volume.Close();
}

TEST_F(ImportTest, NothingMatchedOrTypedChangesNothing) {
  UseImage(FixtureVolume(280, "V"));
  auto before = ReadFileBytes(Path("v.po"));
  auto result = Import("in/*.none");
  EXPECT_NE(
      result.output.find("Which file? in/*.none\nError: File not found\n\nCommand: exit"),
      std::string::npos);
  result = Import("");  // nothing typed: nothing to report
  EXPECT_NE(result.output.find("Which file? \nCommand: exit"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
}

TEST_F(ImportTest, TheOpenImageAndFoldersAreNotImported) {
  std::filesystem::create_directory(Path("in/folder"));
  UseImage(FixtureVolume(280, "V"), "in/v.po");
  images_.pop_back();
  auto result = RunShell({"import", "in/*", "exit"}, {"in/v.po"});
  EXPECT_NE(result.output.find("Which file? in/*\nCommand: exit"), std::string::npos);
  EXPECT_EQ(result.output.find("folder"), std::string::npos);
  EXPECT_TRUE(testing::CheckVolume(ReadFileBytes(Path("in/v.po"))).empty());
}

TEST_F(ImportTest, ImportIntoAnEntryNamedLikeTheVolume) {
  Input("V", {7});
  UseImage(FixtureVolume(280, "V"));
  auto result = Import("in/V");
  EXPECT_EQ(result.output.find("File exists!"), std::string::npos);
  EXPECT_EQ(Entry("V").storage_type(), kSeedling);
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

TEST_F(ImportTest, APlainImportSaysWhenDashBOrDashTWouldConvert) {
  auto bytes = [](const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    const char* hint;  // nullptr: none
  } cases[] = {
      {"prog.bas", bytes("10 PRINT \"HI\"\n20 GOTO 10\n"),
       "prog.bas is an Applesoft listing as text: import -b tokenizes it"},
      {"TOKENS.BAS", {0x0B, 0x08, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x22, 0x00, 0x00, 0x00},
       nullptr},  // a program already
      {"words.bas", bytes("HELLO THERE\n"), nullptr},  // text, but no line number
      {"notes.txt", bytes("line one\nline two\n"),
       "notes.txt has line feeds: import -t makes them carriage returns"},
      {"apple.txt", bytes("line one\rline two\r"), nullptr},  // Apple II text already
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseImage(FixtureVolume(280, "V"));
    std::filesystem::remove_all(Path("in"));
    std::filesystem::create_directory(Path("in"));
    Input(c.name, c.data);
    const auto result = Import("in/*");
    EXPECT_EQ(result.status, 0) << result.output;
    if (c.hint != nullptr) {
      EXPECT_NE(result.output.find(std::string("Importing... ") + c.name + "\n" + c.hint +
                                   "\n"),
                std::string::npos)
          << result.output;
    } else {
      EXPECT_EQ(result.output.find("import -"), std::string::npos) << result.output;
    }
  }
  // With the option, no word of it: the file converts.
  UseImage(FixtureVolume(280, "V"));
  const auto converted = RunShell({"import -t in/*", "exit"}, {"v.po"});
  EXPECT_EQ(converted.output.find("makes them"), std::string::npos) << converted.output;
}

}  // namespace
}  // namespace prodos
