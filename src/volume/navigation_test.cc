#include "volume/navigation.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;

class NavigationTest : public testing::FixtureVolumeTest {
 protected:
  void Enter(const std::string& name) {
    DirEntry entry;
    ASSERT_EQ(FindEntry(volume_, name, entry), FindResult::kFound) << name;
    ASSERT_EQ(entry.storage_type(), kSubdirEntry) << name;
    EnterDirectory(volume_, entry.key_pointer());
  }
};

TEST_F(NavigationTest, ParentFromAnEntryInTheParentsSecondBlock) {
  Open(testing::BrowseFixture());
  Enter("GAMES");
  uint16_t games = volume_.current_block;
  Enter("ARCADE");  // its entry lies in the second block of GAMES
  EXPECT_NE(volume_.current_header.parent_pointer(), games);
  EXPECT_EQ(GoToParent(volume_), NavResult::kDone);
  EXPECT_EQ(volume_.current_block, games);
  EXPECT_EQ(volume_.current_header.name(), "GAMES");
}

TEST_F(NavigationTest, RootFromThreeLevels) {
  Open(testing::BrowseFixture());
  Enter("GAMES");
  Enter("ARCADE");
  Enter("DEEP");
  EXPECT_EQ(GoToRoot(volume_), NavResult::kDone);
  EXPECT_EQ(volume_.current_block, 2);
  EXPECT_EQ(volume_.current_header.storage_type(), kVolumeHeader);
  EXPECT_EQ(GoToParent(volume_), NavResult::kDone);  // nothing happens at the root
  EXPECT_EQ(volume_.current_block, 2);
}

TEST_F(NavigationTest, EntriesNamedLikeTheirDirectory) {
  Open(testing::BrowseFixture());
  DirEntry entry;
  ASSERT_EQ(FindEntry(volume_, "WORK", entry), FindResult::kFound);
  EXPECT_EQ(entry.storage_type(), kSubdirEntry);  // the entry, not the volume header
  Enter("BASIC");
  ASSERT_EQ(FindEntry(volume_, "BASIC", entry), FindResult::kFound);
  EXPECT_EQ(entry.storage_type(), kSeedling);
  // With no entry of that name, the header itself still answers.
  Open(FixtureVolume(280, "ALONE"));
  ASSERT_EQ(FindEntry(volume_, "ALONE", entry), FindResult::kFound);
  EXPECT_EQ(entry.storage_type(), kVolumeHeader);
}

TEST_F(NavigationTest, LookupIsExactAndSkipsDeletedEntries) {
  Open(testing::BrowseFixture());
  DirEntry entry;
  EXPECT_EQ(FindEntry(volume_, "OLD", entry), FindResult::kNotFound);
  EXPECT_EQ(FindEntry(volume_, "hello", entry), FindResult::kNotFound);
  EXPECT_EQ(FindEntry(volume_, "HELL", entry), FindResult::kNotFound);
  EXPECT_EQ(FindEntry(volume_, "HELLO", entry), FindResult::kFound);
}

TEST_F(NavigationTest, DamagedParentChainsAreCutShort) {
  FixtureVolume v(280, "V");
  uint16_t a = v.AddSubdir(FixtureVolume::kRoot, "A");
  uint16_t b = v.AddSubdir(a, "B");
  v.SetWord(b, 4 + 35, 60000);  // parent_pointer beyond the volume
  Open(v);
  Enter("A");
  Enter("B");
  EXPECT_EQ(GoToParent(volume_), NavResult::kDamaged);
  EXPECT_EQ(volume_.current_block, b);  // left where it was

  FixtureVolume loop(280, "V");
  uint16_t c = loop.AddSubdir(FixtureVolume::kRoot, "C");
  uint16_t d = loop.AddSubdir(c, "D");
  loop.SetWord(c, 4 + 35, d);  // C's parent is D, D's parent is C
  loop.SetWord(d, 4 + 35, c);
  Open(loop);
  Enter("C");
  Enter("D");
  EXPECT_EQ(GoToRoot(volume_), NavResult::kDamaged);

  FixtureVolume odd(280, "V");
  uint16_t e = odd.AddSubdir(FixtureVolume::kRoot, "E");
  *odd.At(e, 4) = 0x71;  // a header that is neither root nor subdirectory
  Open(odd);
  Enter("E");
  EXPECT_EQ(GoToRoot(volume_), NavResult::kDone);
  EXPECT_EQ(volume_.current_block, 2);
}

TEST_F(NavigationTest, AParentChainThatLoopsEndsTheClimb) {
  FixtureVolume v(280, "V");
  uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.SetWord(sub, 4 + 35, 4);  // the parent's entry in root block 4...
  v.SetWord(3, 0, 4);         // ...whose blocks lead back to each other
  Volume volume;
  MemoryDevice& memory = testing::AttachMemory(volume, v.bytes());
  memory.LimitReads(memory.reads() + 1000);
  EnterDirectory(volume, sub);
  EXPECT_EQ(GoToParent(volume), NavResult::kDamaged);
  EXPECT_EQ(volume.current_block, sub);
}

class ChangeDirectoryTest : public testing::TempFolderTest {};

TEST_F(ChangeDirectoryTest, KeyBlocksOutsideTheVolumeAreNotEntered) {
  for (uint16_t key : {0, 1, 280, 60000}) {
    FixtureVolume v(280, "V");
    v.AddSubdir(FixtureVolume::kRoot, "SUB");
    v.SetWord(2, 4 + 39 + 17, key);
    v.WriteTo(Path("v.po"));
    auto result = testing::RunShell({"cd SUB", "SUB", "cd", "exit"}, {"v.po"});
    EXPECT_EQ(result.status, 0) << key;
    EXPECT_NE(result.output.find("Command: cd SUB\nError: Directory damaged!\n\n"
                                 "Command: SUB\nError: Directory damaged!\n\n"
                                 "Command: cd\n../V "),
              std::string::npos)
        << key << result.output;
  }
}

}  // namespace
}  // namespace prodos
