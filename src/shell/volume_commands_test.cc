#include "shell/volume_commands.h"

#include <gtest/gtest.h>

#include <regex>

#include <functional>

#include "test_support.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;
using testing::ReadFileBytes;

// WORK: HELLO at block 7, SUB at 8 holding INNER at 9, BIG (a sapling, 10-13).
FixtureVolume CheckFixture() {
  FixtureVolume v(280, "WORK");
  v.AddFile(FixtureVolume::kRoot, "HELLO", 4, Pattern(100));
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.AddFile(sub, "INNER", 4, Pattern(10));
  v.AddFile(FixtureVolume::kRoot, "BIG", 6, Pattern(1500));
  return v;
}

class CheckCommandTest : public testing::TempFolderTest {
 protected:
  // The output of the commands between the open line and the closing one.
  std::string Run(const FixtureVolume& v, const std::vector<std::string>& lines) {
    v.WriteTo(Path("v.po"));
    std::vector<std::string> script = lines;
    script.push_back("exit");
    auto result = testing::RunShell(script, {"v.po"});
    // The status tells whether a command reported an error (4), and else
    // whether a check found damage (5).
    const bool errors = result.output.find("Error: ") != std::string::npos;
    const bool damage =
        std::regex_search(result.output, std::regex("[0-9]+ problems? found\\."));
    EXPECT_EQ(result.status, errors ? 4 : damage ? 5 : 0) << result.output;
    const std::size_t from = result.output.find("Command: ");
    const std::size_t to = result.output.rfind("Command: exit");
    return result.output.substr(from, to - from);
  }
};

TEST_F(CheckCommandTest, NotesCountsAndLeaks) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> damage;
    std::string report;
  };
  const Case cases[] = {
      {"sound", [](FixtureVolume&) {}, "No problems found.\n"},
      {"leaks only",
       [](FixtureVolume& v) {
         for (uint16_t b = 100; b < 103; ++b) v.SetFree(b, false);
       },
       "Notice: /WORK: blocks 100-102 are marked used, but nothing names them\n"
       "No problems found.\n3 blocks marked used but not in use.\n"},
      {"one leak", [](FixtureVolume& v) { v.SetFree(200, false); },
       "Notice: /WORK: block 200 is marked used, but nothing names it\n"
       "No problems found.\n1 block marked used but not in use.\n"},
      {"used but free",
       [](FixtureVolume& v) {
         v.SetFree(7, true);
         v.SetFree(10, true);
         v.SetFree(11, true);
       },
       "/WORK/HELLO: block 7 is in use but marked free\n"
       "/WORK/BIG: blocks 10-11 are in use but marked free\n"
       "2 problems found.\n"},
      {"claimed twice and counts",
       [](FixtureVolume& v) {
         BlockBuffer index = v.Block(10);
         SetIndexPointer(index, 0, 9);  // INNER's block
         v.SetBlock(10, index);
         v.SetWord(8, 4 + 33, 4);
       },
       "/WORK/SUB: file_count is 4, but 1 entry is active\n"
       "/WORK/SUB/INNER: block 9 is claimed by /WORK/BIG too\n"
       "Notice: /WORK: block 11 is marked used, but nothing names it\n"
       "2 problems found.\n1 block marked used but not in use.\n"},
      {"links and placement",
       [](FixtureVolume& v) {
         v.SetWord(8, 4 + 35, 3);
         *v.At(8, 4 + 37) = 7;
         v.SetWord(2, 4 + 39 + 37, 8);  // HELLO's header_pointer
         *v.At(2, 4 + 31) = 20;
       },
       "/WORK: entry_length is 20, not 39\n"
       "/WORK/HELLO: header_pointer is 8, not 2\n"
       "/WORK/SUB: parent_pointer is 3, not 2\n"
       "/WORK/SUB: parent_entry_number is 7, not 3\n"
       "4 problems found.\n"},
      {"directory size",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 2 * 39 + 19, 2);  // SUB's blocks_used
         v.SetWord(2, 4 + 2 * 39 + 21, 1024);
       },
       "/WORK/SUB: blocks_used is 2 and EOF 1024, but its chain has 1 block\n"
       "1 problem found.\n"},
      {"keys and pointers",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 39 + 17, 1);  // HELLO
         BlockBuffer index = v.Block(10);
         SetIndexPointer(index, 2, 5000);
         v.SetBlock(10, index);
       },
       "/WORK/HELLO: key block 1 lies at 0, 1 or past the end of the volume\n"
       "/WORK/BIG: index pointers to block 5000 point past the end of the volume\n"
       "/WORK/BIG: blocks_used is 4, but it holds 3 blocks\n"
       "Notice: /WORK: blocks 7, 13 are marked used, but nothing names them\n"
       "3 problems found.\n2 blocks marked used but not in use.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = CheckFixture();
    c.damage(v);
    EXPECT_EQ(Run(v, {"check"}), "Command: check\n\n" + c.report + "\n");
  }
}

TEST_F(CheckCommandTest, FixRewritesTheBitmapAndTheCountsAndTheVolumeIsWritableAgain) {
  FixtureVolume v = CheckFixture();
  v.SetFree(7, true);                                        // HELLO in use but free
  for (uint16_t b = 100; b < 103; ++b) v.SetFree(b, false);  // leaks
  v.SetWord(8, 4 + 33, 0);                                   // SUB's count
  v.SetWord(2, 4 + 2 * 39 + 21, 0);                          // SUB's EOF
  testing::WriteFileBytes(Path("NEW.TXT"), Pattern(700));
  // The leaks stay while anything else is wrong (they may be what the
  // damage hides), and without -u; once the rest is mended, check fix -u
  // frees them.
  const std::string out = Run(v, {"import", "check fix -u", "y", "check fix",
                                  "check fix -u", "y", "import", Path("NEW.TXT")});
  const std::string notice =
      "Notice: /WORK: blocks 100-102 are marked used, but nothing names them\n";
  EXPECT_NE(out.find("Command: import\nError: Disk write protected!\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(notice +
                     "3 problems found.\n3 blocks marked used but not in use.\n"
                     "Blocks marked used but not in use are kept: with the "
                     "problems above, they may hold what could not be reached.\n"
                     "Rewrite the bitmap? y\n"
                     "Bitmap rewritten: 0 blocks freed, 1 marked used; 1 file "
                     "count set; 1 size set.\n"
                     "The volume is writable again.\n\n"
                     "Command: check fix\n\n" +
                     notice +
                     "No problems found.\n3 blocks marked used but not in use.\n"
                     "Blocks that nothing names stay marked used; check fix -u frees "
                     "them.\nNothing to rewrite.\n\n"
                     "Command: check fix -u\n\n" +
                     notice +
                     "No problems found.\n3 blocks marked used but not in use.\n"
                     "Nothing names blocks 100-102, which hold only zeros: the rewrite "
                     "frees them.\n"
                     "Rewrite the bitmap? y\n"
                     "Bitmap rewritten: 3 blocks freed, 0 marked used.\n\n"
                     "Command: import\nWhich file? "),
            std::string::npos)
      << out;
  EXPECT_TRUE(testing::CheckVolume(ReadFileBytes(Path("v.po"))).empty())
      << ::testing::PrintToString(testing::CheckVolume(ReadFileBytes(Path("v.po"))));
}

TEST_F(CheckCommandTest, FixUFreesBlocksThatHoldDataOnlyOnceNamedAndAgreedTo) {
  // A DOS area, say: blocks marked used that no entry names, two of them
  // holding data another program keeps there.
  FixtureVolume v = CheckFixture();
  for (uint16_t b = 100; b < 104; ++b) v.SetFree(b, false);
  v.SetBlock(101, v.Block(10));  // bytes, whatever they are
  *v.At(103, 511) = 1;
  const std::string question =
      "Nothing names blocks 101, 103, which hold data. Free them? ";
  const std::string out = Run(
      v, {"check fix -u", "n", "y", "check -u fix", "y", "n", "check fix -u", "y", "y"});
  EXPECT_NE(out.find("Notice: /WORK: blocks 100-103 are marked used, but nothing names "
                     "them\nNo problems found.\n4 blocks marked used but not in use.\n"
                     "Nothing names blocks 100, 102, which hold only zeros: the rewrite "
                     "frees them.\n" +
                     question +
                     "n\nRewrite the bitmap? y\n"
                     "Bitmap rewritten: 2 blocks freed, 0 marked used.\n\n"
                     "Command: check -u fix\n\n"
                     "Notice: /WORK: blocks 101, 103 are marked used, but nothing names "
                     "them\nNo problems found.\n2 blocks marked used but not in use.\n" +
                     question +
                     "y\nRewrite the bitmap? n\n\n"
                     "Command: check fix -u\n\n"
                     "Notice: /WORK: blocks 101, 103 are marked used, but nothing names "
                     "them\nNo problems found.\n2 blocks marked used but not in use.\n" +
                     question +
                     "y\nRewrite the bitmap? y\n"
                     "Bitmap rewritten: 2 blocks freed, 0 marked used.\n"),
            std::string::npos)
      << out;
  FixtureVolume freed = v;
  for (uint16_t b = 100; b < 104; ++b) freed.SetFree(b, true);
  EXPECT_EQ(ReadFileBytes(Path("v.po")), freed.bytes());

  // Without -u nothing is asked or freed.
  const std::string plain = Run(v, {"check fix"});
  EXPECT_TRUE(
      plain.ends_with("Blocks that nothing names stay marked used; check fix -u "
                      "frees them.\nNothing to rewrite.\n\n"))
      << plain;
  EXPECT_EQ(ReadFileBytes(Path("v.po")), v.bytes());
  // With anything else wrong, -u frees nothing either.
  FixtureVolume damaged = v;
  damaged.SetWord(8, 4 + 33, 0);
  const std::string kept = Run(damaged, {"check fix -u", "y"});
  EXPECT_EQ(kept.find("Free them? "), std::string::npos) << kept;
  EXPECT_NE(
      kept.find("Bitmap rewritten: 0 blocks freed, 0 marked used; 1 file count set.\n"),
      std::string::npos)
      << kept;
  damaged.SetWord(8, 4 + 33, 1);
  EXPECT_EQ(ReadFileBytes(Path("v.po")), damaged.bytes());
}

TEST_F(CheckCommandTest, FixRefusesWhatItCannotRepairAndAsksFirst) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> damage;
    std::vector<std::string> lines;
    std::string ends_with;
  };
  const Case cases[] = {
      {"claimed twice",
       [](FixtureVolume& v) {
         BlockBuffer index = v.Block(10);
         SetIndexPointer(index, 0, 9);
         v.SetBlock(10, index);
       },
       {"check fix"},
       "Error: Blocks are claimed twice: the bitmap is left as it is!\n\n"},
      {"a bitmap out of place",
       [](FixtureVolume& v) {
         v.SetWord(3, 2, 0);  // a volume directory of two blocks...
         v.SetBlock(4, v.Block(6));
         v.SetWord(2, 4 + 35, 4);  // ...and the bitmap right after it
       },
       {"check fix"},
       "Error: The bitmap lies out of place: it is left as it is!\n\n"},
      {"declined",
       [](FixtureVolume& v) { v.SetFree(7, true); },
       {"check fix", "n"},
       "Rewrite the bitmap? n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = CheckFixture();
    c.damage(v);
    const std::string out = Run(v, c.lines);
    EXPECT_TRUE(out.ends_with(c.ends_with)) << out;
    EXPECT_EQ(ReadFileBytes(Path("v.po")), v.bytes());
  }
}

TEST_F(CheckCommandTest, FixKeepsLeaksWhileAnyStructureCouldNotBeFollowed) {
  // The leaked block is the data that the damaged structure still holds:
  // freeing it would give it to the next file written.
  const std::string kept =
      "Blocks marked used but not in use are kept: with the problems above, they may hold "
      "what could not be reached.\n";
  const std::function<void(FixtureVolume&)> bad_key = [](FixtureVolume& v) {
    v.SetWord(2, 4 + 39 + 17, 1);  // HELLO's key block; its block 7 now looks unused
  };
  const std::function<void(FixtureVolume&)> not_a_directory = [](FixtureVolume& v) {
    *v.At(8, 4) = static_cast<uint8_t>(0xD0 | (*v.At(8, 4) & 0x0F));  // INNER's 9
  };
  for (const auto& damage : {bad_key, not_a_directory}) {
    FixtureVolume v = CheckFixture();
    damage(v);
    const std::string out = Run(v, {"check fix"});
    EXPECT_TRUE(out.ends_with("1 block marked used but not in use.\n" + kept +
                              "Nothing to rewrite.\n\n"))
        << out;
    EXPECT_EQ(ReadFileBytes(Path("v.po")), v.bytes());
  }
  // What is safe is still done: a block in use but marked free is marked.
  FixtureVolume v = CheckFixture();
  bad_key(v);
  v.SetFree(12, true);  // BIG's
  const std::string out = Run(v, {"check fix", "y"});
  EXPECT_NE(out.find(kept + "Rewrite the bitmap? y\n"
                            "Bitmap rewritten: 0 blocks freed, 1 marked used.\n"),
            std::string::npos)
      << out;
  v.SetFree(12, false);
  EXPECT_EQ(ReadFileBytes(Path("v.po")), v.bytes());
}

TEST_F(CheckCommandTest, FixWritesNoFileCountFromAChainCutShort) {
  // 14 files: 12 in the root's key block, 2 in its next block, which a
  // broken link hides (and whose own link back is gone too, so that it can't
  // be told to be the root's). The count the scan sees (12) is not the
  // directory's.
  FixtureVolume v(280, "WORK");
  for (int i = 0; i < 14; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, Pattern(10));
  v.SetWord(2, 2, 9999);  // the key block's next_pointer
  v.SetWord(3, 0, 77);    // the next block's prev_pointer
  const std::string out = Run(v, {"check fix", "y"});
  EXPECT_NE(out.find("/WORK: file_count is 14, but 12 entries are active\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("file count set"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(Path("v.po")), v.bytes());
}

TEST_F(CheckCommandTest, FixLinksBlocksCutOffADirectorysChainBack) {
  // 14 files: 12 in the key block, 2 in the next, which a next link of
  // 9999 (the volume directory's) or of 0 (a subdirectory's) hides. The
  // block names its directory's as its prev, its entries the directory.
  struct Case {
    const char* what;
    bool root;
    std::string report;
  };
  const Case cases[] = {
      {"the volume directory", true,
       "/WORK: its chain of blocks loops or leaves the volume at block 9999\n"
       "/WORK: file_count is 14, but 12 entries are active\n"
       "2 problems found.\n5 blocks marked used but not in use.\n"
       "Lost: 3 blocks of /WORK from block 3 (2 files, 5 blocks in all); check fix "
       "links them back after block 2.\n"},
      {"a subdirectory", false,
       "/WORK/SUB: blocks_used is 2 and EOF 1024, but its chain has 1 block\n"
       "/WORK/SUB: file_count is 14, but 12 entries are active\n"
       "2 problems found.\n3 blocks marked used but not in use.\n"
       "Lost: 1 block of /WORK/SUB from block 21 (2 files, 3 blocks in all); check fix "
       "links it back after block 7.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v(280, "WORK");
    const uint16_t dir =
        c.root ? FixtureVolume::kRoot : v.AddSubdir(FixtureVolume::kRoot, "SUB");
    for (int i = 0; i < 14; ++i)
      v.AddFile(dir, "F" + std::to_string(i), 4, Pattern(10, static_cast<uint8_t>(i)));
    v.SetWord(dir, 2, c.root ? 9999 : 0);
    const std::string out = Run(v, {"check fix", "y"});
    EXPECT_NE(
        out.find(c.report + "Rewrite the bitmap? y\n"
                            "Bitmap rewritten: 0 blocks freed, 0 marked used; 1 run "
                            "of directory blocks linked back.\n"),
        std::string::npos)
        << out;
    const std::vector<uint8_t> after = ReadFileBytes(Path("v.po"));
    EXPECT_TRUE(testing::CheckVolume(after, false).empty())
        << ::testing::PrintToString(testing::CheckVolume(after, false));
    testing::TestVolume volume = testing::AttachMemory(after);
    EXPECT_FALSE(volume->damaged());
    for (int i = 0; i < 14; ++i) {
      const EntryRef file = testing::EntryIn(volume, "F" + std::to_string(i), dir);
      EXPECT_EQ(ReadForkBytes(volume, ReadFileForks(volume, file.entry).data),
                Pattern(10, static_cast<uint8_t>(i)));
    }
  }
}

TEST_F(CheckCommandTest, OpeningADamagedVolumeSaysSo) {
  FixtureVolume v = CheckFixture();
  v.SetFree(7, true);
  v.WriteTo(Path("v.po"));
  auto result = testing::RunShell({"dir", "export HELLO hello.out", "exit"}, {"v.po"});
  EXPECT_NE(result.output.find("\n\n/WORK            Access:+d+n-a+w+r (read-only: damaged: /WORK/HELLO: block 7 "
                               "is in use but marked free)\n" +
                               std::string(kDamagedLine) + "\n\nCommand: dir\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(" HELLO "), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("hello.out")), Pattern(100));
  EXPECT_EQ(ReadFileBytes(Path("v.po")), v.bytes());
}

TEST_F(CheckCommandTest, AVolumeDirectoryWithAPrevLinkOpensReadOnlyAndFixSetsItTo0) {
  FixtureVolume v = CheckFixture();
  v.SetWord(2, 0, 5);  // the volume directory's first block names a block before it
  const std::string out = Run(v, {"cd SUB", "cd ..", "cd", "export SUB/INNER inner.out",
                                  "check fix", "y", "mkdir NEW"});
  EXPECT_NE(out.find("Command: cd\n/WORK\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(Path("inner.out")), Pattern(10));
  EXPECT_NE(
      out.find("/WORK: the prev_pointer of block 2 is 5, not 0\n1 problem found.\n"
               "Rewrite the bitmap? y\n"
               "Bitmap rewritten: 0 blocks freed, 0 marked used; 1 link or name set.\n"
               "The volume is writable again.\n"),
      std::string::npos)
      << out;
  const std::vector<uint8_t> after = ReadFileBytes(Path("v.po"));
  EXPECT_EQ(GetWord(after, 2 * 512), 0);
  EXPECT_TRUE(testing::CheckVolume(after).empty())
      << ::testing::PrintToString(testing::CheckVolume(after));
  EXPECT_NE(out.find("Command: mkdir NEW\nCreated /WORK/NEW\n"), std::string::npos)
      << out;

  // Another system's block 2 that merely begins like a volume header is
  // still no volume.
  FixtureVolume odd = CheckFixture();
  odd.SetWord(2, 0, 5);
  *odd.At(2, 4 + 31) = 20;  // entry_length
  odd.WriteTo(Path("odd.po"));
  auto result = testing::RunShell({"exit"}, {"odd.po"});
  EXPECT_NE(result.output.find("Not a ProDOS volume"), std::string::npos)
      << result.output;
}

class StatTest : public testing::TempFolderTest {};

TEST_F(StatTest, AFullByteCountOnTheLargestVolumeDoesNotWrap) {
  // Whole-byte counting of a 65535-block bitmap that is all 0xFF finds
  // 65536 free bits; nothing is used.
  FixtureVolume v(65535, "BIG");
  for (uint16_t i = 0; i < 16; ++i) std::fill_n(v.At(6 + i, 0), 512, 0xFF);
  v.WriteTo(Path("big.po"));
  auto result = testing::RunShell({"stat", "exit"}, {"big.po"});
  EXPECT_NE(result.output.find("Num Block: 65535\nFreeBlock: 65536\nUsedBlock: 0\n"),
            std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace prodos
