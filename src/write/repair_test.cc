// What check fix writes: it mends what can be told right, frees no block
// that may hold data, and puts what it finds lost back under LOST.FOUND.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "test_support.h"
#include "write/file_system.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;
using Bytes = std::vector<uint8_t>;

// WORK: SYSTEM/SOUNDS with twelve files of every shape, a sapling BIG, a
// tree TREE, an extended file FONT, a seedling NOTE.
FixtureVolume RepairFixture() {
  FixtureVolume v(1600, "WORK");
  const uint16_t system = v.AddSubdir(FixtureVolume::kRoot, "SYSTEM");
  const uint16_t sounds = v.AddSubdir(system, "SOUNDS");
  for (int i = 0; i < 12; ++i) {
    v.AddFile(sounds, "SND" + std::to_string(i), 0xD8,
              Pattern(static_cast<std::size_t>(i) * 9000 + 17, static_cast<uint8_t>(i)));
  }
  v.AddFile(FixtureVolume::kRoot, "BIG", 6, Pattern(20000, 30));
  v.AddFile(FixtureVolume::kRoot, "TREE", 6, Pattern(150000, 31));
  v.AddExtendedFile(FixtureVolume::kRoot, "FONT", 0xC8, Pattern(700, 32),
                    Pattern(5000, 33));
  v.AddFile(FixtureVolume::kRoot, "NOTE", 4, Pattern(300, 34));
  return v;
}

// Where an entry's slot is in the fixture (its directory's key block).
std::size_t SlotOf(const FixtureVolume& v, uint16_t block, const std::string& name) {
  for (std::size_t at = 4; at + 39 <= 511; at += 39) {
    const DirEntry entry = DirEntry::At(v.Block(block), at);
    if (entry.storage_type() != 0 && entry.name() == name) return at;
  }
  ADD_FAILURE() << name;
  return 4;
}

uint16_t KeyOf(const FixtureVolume& v, uint16_t block, const std::string& name) {
  return DirEntry::At(v.Block(block), SlotOf(v, block, name)).key_pointer();
}

// The blocks the sound volume owns, as a scan of it finds them.
std::set<uint16_t> OwnedBlocks(const Bytes& image) {
  testing::TestVolume volume = testing::AttachMemory(image);
  const VolumeScan scan = ScanVolume(volume);
  EXPECT_TRUE(scan.notes.empty());
  std::set<uint16_t> owned;
  for (uint32_t b = 0; b < 1600; ++b) {
    if (scan.owned->test(b)) owned.insert(static_cast<uint16_t>(b));
  }
  return owned;
}

TEST(RepairTest, DamageTheScanCanSeeFreesNoBlockThatHeldData) {
  const FixtureVolume sound = RepairFixture();
  const std::set<uint16_t> owned = OwnedBlocks(sound.bytes());
  const uint16_t system = KeyOf(sound, 2, "SYSTEM");
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> damage;
  };
  auto set_storage = [&](const char* name, uint8_t storage) {
    return [=](FixtureVolume& v) {
      const uint16_t block = std::string(name) == "SOUNDS" ? system : 2;
      uint8_t* byte = v.At(block, SlotOf(v, block, name));
      *byte = static_cast<uint8_t>((storage << 4) | (*byte & 0x0F));
    };
  };
  const Case cases[] = {
      {"a subdirectory entry's storage nibble 0", set_storage("SOUNDS", 0x0)},
      {"a subdirectory entry's storage nibble 1", set_storage("SOUNDS", 0x1)},
      {"a subdirectory entry's storage nibble 4", set_storage("SOUNDS", 0x4)},
      {"a subdirectory entry's storage nibble 5", set_storage("SOUNDS", 0x5)},
      {"a fork's mini-entry storage type 0",
       [](FixtureVolume& v) { *v.At(KeyOf(v, 2, "FONT"), 0x100) = 0; }},
      {"an index pointer set to 0",
       [](FixtureVolume& v) {
         BlockBuffer index = v.Block(KeyOf(v, 2, "BIG"));
         SetIndexPointer(index, 3, 0);
         v.SetBlock(KeyOf(v, 2, "BIG"), index);
       }},
      {"a sapling turned seedling", set_storage("BIG", 0x1)},
      {"a file_count above its entries",
       [](FixtureVolume& v) { v.SetWord(2, 4 + 33, 9); }},
      {"a tree's master index past entry 127",
       [](FixtureVolume& v) {
         BlockBuffer master = v.Block(KeyOf(v, 2, "TREE"));
         SetIndexPointer(master, 200, 1500);
         v.SetBlock(KeyOf(v, 2, "TREE"), master);
         v.SetFree(1500, false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = RepairFixture();
    c.damage(v);
    testing::TestVolume volume = testing::AttachMemory(v.bytes());
    MemoryDevice& memory = volume.memory();
    const VolumeScan scan = ScanVolume(volume, true);
    EXPECT_TRUE(scan.damaged());  // the scan sees it: the volume opened read-only
    EXPECT_TRUE(volume->damaged());
    const Repair repair = volume.writer().RepairVolume(scan, 0);
    EXPECT_EQ(repair.freed, 0u);
    // Every block the sound volume owned is still marked used.
    testing::TestVolume after = testing::AttachMemory(memory.bytes());
    for (uint16_t b : owned) EXPECT_FALSE(IsBlockFree(after, b)) << "block " << b;
  }
}

TEST(RepairTest, DirectoryBlocksCutOffTheirChainAreNoLostFiles) {
  // A root of three blocks (and an empty fourth) whose first now links to
  // itself: the others (and the files they list) are out of reach. Their
  // bytes are entries, which read as pointers would make up a file; they
  // go back into the chain instead.
  FixtureVolume v(280, "WORK");
  for (int i = 0; i < 30; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  BlockBuffer root = v.Block(kRootBlock);
  ASSERT_EQ(GetWord(root, 2), 3);
  PutWord(root, 2, kRootBlock);
  v.SetBlock(kRootBlock, root);
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  const VolumeScan scan = ScanVolume(volume, true);
  EXPECT_GT(scan.leaked_blocks, 0u);
  ASSERT_EQ(scan.lost.size(), 1u);
  EXPECT_EQ(scan.lost[0].kind, LostStructure::Kind::kDirectoryBlocks);
  EXPECT_EQ(scan.lost[0].key, 3);
  EXPECT_EQ(scan.lost[0].after, kRootBlock);
  EXPECT_EQ(scan.lost[0].files, 18u);
  EXPECT_TRUE(scan.unnamed.empty());
  const Repair repair = volume.writer().RepairVolume(scan, 0);
  EXPECT_EQ(repair.relinked, 1u);
  EXPECT_FALSE(repair.damaged);
  for (int i = 0; i < 30; ++i) testing::EntryIn(volume, "F" + std::to_string(i));

  // Skipped by a chain that goes on past it, block 3 can't be told to be
  // the root's; it stays as it is, and is no file either.
  PutWord(root, 2, 4);
  v.SetBlock(kRootBlock, root);
  v.SetWord(4, 0, kRootBlock);
  testing::TestVolume skipped = testing::AttachMemory(v.bytes());
  const VolumeScan skipped_scan = ScanVolume(skipped, true);
  ASSERT_FALSE(skipped_scan.unnamed.empty());
  EXPECT_EQ(skipped_scan.unnamed.front(), 3);  // with the 13 files it lists
  EXPECT_EQ(skipped_scan.unnamed.size(), 14u);
  for (const LostStructure& lost : skipped_scan.lost) {
    BlockBuffer block;
    skipped->Read(lost.key, block);
    EXPECT_EQ(GetWord(block, 0), 0)
        << "a directory block taken for a file at " << lost.key;
  }
}

TEST(RepairTest, ALostDirectoryComesBackUnderLostFoundByteForByte) {
  FixtureVolume v = RepairFixture();
  const uint16_t system = KeyOf(v, 2, "SYSTEM");
  const uint16_t sounds = KeyOf(v, system, "SOUNDS");
  *v.At(system, SlotOf(v, system, "SOUNDS")) =
      0;  // the entry gone, as a stray write leaves it
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  VolumeScan scan = ScanVolume(volume, true);
  ASSERT_EQ(scan.lost.size(), 1u);
  EXPECT_EQ(scan.lost[0].kind, LostStructure::Kind::kDirectory);
  EXPECT_EQ(scan.lost[0].name, "SOUNDS");
  EXPECT_EQ(scan.lost[0].files, 12u);
  EXPECT_EQ(scan.lost[0].key, sounds);
  const Repair repair = volume.writer().RepairVolume(scan, 0);
  EXPECT_EQ(repair.recovered, 1u);
  EXPECT_EQ(repair.freed, 0u);
  EXPECT_FALSE(repair.damaged);
  EXPECT_FALSE(volume->damaged());
  // Every file back, byte for byte, under /WORK/LOST.FOUND/SOUNDS.
  const EntryRef found = testing::EntryIn(volume, "LOST.FOUND");
  const EntryRef back = testing::EntryIn(volume, "SOUNDS", found.entry.key_pointer());
  for (int i = 0; i < 12; ++i) {
    const EntryRef file =
        testing::EntryIn(volume, "SND" + std::to_string(i), back.entry.key_pointer());
    EXPECT_EQ(ReadForkBytes(volume, ReadFileForks(volume, file.entry).data),
              Pattern(static_cast<std::size_t>(i) * 9000 + 17, static_cast<uint8_t>(i)))
        << i;
  }
  EXPECT_TRUE(testing::CheckVolume(memory.bytes(), false).empty())
      << ::testing::PrintToString(testing::CheckVolume(memory.bytes(), false));
}

}  // namespace
}  // namespace prodos
