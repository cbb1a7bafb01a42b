#include "volume/navigation.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;

class NavigationTest : public testing::FixtureVolumeTest {
 protected:
  // The subdirectory `name` of `directory`.
  uint16_t Enter(uint16_t directory, const std::string& name) {
    const EntryRef ref = testing::EntryIn(volume_, name, directory);
    EXPECT_EQ(ref.entry.storage_type(), kSubdirEntry) << name;
    return ref.entry.key_pointer();
  }
  FindResult Find(uint16_t directory, const std::string& name, DirEntry& entry) {
    EntryRef ref;
    const FindResult found = FindEntryIn(volume_, directory, name, ref);
    entry = ref.entry;
    return found;
  }
};

TEST_F(NavigationTest, ParentFromAnEntryInTheParentsSecondBlock) {
  Open(testing::BrowseFixture());
  const uint16_t games = Enter(kRootBlock, "GAMES");
  const uint16_t arcade = Enter(games, "ARCADE");  // its entry lies in GAMES's second block
  const DirectoryRef here = DirectoryAt(volume_, arcade);
  EXPECT_NE(here.header.parent_pointer(), games);
  bool damaged = true;
  auto parent = ParentOf(volume_, here, damaged);
  ASSERT_TRUE(parent);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(parent->key, games);
  EXPECT_EQ(parent->header.name(), "GAMES");
  EXPECT_EQ(DirectoryPath(volume_, Enter(arcade, "DEEP")), "/WORK/GAMES/ARCADE/DEEP");
  EXPECT_FALSE(ParentOf(volume_, DirectoryAt(volume_, kRootBlock), damaged));
  EXPECT_FALSE(damaged);  // the root has no parent, and that is no damage
}

TEST_F(NavigationTest, EntriesNamedLikeTheirDirectory) {
  Open(testing::BrowseFixture());
  DirEntry entry;
  ASSERT_EQ(Find(kRootBlock, "WORK", entry), FindResult::kFound);
  EXPECT_EQ(entry.storage_type(), kSubdirEntry);  // the entry, not the volume header
  ASSERT_EQ(Find(Enter(kRootBlock, "BASIC"), "BASIC", entry), FindResult::kFound);
  EXPECT_EQ(entry.storage_type(), kSeedling);
  // With no entry of that name, the header itself still answers.
  Open(FixtureVolume(280, "ALONE"));
  ASSERT_EQ(Find(kRootBlock, "ALONE", entry), FindResult::kFound);
  EXPECT_EQ(entry.storage_type(), kVolumeHeader);
  EntryRef ref;
  EXPECT_EQ(FindEntryIn(volume_, kRootBlock, "ALONE", ref, nullptr, HeaderMatch::kNever),
            FindResult::kNotFound);
}

TEST_F(NavigationTest, LookupIsExactAndSkipsDeletedEntries) {
  Open(testing::BrowseFixture());
  DirEntry entry;
  EXPECT_EQ(Find(kRootBlock, "OLD", entry), FindResult::kNotFound);
  EXPECT_EQ(Find(kRootBlock, "hello", entry), FindResult::kNotFound);
  EXPECT_EQ(Find(kRootBlock, "HELL", entry), FindResult::kNotFound);
  EXPECT_EQ(Find(kRootBlock, "HELLO", entry), FindResult::kFound);
}

TEST_F(NavigationTest, DamagedParentChainsAreCutShort) {
  FixtureVolume v(280, "V");
  uint16_t a = v.AddSubdir(FixtureVolume::kRoot, "A");
  uint16_t b = v.AddSubdir(a, "B");
  v.SetWord(b, 4 + 35, 60000);  // parent_pointer beyond the volume
  Open(v);
  bool damaged = false;
  EXPECT_FALSE(ParentOf(volume_, DirectoryAt(volume_, b), damaged));
  EXPECT_TRUE(damaged);
  EXPECT_EQ(DirectoryPath(volume_, b), "/B");  // as far as the links lead
}

TEST_F(NavigationTest, AParentChainThatLoopsEndsTheClimb) {
  FixtureVolume v(280, "V");
  uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.SetWord(sub, 4 + 35, 4);  // the parent's entry in root block 4...
  v.SetWord(3, 0, 4);         // ...whose blocks lead back to each other
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  memory.LimitReads(memory.reads() + 1000);
  bool damaged = false;
  EXPECT_FALSE(ParentOf(volume, DirectoryAt(volume, sub), damaged));
  EXPECT_TRUE(damaged);
  EXPECT_EQ(DirectoryPath(volume, sub), "/SUB");
}

class ChangeDirectoryTest : public testing::TempFolderTest {};

TEST_F(ChangeDirectoryTest, KeyBlocksOutsideTheVolumeAreNotEntered) {
  for (uint16_t key : {0, 1, 280, 60000}) {
    FixtureVolume v(280, "V");
    v.AddSubdir(FixtureVolume::kRoot, "SUB");
    v.SetWord(2, 4 + 39 + 17, key);
    v.WriteTo(Path("v.po"));
    auto result = testing::RunShell({"cd SUB", "SUB", "cd", "exit"}, {"v.po"});
    EXPECT_EQ(result.status, 4) << key;
    EXPECT_NE(result.output.find("Command: cd SUB\nError: SUB: Directory damaged!\n\n"
                                 "Command: SUB\nError: SUB: Directory damaged!\n\n"
                                 "Command: cd\n/V\n"),
              std::string::npos)
        << key << result.output;
  }
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

class PathTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::BrowseFixture().WriteTo(Path("work.po"));
  }
  // What `lines` print after the open line, the closing line left out.
  std::string Run(const std::vector<std::string>& lines) {
    std::vector<std::string> script = lines;
    script.push_back("exit");
    auto result = testing::RunShell(script, {"work.po"});
    // The status tells whether a command reported an error.
    EXPECT_EQ(result.status, result.output.find("Error: ") == std::string::npos ? 0 : 4)
        << result.output;
    const std::size_t from = result.output.find("Command: ");
    return result.output.substr(from, result.output.rfind("Command: exit") - from);
  }
};

TEST_F(PathTest, PathsThroughCdDirExportAndTheImplicitCommand) {
  struct Case {
    std::vector<std::string> lines;
    std::string shows;  // a part of what they print
  };
  const Case cases[] = {
      {{"cd GAMES/ARCADE", "cd"}, "Command: cd\n/WORK/GAMES/ARCADE\n"},
      {{"cd /WORK/GAMES/ARCADE/DEEP", "cd"}, "Command: cd\n/WORK/GAMES/ARCADE/DEEP\n"},
      {{"cd /work/games", "cd"}, "Command: cd\n/WORK/GAMES\n"},
      {{"cd /WORK/", "cd"}, "Command: cd\n/WORK\n"},
      {{"cd GAMES/ARCADE/../..", "cd"}, "Command: cd\n/WORK\n"},
      {{"cd /OTHER/GAMES"}, "Error: /OTHER/GAMES: Volume not found\n"},
      {{"cd GAMES/GAME1/X"}, "Error: GAMES/GAME1/X: Not a directory!\n"},
      {{"cd BASIC/BASIC"}, "Error: BASIC/BASIC: Not a directory!\n"},
      {{"cd GAMES/NOPE"}, "Error: GAMES/NOPE: Directory not found\n"},
      {{"cd NOPE/GAMES"}, "Error: NOPE/GAMES: Directory not found\n"},
      {{"cd ../GAMES"}, "Error: ../GAMES: Root level!\n"},
      {{"cd GAMES/ARCADE/../../.."}, "Error: GAMES/ARCADE/../../..: Root level!\n"},
      // The subdirectory named like the volume, and the volume's own name.
      {{"cd /WORK/WORK", "cd"}, "Command: cd\n/WORK/WORK\n"},
      {{"cd WORK", "cd ..", "cd WORK/..", "cd"}, "Command: cd\n/WORK\n"},
      {{"export GAMES/GAME3 g3.bin", "cd GAMES", "cd"}, "Command: cd\n/WORK/GAMES\n"},
      {{"export /WORK/GAMES/NOPE"}, "Error: /WORK/GAMES/NOPE: File not found\n"},
      {{"export NOPE/X"}, "Error: NOPE/X: Directory not found\n"},
      {{"export GAMES"}, "Error: GAMES: Not a file!\n"},
      // In a path of more than one name a name is an entry's, never the
      // directory's own.
      {{"export GAMES/GAMES"}, "Error: GAMES/GAMES: File not found\n"},
      {{"cd GAMES/ARCADE/ARCADE"}, "Error: GAMES/ARCADE/ARCADE: Directory not found\n"},
      {{"export /WORK"}, "Error: /WORK: Not a file!\n"},
      {{"dir GAMES/ARCADE", "cd"},
       "Command: dir GAMES/ARCADE\n\n../ARCADE          Access:+d+n-a+w+r\n DEEP "},
      {{"dir -l GAMES/ARCADE"}, "FileName     : ARCADE         \n"},
      {{"cd GAMES", "dir .."}, "Command: dir ..\n\n/WORK            Access:"},
      {{"dir HELLO"}, "Command: dir HELLO\nError: HELLO: Not a directory!\n"},
      {{"dir NOSUCH"}, "Command: dir NOSUCH\nError: NOSUCH: Directory not found\n"},
      {{"GAMES/ARCADE", "cd"}, "Command: cd\n/WORK/GAMES/ARCADE\n"},
      {{"games/game2 g2.bin", "cd"},
       "Command: games/game2 g2.bin\nGAME2 -> g2.bin\nCommand: cd\n/WORK\n"},
      {{"GAMES/NOPE"}, "Error: GAMES/NOPE: File not found\n"},
      {{"nope"}, "Error: nope: Unknown command.\n"},
  };
  for (const auto& c : cases) {
    const std::string out = Run(c.lines);
    EXPECT_NE(out.find(c.shows), std::string::npos) << c.lines.front() << "\n" << out;
    if (out.find("dir GAMES/ARCADE") != std::string::npos) {
      EXPECT_NE(out.find("Command: cd\n/WORK\n"),
                std::string::npos);  // still at the root
    }
  }
  EXPECT_EQ(testing::ReadFileBytes(Path("g3.bin")), testing::Pattern(10, 3));
  EXPECT_EQ(testing::ReadFileBytes(Path("g2.bin")), testing::Pattern(10, 2));
}

TEST_F(PathTest, HostPathsWithBlanksQuotesAndBackslashes) {
  std::filesystem::copy_file(Path("work.po"), Path("my disk.po"));
  std::filesystem::create_directory(Path("a folder"));
  const std::string out =
      Run({"close", "open \"my disk.po\"", "export HELLO 'out/with blank/x.txt'",
           "export HELLO out/with\\ escape.txt", "export HELLO out\\b.txt",
           "export HELLO \"never closed", "export HELLO \"a folder\"",
           "HELLO 'a folder/typed.txt'", "close", "open my\\ disk", "close",
           "open 'my disk.po"});
  EXPECT_NE(out.find("Command: open \"my disk.po\"\n\n/WORK "), std::string::npos) << out;
  EXPECT_EQ(testing::ReadFileBytes(Path("out/with blank/x.txt")), testing::Pattern(100));
  EXPECT_EQ(testing::ReadFileBytes(Path("out/with escape.txt")), testing::Pattern(100));
  EXPECT_EQ(testing::ReadFileBytes(Path("out/b.txt")), testing::Pattern(100));
  EXPECT_NE(out.find("Command: export HELLO \"never closed\nError: Unmatched quote!\n"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFileBytes(Path("a folder/HELLO.TXT")), testing::Pattern(100));
  EXPECT_EQ(testing::ReadFileBytes(Path("a folder/typed.txt")), testing::Pattern(100));
  EXPECT_NE(out.find("Command: open my\\ disk\nError: my disk.hdv: file do not exit."),
            std::string::npos)
      << out;  // "my disk.hdv" nor "my disk" exists
  EXPECT_NE(out.find("Command: open 'my disk.po\nError: Unmatched quote!\n"),
            std::string::npos);
}

TEST_F(PathTest, OpenTakesTheNameAsItStandsWhenNoHdvExists) {
  std::filesystem::copy_file(Path("work.po"), Path("mydisk"));
  std::filesystem::copy_file(Path("work.po"), Path("other.hdv"));
  std::filesystem::copy_file(Path("work.po"), Path("other"));
  auto result = testing::RunShell({"close", "open other", "exit"}, {"mydisk"});
  EXPECT_NE(result.output.find("mydisk closed."), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("other.hdv closed."), std::string::npos);  // .hdv first
}

TEST_F(PathTest, ImportTakesItsPatternFromTheLine) {
  std::filesystem::create_directory(Path("in dir"));
  testing::WriteFileBytes(Path("in dir/A.TXT"), {1, 2});
  const std::string out = Run({"import 'in dir/*.txt'", "import nothing*", "dir"});
  EXPECT_NE(out.find("Command: import 'in dir/*.txt'\nImporting... A.TXT\nCommand: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Command: import nothing*\nError: File not found\n"),
            std::string::npos);
  EXPECT_NE(out.find(" A.TXT "), std::string::npos);
}

TEST_F(PathTest, ExportdirRecursiveWritesTheWholeTree) {
  testing::FixtureVolume v(1600, "TREE");
  v.AddFile(2, "TOP", 4, testing::Pattern(10, 1));
  const uint16_t one = v.AddSubdir(2, "ONE");
  v.AddFile(one, "A.1", 6, testing::Pattern(600, 2));
  const uint16_t two = v.AddSubdir(one, "TWO");
  v.AddFile(two, "B", 0xFF, testing::Pattern(140000, 3));
  const uint16_t three = v.AddSubdir(two, "THREE");
  v.AddFile(three, "C", 4, testing::Pattern(5, 4));
  v.AddSubdir(2, "EMPTY");
  v.WriteTo(Path("tree.po"));
  auto result = testing::RunShell({"exportdir -r out", "cd ONE", "exportdir -r", "exit"},
                                  {"tree.po"});
  EXPECT_NE(result.output.find("Command: exportdir -r out\n"
                               "TOP -> out/TOP.TXT\n"
                               "ONE/A.1 -> out/ONE/A1.BIN\n"
                               "ONE/TWO/B -> out/ONE/TWO/B.SYS\n"
                               "ONE/TWO/THREE/C -> out/ONE/TWO/THREE/C.TXT\n"
      "4 files exported.\n"
                               "Command: cd ONE\n"
                               "Command: exportdir -r\n"
                               "A.1 -> A1.BIN\n"
                               "TWO/B -> TWO/B.SYS\n"
                               "TWO/THREE/C -> TWO/THREE/C.TXT\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(testing::ReadFileBytes(Path("out/TOP.TXT")), testing::Pattern(10, 1));
  EXPECT_EQ(testing::ReadFileBytes(Path("out/ONE/A1.BIN")), testing::Pattern(600, 2));
  EXPECT_EQ(testing::ReadFileBytes(Path("out/ONE/TWO/B.SYS")),
            testing::Pattern(140000, 3));
  EXPECT_EQ(testing::ReadFileBytes(Path("out/ONE/TWO/THREE/C.TXT")),
            testing::Pattern(5, 4));
  EXPECT_TRUE(std::filesystem::is_directory(Path("out/EMPTY")));
  EXPECT_EQ(testing::ReadFileBytes(Path("TWO/THREE/C.TXT")), testing::Pattern(5, 4));
}

}  // namespace
}  // namespace prodos
