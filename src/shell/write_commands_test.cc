#include <gtest/gtest.h>

#include <functional>

#include "shell/command_table.h"
#include "test_support.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;
using testing::ReadFileBytes;

class WriteCommandsTest : public testing::TempFolderTest {
 protected:
  void TearDown() override {
    // Whatever a test did, the volume adds up: no block lost or claimed
    // twice, every count right.
    if (checked_) {
      auto problems = testing::CheckVolume(ReadFileBytes(Path("v.po")));
      EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }
    TempFolderTest::TearDown();
  }
  void Use(const FixtureVolume& v) { v.WriteTo(Path("v.po")); }
  // Runs the lines on v.po (in batch mode unless `asks`); returns what they
  // printed after the open line.
  std::string Run(const std::vector<std::string>& lines, bool asks = false) {
    TestScreen screen;
    screen.set_asks_questions(asks);
    std::vector<std::string> script = lines;
    script.push_back("exit");
    auto result = testing::RunShell(screen, script, {"v.po"});
    // The status tells whether a command reported an error.
    EXPECT_EQ(result.status, result.output.find("Error: ") == std::string::npos ? 0 : 4)
        << result.output;
    const std::size_t from = result.output.find("Command: ");
    return result.output.substr(from, result.output.rfind("Command: exit") - from);
  }
  // The entry at `path` (from the root), as the volume has it now.
  std::optional<DirEntry> Entry(const std::string& path) {
    testing::TestVolume volume = testing::AttachMemory(ReadFileBytes(Path("v.po")));
    PathTarget target = ResolvePath(volume, kRootBlock, path);
    if (target.result != PathResult::kFound || !target.named) return std::nullopt;
    return target.entry.entry;
  }
  bool checked_ = true;
};

// Files of every shape, an extended file and a directory of three blocks.
FixtureVolume DeleteFixture() {
  FixtureVolume v(1600, "V");
  testing::FileOptions sparse;
  sparse.holes = {5};
  sparse.master_holes = {1};
  v.AddFile(2, "SEED", 4, Pattern(100));
  v.AddFile(2, "SAP", 6, Pattern(5000));
  v.AddFile(2, "TREE", 6, Pattern(200000));
  v.AddFile(2, "SPARSE", 6, Pattern(300000), sparse);
  v.AddExtendedFile(2, "FONT", 0xC8, Pattern(700), Pattern(20000));
  v.AddSubdir(2, "GREW", 3);
  testing::FileOptions locked;
  locked.access = 0x21;
  v.AddFile(2, "LOCKED", 4, Pattern(10), locked);
  const uint16_t full = v.AddSubdir(2, "FULL");
  v.AddFile(full, "IN", 4, Pattern(10));
  return v;
}

TEST_F(WriteCommandsTest, DeleteFreesEveryBlockAndAnImportReusesThem) {
  Use(DeleteFixture());
  const uint32_t free_before = [&] {
    testing::TestVolume volume = testing::AttachMemory(ReadFileBytes(Path("v.po")));
    return volume->bitmap().usable_free();
  }();
  const std::string out = Run({"delete SEED", "del SAP", "delete /V/TREE",
                               "delete sparse", "delete FONT", "delete GREW"});
  EXPECT_EQ(out,
            "Command: delete SEED\nDeleted /V/SEED\nCommand: del SAP\nDeleted /V/SAP\n"
            "Command: delete /V/TREE\nDeleted /V/TREE\nCommand: delete sparse\n"
            "Deleted /V/SPARSE\nCommand: delete FONT\nDeleted /V/FONT\n"
            "Command: delete GREW\nDeleted /V/GREW\n");
  testing::TestVolume volume = testing::AttachMemory(ReadFileBytes(Path("v.po")));
  // SEED 1, SAP 11, TREE 394, SPARSE 332 (586 data blocks less a hole and
  // a master hole of 256, two index blocks, the master), FONT 45 (its key
  // block, a sapling of 2 and one of 40 data blocks) and GREW's 3 blocks.
  EXPECT_EQ(volume->bitmap().usable_free(), free_before + 1 + 11 + 394 + 332 + 45 + 3);
  const VolumeScan scan = ScanVolume(volume);
  EXPECT_TRUE(scan.notes.empty());
  EXPECT_EQ(scan.leaked_blocks, 0u);
  // The slots keep their names for undelete tools, and their blocks are
  // given out again: the first free block is SEED's old key block.
  const uint16_t seed_key = DeleteFixture().Block(2)[4 + 39 + 17];
  testing::WriteFileBytes(Path("NEW.TXT"), Pattern(100));
  Run({"import NEW.TXT"});
  ASSERT_TRUE(Entry("NEW.TXT"));
  EXPECT_EQ(Entry("NEW.TXT")->key_pointer(), seed_key);
}

TEST_F(WriteCommandsTest, DeleteRefusals) {
  Use(DeleteFixture());
  const auto before = ReadFileBytes(Path("v.po"));
  const std::string out = Run({"delete LOCKED", "delete FULL", "delete /V", "delete /",
                               "delete NOPE", "delete FULL/NOPE", "cd FULL", "delete ..",
                               "delete /V/FULL", "de IN", "delet IN"});
  EXPECT_NE(out.find("Command: delete LOCKED\nError: File locked!\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Command: delete FULL\nError: Directory not empty!\n"),
            std::string::npos);
  EXPECT_NE(out.find("Command: delete /V\nError: Can't delete the volume directory!\n"),
            std::string::npos);
  EXPECT_NE(out.find("Command: delete /\nError: Can't delete the volume directory!\n"),
            std::string::npos);
  EXPECT_NE(out.find("Command: delete NOPE\nError: NOPE: File not found\n"), std::string::npos);
  EXPECT_NE(out.find("Command: delete FULL/NOPE\nError: FULL/NOPE: File not found\n"),
            std::string::npos);
  EXPECT_NE(out.find("Command: delete ..\nError: Can't delete the volume directory!\n"),
            std::string::npos);
  EXPECT_NE(
      out.find("Command: delete /V/FULL\nError: Can't delete the current directory!\n"),
      std::string::npos);
  // Only the whole name or "del": a shorter word is an entry's name, and
  // typing an entry's name exports it.
  EXPECT_NE(out.find("Command: de IN\nError: de: Unknown command.\n"), std::string::npos);
  EXPECT_NE(out.find("Command: delet IN\nError: delet: Unknown command.\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
  std::string word = "de";
  EXPECT_EQ(LookupCommand(word), kNoCommand);
  word = "DEL";
  EXPECT_EQ(LookupCommand(word), kDeleteCode);
}

TEST_F(WriteCommandsTest, DeleteAsksOnATerminalUnlessForced) {
  Use(DeleteFixture());
  const std::string out =
      Run({"delete SEED", "n", "delete SEED", "y", "delete -f SAP"}, true);
  EXPECT_NE(out.find("Command: delete SEED\nDelete /V/SEED? n\nCommand: delete SEED\n"
                     "Delete /V/SEED? y\nDeleted /V/SEED\n"
                     "Command: delete -f SAP\nDeleted /V/SAP\n"),
            std::string::npos)
      << out;
}

TEST_F(WriteCommandsTest, DeletingAndImportingOneFileAThousandTimesLeaksNothing) {
  Use(FixtureVolume(1600, "V"));
  testing::WriteFileBytes(Path("F.BIN"), Pattern(140000));
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i)
    lines.insert(lines.end(), {"import F.BIN", "delete F.BIN"});
  Run(lines);
  testing::TestVolume volume = testing::AttachMemory(ReadFileBytes(Path("v.po")));
  const auto blank = FixtureVolume(1600, "V").bytes();
  const auto now = ReadFileBytes(Path("v.po"));
  // The bitmap is as it was; only the freed slot's name is left behind.
  EXPECT_TRUE(std::equal(blank.begin() + 6 * 512, blank.begin() + 7 * 512,
                         now.begin() + 6 * 512));
  EXPECT_EQ(volume->bitmap().usable_free(), 1600u - 7);
}

TEST_F(WriteCommandsTest, RenameInPlaceAndAcrossDirectories) {
  FixtureVolume v(1600, "V");
  v.AddFile(2, "HELLO", 4, Pattern(100));
  const uint16_t games = v.AddSubdir(2, "GAMES");
  for (int i = 0; i < 12; ++i) v.AddFile(games, "G" + std::to_string(i), 6, {});
  const uint16_t arcade = v.AddSubdir(2, "ARCADE");
  v.AddFile(arcade, "PAC", 6, Pattern(2000));
  testing::FileOptions no_rename;
  no_rename.access = 0xA3;
  v.AddFile(2, "FIXED", 4, Pattern(5), no_rename);
  Use(v);
  const std::string out =
      Run({"rename HELLO GREETING", "rename greeting Greeting", "rename GREETING FIXED",
           "rename FIXED OTHER", "rename GREETING 1BAD", "rename GREETING A-B",
           "rename GREETING ABCDEFGHIJKLMNOP", "rename ARCADE GAMES/",
           "rename GAMES/ARCADE GAMES/ARCADE/IN", "rename GAMES/ARCADE /V/RETRO",
           "rename GREETING RETRO/HI", "rename / NEWVOL",
           "rename /NEWVOL/RETRO/PAC /NEWVOL/"});
  EXPECT_NE(out.find("Command: rename HELLO GREETING\nRenamed /V/HELLO to /V/GREETING\n"),
            std::string::npos)
      << out;
  // Lower-case letters typed are kept, in the case bits.
  EXPECT_NE(
      out.find("Command: rename greeting Greeting\nRenamed /V/GREETING to /V/Greeting\n"),
      std::string::npos);
  EXPECT_NE(out.find("Command: rename GREETING FIXED\nError: File exists!\n"),
            std::string::npos);
  EXPECT_NE(out.find("Command: rename FIXED OTHER\nError: File locked!\n"),
            std::string::npos);
  for (const char* bad : {"1BAD", "A-B", "ABCDEFGHIJKLMNOP"}) {
    EXPECT_NE(out.find("Command: rename GREETING " + std::string(bad) +
                       "\nError: Invalid name!\n"),
              std::string::npos)
        << bad;
  }
  // ARCADE went into GAMES, which grew a block for it; then came back as
  // RETRO; a directory never goes below itself.
  EXPECT_NE(out.find("Renamed /V/ARCADE to /V/GAMES/ARCADE\n"), std::string::npos);
  EXPECT_NE(out.find("Error: Can't move a directory into itself!\n"), std::string::npos);
  EXPECT_NE(out.find("Renamed /V/GAMES/ARCADE to /V/RETRO\n"), std::string::npos);
  EXPECT_NE(out.find("Renamed /V/Greeting to /V/RETRO/HI\n"), std::string::npos);
  EXPECT_NE(out.find("Renamed /V to /NEWVOL\n"), std::string::npos);
  EXPECT_NE(out.find("Renamed /NEWVOL/RETRO/PAC to /NEWVOL/PAC\n"), std::string::npos);
  EXPECT_EQ(Entry("/NEWVOL/GAMES")->blocks_used(), 2);
  // The moved directory's header follows its entry: name and parent links.
  const auto retro = Entry("/NEWVOL/RETRO");
  ASSERT_TRUE(retro);
  BlockBuffer header_block;
  std::copy_n(ReadFileBytes(Path("v.po")).begin() + retro->key_pointer() * 512, 512,
              header_block.begin());
  const DirEntry header = DirEntry::At(header_block, 4);
  EXPECT_EQ(header.name(), "RETRO");
  EXPECT_EQ(header.parent_pointer(), 2);
  EXPECT_EQ(Entry("/NEWVOL/RETRO/HI")->eof(), 100u);
  EXPECT_EQ(Entry("/NEWVOL/PAC")->eof(), 2000u);
}

TEST_F(WriteCommandsTest, MkdirWritesWhatProdosWrites) {
  Use(FixtureVolume(1600, "V"));
  const std::string out = Run(
      {"mkdir GAMES", "create GAMES/ARCADE", "mkdir NO/SUCH", "mkdir -p NO/SUCH/DEEP",
       "mkdir GAMES", "mkdir -p GAMES/ARCADE", "mkdir 9LIVES", "mkdir GAMES/ARCADE/.."});
  EXPECT_EQ(out,
            "Command: mkdir GAMES\nCreated /V/GAMES\n"
            "Command: create GAMES/ARCADE\nCreated /V/GAMES/ARCADE\n"
            "Command: mkdir NO/SUCH\nError: NO/SUCH: Directory not found\n\n"
            "Command: mkdir -p NO/SUCH/DEEP\nCreated /V/NO\nCreated /V/NO/SUCH\n"
            "Created /V/NO/SUCH/DEEP\n"
            "Command: mkdir GAMES\nError: GAMES: File exists!\n\n"
            "Command: mkdir -p GAMES/ARCADE\n"
            "Command: mkdir 9LIVES\nError: Invalid name!\n\n"
            "Command: mkdir GAMES/ARCADE/..\nError: GAMES/ARCADE/..: File exists!\n\n");
  // The entry and the header, byte for byte as ProDOS lays them out.
  const auto games = Entry("/V/GAMES");
  ASSERT_TRUE(games);
  EXPECT_EQ(games->storage_type(), kSubdirEntry);
  EXPECT_EQ(games->file_type(), 0x0F);
  EXPECT_EQ(games->blocks_used(), 1);
  EXPECT_EQ(games->eof(), 512u);
  EXPECT_EQ(games->access(), 0xE3);
  EXPECT_EQ(games->creation(), EncodeDateTime(testing::kFixtureDate));
  EXPECT_EQ(games->last_mod(), games->creation());
  EXPECT_EQ(games->header_pointer(), 2);
  const auto image = ReadFileBytes(Path("v.po"));
  const uint8_t* header = &image[games->key_pointer() * 512u + 4];
  EXPECT_EQ(GetWord(std::span(image).subspan(games->key_pointer() * 512u), 0), 0);
  EXPECT_EQ(header[0], 0xE5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 1), 5), "GAMES");
  const uint8_t reserved[8] = {0x75, 0, 0, 0xC3, 0x27, 0x0D, 0, 0};
  EXPECT_TRUE(std::equal(reserved, reserved + 8, header + 16));
  EXPECT_EQ(header[30], 0xC3);  // access
  EXPECT_EQ(header[31], 39);
  EXPECT_EQ(header[32], 13);
  EXPECT_EQ(header[33] | header[34] << 8, 1);  // ARCADE
  EXPECT_EQ(header[35] | header[36] << 8, 2);  // parent_pointer: the root's key block
  EXPECT_EQ(header[37], 2);                    // the entry's number in it
  EXPECT_EQ(header[38], 39);
}

TEST_F(WriteCommandsTest, AFullVolumeDirectoryTakesNoNewDirectory) {
  FixtureVolume v(1600, "V");
  for (int i = 0; i < 51; ++i) v.AddFile(2, "F" + std::to_string(i), 4, {});
  Use(v);
  EXPECT_NE(Run({"mkdir NEW"}).find("Error: Directory full!\n"), std::string::npos);
}

TEST_F(WriteCommandsTest, LockUnlockAndWildcards) {
  FixtureVolume v(280, "V");
  testing::FileOptions plain;
  plain.access = 0xE3;
  v.AddFile(2, "A.SYSTEM", 0xFF, Pattern(10), plain);
  v.AddFile(2, "B.SYSTEM", 0xFF, Pattern(10), plain);
  v.AddFile(2, "NOTES", 4, Pattern(10), plain);
  Use(v);
  const std::string out = Run({"lock *.system", "dir", "unlock A.SYSTEM", "lock *.NONE"});
  EXPECT_NE(out.find("Command: lock *.system\nLocked /V/A.SYSTEM\nLocked /V/B.SYSTEM\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n*A.SYSTEM "), std::string::npos);
  EXPECT_NE(out.find("\n NOTES "), std::string::npos);
  EXPECT_NE(out.find("Command: lock *.NONE\nError: *.NONE: File not found\n"), std::string::npos);
  EXPECT_EQ(Entry("A.SYSTEM")->access(), 0xE3);  // unlock sets $C3, the backup bit stays
  EXPECT_EQ(Entry("B.SYSTEM")->access(), 0x21);  // lock clears $C2 and keeps the rest
  EXPECT_EQ(Entry("NOTES")->access(), 0xE3);
}

TEST_F(WriteCommandsTest, SettypeNamesNumbersAndAuxTypes) {
  FixtureVolume v(280, "V");
  v.AddFile(2, "F", 6, Pattern(10));
  v.AddSubdir(2, "D");
  Use(v);
  const uint32_t modified = Entry("F")->last_mod();
  struct Case {
    std::string line, shows;
    uint8_t type;
    uint16_t aux;
  };
  const Case cases[] = {
      {"settype F SYS $2000", "Set /V/F to SYS $2000\n", 0xFF, 0x2000},
      {"settype F bin 0x803", "Set /V/F to BIN $0803\n", 0x06, 0x0803},
      {"settype F 252", "Set /V/F to BAS $0803\n", 0xFC, 0x0803},
      {"settype F $B3 1", "Set /V/F to $B3 $0001\n", 0xB3, 0x0001},
      {"settype F s16 $100", "Set /V/F to $B3 $0100\n", 0xB3, 0x0100},  // IIgs names too
      {"settype F PNT 1", "Set /V/F to $C0 $0001\n", 0xC0, 0x0001},
      {"settype F lbr", "Set /V/F to SHK $0001\n", 0xE0, 0x0001},
      {"settype F $$$", "Set /V/F to $$$ $0001\n", 0x00, 0x0001},
      {"settype F XYZ", "Error: Unknown file type!\n", 0x00, 0x0001},
      {"settype F $100", "Error: Unknown file type!\n", 0x00, 0x0001},
      {"settype F TXT $10000", "Error: Invalid aux type!\n", 0x00, 0x0001},
      {"settype D TXT", "Error: D: Not a file!\n", 0x00, 0x0001},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Run({c.line}).find(c.shows), std::string::npos) << c.line;
    EXPECT_EQ(Entry("F")->file_type(), c.type) << c.line;
    EXPECT_EQ(Entry("F")->aux_type(), c.aux) << c.line;
  }
  EXPECT_EQ(Entry("F")->last_mod(), modified);  // the data did not change
}

TEST_F(WriteCommandsTest, ImportRecursiveBringsInFolderTrees) {
  namespace fs = std::filesystem;
  fs::create_directories(Path("tree/sub/deeper"));
  testing::WriteFileBytes(Path("tree/a.txt"), Pattern(10, 1));
  testing::WriteFileBytes(Path("tree/sub/b.bin"), Pattern(3000, 2));
  testing::WriteFileBytes(Path("tree/sub/deeper/c.txt"), Pattern(5, 3));
  testing::WriteFileBytes(Path("tree/sub/deeper/big.bin"), Pattern(600000, 4));
  Use(FixtureVolume(280, "V"));
  const std::string out = Run({"import -r tree", "import -r tree"});
  EXPECT_NE(
      out.find(
          "Command: import -r tree\nImporting... tree/\nImporting... tree/a.txt\n"
          "Importing... tree/sub/\nImporting... tree/sub/b.bin\n"
          "Importing... tree/sub/deeper/\nImporting... tree/sub/deeper/big.bin\n"
          "Error: Disk full!\n\nImporting... tree/sub/deeper/c.txt\n"
          // Again: the folders join the directories that are there, and
          // each file there already is reported.
          "Command: import -r tree\nImporting... tree/\nImporting... tree/a.txt\n"
          "Error: File exists!\n\n"
          "Importing... tree/sub/\nImporting... tree/sub/b.bin\nError: File exists!\n\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(Entry("TREE/SUB/B.BIN")->eof(), 3000u);
  EXPECT_EQ(Entry("TREE/SUB/DEEPER/C.TXT")->eof(), 5u);
  EXPECT_FALSE(Entry("TREE/SUB/DEEPER/BIG.BIN"));
}

TEST_F(WriteCommandsTest, ImportRecursiveFollowsNoLinkToAFolderInsideTheTree) {
  // One link leads back up (a loop without end), one out of the tree; a
  // link to a file is a file. The tree named on the line may be a link.
  namespace fs = std::filesystem;
  fs::create_directories(Path("tree/sub"));
  fs::create_directories(Path("outside"));
  testing::WriteFileBytes(Path("tree/sub/a.txt"), Pattern(10, 1));
  testing::WriteFileBytes(Path("outside/o.txt"), Pattern(10, 2));
  fs::create_directory_symlink("..", Path("tree/sub/up"));
  fs::create_directory_symlink("../outside", Path("tree/out"));
  fs::create_symlink("sub/a.txt", Path("tree/b.txt"));
  fs::create_directory_symlink("tree", Path("named"));
  Use(FixtureVolume(1600, "V"));
  const std::string out = Run({"import -r named"});
  EXPECT_NE(out.find("Command: import -r named\nImporting... named/\n"
                     "Importing... named/b.txt\nImporting... named/sub/\n"
                     "Importing... named/sub/a.txt\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("/up"), std::string::npos) << out;
  EXPECT_EQ(out.find("o.txt"), std::string::npos) << out;
  EXPECT_EQ(Entry("NAMED/B.TXT")->eof(), 10u);
  EXPECT_EQ(Entry("NAMED/SUB/A.TXT")->eof(), 10u);
}

TEST_F(WriteCommandsTest, APathNamesEntriesNeverADirectorysOwnName) {
  // /V/A/B: "A/B/B" and "A/A" name nothing, "V" at the root is no entry, and
  // a directory may hold a subdirectory of its own name.
  FixtureVolume v(1600, "V");
  const uint16_t a = v.AddSubdir(FixtureVolume::kRoot, "A");
  v.AddSubdir(a, "B");
  Use(v);
  const std::string out = Run({"delete A/B/B", "rename A/A Z", "rename V W", "lock V",
                               "mkdir V", "cd A", "mkdir A", "mkdir -p /V/A/A/X"});
  for (const char* refused : {"Command: delete A/B/B\nError: A/B/B: File not found\n",
                              "Command: rename A/A Z\nError: A/A: File not found\n",
                              "Command: rename V W\nError: V: File not found\n",
                              "Command: lock V\nError: V: File not found\n"}) {
    EXPECT_NE(out.find(refused), std::string::npos) << refused << out;
  }
  EXPECT_NE(out.find("Command: mkdir V\nCreated /V/V\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Command: mkdir A\nCreated /V/A/A\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Command: mkdir -p /V/A/A/X\nCreated /V/A/A/X\n"), std::string::npos)
      << out;
  EXPECT_TRUE(Entry("A/B"));
  EXPECT_TRUE(Entry("A/A/X"));
}

TEST_F(WriteCommandsTest, LowerCaseBitsGoWithTheNameTheyDescribe) {
  // "Hello" moved under its own name keeps its case; a new name, and a new
  // volume name, are in capitals and keep none of the old bits.
  FixtureVolume v(1600, "WORK");
  v.AddFile(FixtureVolume::kRoot, "HELLO", 4, Pattern(10));
  v.SetWord(v.last_entry_block(), v.last_entry_position() + 28, CaseBitsFor("Hello"));
  v.AddFile(FixtureVolume::kRoot, "OTHER", 4, Pattern(10));
  v.SetWord(v.last_entry_block(), v.last_entry_position() + 28, CaseBitsFor("Other"));
  v.SetWord(2, 4 + 22, CaseBitsFor("Work"));
  Use(v);
  Run({"mkdir G", "rename HELLO G/", "rename OTHER G/NEW", "rename / DISK"});
  EXPECT_EQ(CaseBits(*Entry("G/HELLO")), CaseBitsFor("Hello"));
  EXPECT_EQ(CaseBits(*Entry("G/NEW")), 0);
  const auto image = ReadFileBytes(Path("v.po"));
  EXPECT_EQ(image[2 * 512 + 4 + 22] | image[2 * 512 + 4 + 23] << 8, 0);
}

TEST_F(WriteCommandsTest, EveryWriteCommandIsRefusedOnAReadOnlyImage) {
  Use(DeleteFixture());
  const auto before = ReadFileBytes(Path("v.po"));
  std::filesystem::permissions(Path("v.po"), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read);
  const std::string out =
      Run({"delete SEED", "rename SEED X", "mkdir X", "create X", "lock SEED",
           "unlock SEED", "settype SEED BIN", "import -r ."});
  std::size_t refusals = 0;
  for (std::size_t at = 0;
       (at = out.find("Error: Disk write protected!", at)) != std::string::npos; ++at)
    ++refusals;
  EXPECT_EQ(refusals, 8u) << out;
  EXPECT_EQ(ReadFileBytes(Path("v.po")), before);
}

}  // namespace
}  // namespace prodos
