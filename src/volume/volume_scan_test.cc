#include "volume/volume_scan.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;

// Blocks: 2-5 the volume directory, 6 the bitmap, 7 SUB, 8 INNER, 9 SEED,
// 10-13 SAP (index block 10), 14-273 TREE (master 14, index blocks 15 and
// 272).
FixtureVolume ScanFixture() {
  FixtureVolume v(1600, "SCAN");
  uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.AddFile(sub, "INNER", 4, Pattern(40));
  v.AddFile(FixtureVolume::kRoot, "SEED", 4, Pattern(100));
  v.AddFile(FixtureVolume::kRoot, "SAP", 6, Pattern(1500));
  v.AddFile(FixtureVolume::kRoot, "TREE", 6, Pattern(131073));
  return v;
}

// The root's slot of `name` (they lie in block 2 in this fixture).
std::size_t SlotOf(FixtureVolume& v, const std::string& name) {
  for (std::size_t pos = 4 + 39; pos + 39 <= 511; pos += 39) {
    if (DirEntry::At(v.Block(2), pos).name() == name) return pos;
  }
  ADD_FAILURE() << name;
  return 0;
}

struct Seen {
  NoteKind kind;
  std::string path;
  std::vector<BlockRun> blocks;
  uint32_t found = 0, expected = 0;
};

class VolumeScanTest : public ::testing::Test {
 protected:
  VolumeScan Scan(const std::vector<uint8_t>& bytes) {
    volume_ = testing::AttachMemory(bytes);
    return ScanVolume(*volume_);
  }
  testing::TestVolume volume_;
};

TEST_F(VolumeScanTest, ASoundVolumeHasNoNotesAndEveryUsedBlockIsOwned) {
  VolumeScan scan = Scan(ScanFixture().bytes());
  EXPECT_TRUE(scan.notes.empty());
  EXPECT_EQ(scan.leaked_blocks, 0u);
  for (uint32_t b = 0; b <= 273; ++b) EXPECT_TRUE(scan.owned->test(b)) << b;
  EXPECT_FALSE(scan.owned->test(274));
  EXPECT_FALSE(volume_->damaged());
  EXPECT_TRUE(volume_.writer().writable());
}

TEST_F(VolumeScanTest, EachKindOfDamageIsNoted) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> damage;
    std::vector<Seen> notes;
    bool count_fixed = false;  // a count the repair may write
  };
  const Case cases[] = {
      {"blocks 0-15 marked free",
       [](FixtureVolume& v) {
         for (uint16_t b = 0; b < 16; ++b) v.SetFree(b, true);
       },
       {{NoteKind::kUsedButFree, "boot blocks", {{0, 1}}},
        {NoteKind::kUsedButFree, "/SCAN", {{2, 5}}},
        {NoteKind::kUsedButFree, "volume bitmap", {{6, 6}}},
        {NoteKind::kUsedButFree, "/SCAN/SUB", {{7, 7}}},
        {NoteKind::kUsedButFree, "/SCAN/SUB/INNER", {{8, 8}}},
        {NoteKind::kUsedButFree, "/SCAN/SEED", {{9, 9}}},
        {NoteKind::kUsedButFree, "/SCAN/SAP", {{10, 13}}},
        {NoteKind::kUsedButFree, "/SCAN/TREE", {{14, 15}}}}},
      {"bitmap byte 0 is 0x3F",
       [](FixtureVolume& v) { *v.At(6, 0) = 0x3F; },
       {{NoteKind::kUsedButFree, "/SCAN", {{2, 5}}},
        {NoteKind::kUsedButFree, "volume bitmap", {{6, 6}}},
        {NoteKind::kUsedButFree, "/SCAN/SUB", {{7, 7}}}}},
      {"entry_length 20",
       [](FixtureVolume& v) { *v.At(2, 4 + 31) = 20; },
       {{NoteKind::kEntryLength, "/SCAN", {}, 20, 39}}},
      {"entries_per_block 10",
       [](FixtureVolume& v) { *v.At(7, 4 + 32) = 10; },
       {{NoteKind::kEntriesPerBlock, "/SCAN/SUB", {}, 10, 13}}},
      {"file_count too low",
       [](FixtureVolume& v) { v.SetWord(2, 4 + 33, 3); },
       {{NoteKind::kFileCount, "/SCAN", {}, 3, 4}},
       true},
      // Counted over slots ProDOS would not read as these: not written.
      {"file_count too low in a directory not laid out as ProDOS does",
       [](FixtureVolume& v) {
         *v.At(2, 4 + 32) = 10;
         v.SetWord(2, 4 + 33, 3);
       },
       {{NoteKind::kEntriesPerBlock, "/SCAN", {}, 10, 13},
        {NoteKind::kFileCount, "/SCAN", {}, 3, 4}}},
      {"header_pointer",
       [](FixtureVolume& v) { v.SetWord(2, SlotOf(v, "SEED") + 37, 7); },
       {{NoteKind::kHeaderPointer, "/SCAN/SEED", {}, 7, 2}}},
      {"parent links",
       [](FixtureVolume& v) {
         v.SetWord(7, 4 + 35, 3);
         *v.At(7, 4 + 37) = 5;
       },
       {{NoteKind::kParentPointer, "/SCAN/SUB", {}, 3, 2},
        {NoteKind::kParentEntryNumber, "/SCAN/SUB", {}, 5, 2}}},
      {"key block 1",
       [](FixtureVolume& v) { v.SetWord(2, SlotOf(v, "SEED") + 17, 1); },
       {{NoteKind::kBadKeyBlock, "/SCAN/SEED", {}, 1}}},
      {"extended key block past the volume",
       [](FixtureVolume& v) {
         *v.At(2, SlotOf(v, "SEED")) = 0x54;  // extended, a name of 4
         v.SetWord(2, SlotOf(v, "SEED") + 17, 1600);
       },
       {{NoteKind::kBadKeyBlock, "/SCAN/SEED", {}, 1600}}},
      {"extended forks of an unknown storage type",
       [](FixtureVolume& v) {
         *v.At(2, SlotOf(v, "SEED")) = 0x54;  // extended: block 9 its key block
         *v.At(9, 0) = 7;
         *v.At(9, 256) = 7;
       },
       {{NoteKind::kUnknownStorage, "/SCAN/SEED", {}, 7},
        {NoteKind::kUnknownStorage, "/SCAN/SEED", {}, 7}}},
      {"directory key past the volume",
       [](FixtureVolume& v) { v.SetWord(2, SlotOf(v, "SUB") + 17, 1600); },
       {{NoteKind::kBadKeyBlock, "/SCAN/SUB", {}, 1600}}},
      {"index pointer past the volume",
       [](FixtureVolume& v) {
         BlockBuffer index = v.Block(10);
         SetIndexPointer(index, 1, 40000);
         v.SetBlock(10, index);
       },
       {{NoteKind::kBadPointer, "/SCAN/SAP", {{40000, 40000}}},
        {NoteKind::kBlocksUsed, "/SCAN/SAP", {}, 4, 3}}},
      {"a block claimed twice",
       [](FixtureVolume& v) {
         BlockBuffer index = v.Block(10);
         SetIndexPointer(index, 0, 9);  // SAP's first data block is SEED's
         v.SetBlock(10, index);
       },
       {{NoteKind::kClaimedTwice, "/SCAN/SAP", {{9, 9}}}}},
      {"bitmap pointer 2",
       [](FixtureVolume& v) { v.SetWord(2, 4 + 35, 2); },
       {{NoteKind::kBitmapPlacement, "volume bitmap", {{2, 2}}, 2, 1600}}},
      // Nothing past the volume is claimed or read for it.
      {"bitmap pointer past the volume",
       [](FixtureVolume& v) { v.SetWord(2, 4 + 35, 1600); },
       {{NoteKind::kBitmapPlacement, "volume bitmap", {{1600, 1600}}, 1600, 1600}}},
      {"chain loops",
       [](FixtureVolume& v) { v.SetWord(5, 2, 3); },
       {{NoteKind::kChain, "/SCAN", {}, 3}}},
      // Its entry says two blocks, its chain leaves the volume after one:
      // the size it really has is not known, and is not noted as wrong.
      {"a subdirectory chain cut short",
       [](FixtureVolume& v) {
         v.SetWord(2, SlotOf(v, "SUB") + 19, 2);     // blocks_used
         v.SetWord(2, SlotOf(v, "SUB") + 21, 1024);  // eof
         v.SetWord(7, 2, 1600);
       },
       {{NoteKind::kChain, "/SCAN/SUB", {}, 1600}}},
      {"unknown storage type",
       [](FixtureVolume& v) { *v.At(2, SlotOf(v, "SEED")) = 0x74; },
       {{NoteKind::kUnknownStorage, "/SCAN/SEED", {}, 7}}},
      {"directory key is a file's block",
       [](FixtureVolume& v) { v.SetWord(2, SlotOf(v, "SUB") + 17, 9); },
       {{NoteKind::kClaimedTwice, "/SCAN/SUB", {{9, 9}}}}},
      {"directory key holds no header",
       [](FixtureVolume& v) {
         v.SetFree(1000, false);
         v.SetWord(2, SlotOf(v, "SUB") + 17, 1000);
       },
       {{NoteKind::kNotDirectory, "/SCAN/SUB", {}, 0, 0xE}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = ScanFixture();
    c.damage(v);
    VolumeScan scan = Scan(v.bytes());
    EXPECT_TRUE(volume_->damaged());
    EXPECT_FALSE(volume_.writer().writable());
    EXPECT_EQ(!scan.count_fixes.empty(), c.count_fixed);
    // The expected notes, in order; a bitmap read from the root's block
    // leaves many more behind the first, which is the one that matters.
    ASSERT_GE(scan.notes.size(), c.notes.size());
    if (std::string(c.what) != "bitmap pointer 2") {
      EXPECT_EQ(scan.notes.size(), c.notes.size());
    }
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      const ScanNote& note = scan.notes[i];
      const Seen& want = c.notes[i];
      EXPECT_EQ(note.kind, want.kind) << i;
      EXPECT_EQ(note.path, want.path) << i;
      EXPECT_EQ(note.blocks, want.blocks) << i;
      EXPECT_EQ(note.found, want.found) << i;
      if (want.expected != 0) {
        EXPECT_EQ(note.expected, want.expected) << i;
      }
    }
  }
}

TEST_F(VolumeScanTest, TwoOwnersAreBothNamed) {
  FixtureVolume v = ScanFixture();
  BlockBuffer index = v.Block(10);
  SetIndexPointer(index, 0, 9);
  v.SetBlock(10, index);
  VolumeScan scan = Scan(v.bytes());
  ASSERT_FALSE(scan.notes.empty());
  EXPECT_EQ(scan.notes[0].other, "/SCAN/SEED");
  EXPECT_TRUE(scan.claimed_twice);
}

TEST_F(VolumeScanTest, AnImageShorterThanItsVolume) {
  FixtureVolume v = ScanFixture();
  std::vector<uint8_t> bytes = v.bytes();
  bytes.resize(800 * 512);
  VolumeScan scan = Scan(bytes);
  ASSERT_EQ(scan.notes.size(), 1u);
  EXPECT_EQ(scan.notes[0].kind, NoteKind::kImageShort);
  EXPECT_EQ(scan.notes[0].found, 800u);
  EXPECT_EQ(scan.notes[0].expected, 1600u);
  EXPECT_EQ(volume_->bitmap().alloc_limit(), 800u);
}

// What real disks commonly hold is not damage.
TEST_F(VolumeScanTest, CommonShapesKeepTheVolumeWritable) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> change;
    uint32_t leaks;
  };
  const Case cases[] = {
      {"seedling EOF past 512",
       [](FixtureVolume& v) {
         BlockBuffer root = v.Block(2);
         const std::size_t pos = SlotOf(v, "SEED");
         DirEntry e = DirEntry::At(root, pos);
         e.set_eof(5000);
         e.StoreAt(root, pos);
         v.SetBlock(2, root);
       },
       0},
      {"bits set past total_blocks",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 37, 1597);
         *v.At(6, 199) |= 0x07;  // 1597-1599 are past the volume now
       },
       0},
      {"blocks used that nothing owns",
       [](FixtureVolume& v) {
         for (uint16_t b = 1000; b < 1010; ++b) v.SetFree(b, false);
       },
       10},
      {"$00 at +$10 of a subdirectory header",
       [](FixtureVolume& v) { *v.At(7, 4 + 16) = 0; }, 0},
      {"a volume directory of two blocks", [](FixtureVolume& v) { v.SetWord(3, 2, 0); },
       2},  // blocks 4 and 5 are used but no longer owned
      {"an extended file and a Pascal area",
       [](FixtureVolume& v) {
         v.AddExtendedFile(FixtureVolume::kRoot, "FONT", 0xC8, Pattern(700),
                           Pattern(3000));
         DirEntry pascal;
         pascal.set_storage_and_length(0x4, 0);
         pascal.set_name("PASCAL.AREA");
         pascal.bytes[16] = 0xEF;
         const uint16_t first = v.Allocate();
         for (int i = 0; i < 4; ++i) v.Allocate();
         PutWord(pascal.bytes, 17, first);
         pascal.set_blocks_used(5);
         PutWord(pascal.bytes, 37, FixtureVolume::kRoot);
         v.AddRawEntry(FixtureVolume::kRoot, pascal, true);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = ScanFixture();
    c.change(v);
    VolumeScan scan = Scan(v.bytes());
    EXPECT_EQ(scan.problems(), 0u) << scan.notes.size();
    EXPECT_EQ(scan.leaked_blocks, c.leaks);
    EXPECT_TRUE(volume_.writer().writable());
  }
}

TEST_F(VolumeScanTest, BlocksPastATreesMasterIndexAreNeitherLeaksNorFound) {
  // Pointers 128-255 of a master index are never followed, but what they
  // point at may be data: owned, so never handed out, and not counted
  // among the blocks nothing names (which check fix -u could free).
  FixtureVolume v = ScanFixture();
  BlockBuffer master = v.Block(14);
  SetIndexPointer(master, 200, 1000);
  v.SetBlock(14, master);
  v.SetFree(1000, false);
  v.SetBlock(1000, v.Block(9));  // SEED's bytes
  volume_ = testing::AttachMemory(v.bytes());
  const VolumeScan scan = ScanVolume(*volume_, true);
  ASSERT_EQ(scan.notes.size(), 1u);
  EXPECT_EQ(scan.notes[0].kind, NoteKind::kPastMaster);
  EXPECT_TRUE(scan.owned->test(1000));
  EXPECT_EQ(scan.leaked_blocks, 0u);
  EXPECT_TRUE(scan.unnamed.empty());
  EXPECT_TRUE(scan.lost.empty());
}

// LOST: SUB holding A (a sapling of 9 blocks), B (a seedling), C (a tree),
// D (an extended file) and INNER, which holds E; X, an extended file (its
// resource fork a sapling), and
// Y, a sapling of 9 blocks, and OTHER, a seedling, in the volume directory.
FixtureVolume LostFixture() {
  FixtureVolume v(1600, "LOST");
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.AddFile(sub, "A", 6, Pattern(9 * 512, 1));
  v.AddFile(sub, "B", 4, Pattern(100, 2));
  v.AddFile(sub, "C", 6, Pattern(140000, 3));
  v.AddExtendedFile(sub, "D", 0xC8, Pattern(700, 4), Pattern(3000, 5));
  const uint16_t inner = v.AddSubdir(sub, "INNER");
  v.AddFile(inner, "E", 6, Pattern(2000, 6));
  v.AddExtendedFile(FixtureVolume::kRoot, "X", 0xC8, Pattern(300, 7), Pattern(3000, 8));
  v.AddFile(FixtureVolume::kRoot, "Y", 6, Pattern(9 * 512, 9));
  v.AddFile(FixtureVolume::kRoot, "OTHER", 4, Pattern(50, 10));
  return v;
}

// The entry of `name` in directory `dir` of the fixture (its slot in the
// key block).
std::size_t EntryAt(FixtureVolume& v, uint16_t dir, const std::string& name) {
  for (std::size_t pos = 4 + 39; pos + 39 <= 511; pos += 39) {
    if (DirEntry::At(v.Block(dir), pos).name() == name) return pos;
  }
  ADD_FAILURE() << name;
  return 0;
}
uint16_t Key(FixtureVolume& v, uint16_t dir, const std::string& name) {
  return DirEntry::At(v.Block(dir), EntryAt(v, dir, name)).key_pointer();
}
// Clears the entry as a stray write would, the count lowered with it.
void Clear(FixtureVolume& v, uint16_t dir, const std::string& name) {
  *v.At(dir, EntryAt(v, dir, name)) = 0;
  v.SetWord(dir, 4 + 33, static_cast<uint16_t>(GetWord(v.Block(dir), 4 + 33) - 1));
}
void SetPointer(FixtureVolume& v, uint16_t index_block, std::size_t i, uint16_t to) {
  BlockBuffer index = v.Block(index_block);
  SetIndexPointer(index, i, to);
  v.SetBlock(index_block, index);
}

TEST_F(VolumeScanTest, LostStructuresAreToldByTheirOwnShape) {
  using Kind = LostStructure::Kind;
  struct Found {
    Kind kind;
    std::string key_of;  // the entry whose key block it is: "SUB", "SUB/A", ...
    std::size_t left_out = 0;
    uint32_t files = 0;
  };
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&, uint16_t sub)> damage;
    std::vector<Found> found;
  };
  auto y = [](FixtureVolume& v) { return Key(v, FixtureVolume::kRoot, "Y"); };
  auto other = [](FixtureVolume& v) { return Key(v, FixtureVolume::kRoot, "OTHER"); };
  auto lost_x = [](std::function<void(BlockBuffer&)> change) {
    return [=](FixtureVolume& v, uint16_t) {
      const uint16_t key = Key(v, FixtureVolume::kRoot, "X");
      BlockBuffer block = v.Block(key);
      change(block);
      v.SetBlock(key, block);
      Clear(v, FixtureVolume::kRoot, "X");
    };
  };
  const Case cases[] = {
      {"a directory, with all it holds, inner directories inside it",
       [](FixtureVolume& v, uint16_t) { Clear(v, FixtureVolume::kRoot, "SUB"); },
       {{Kind::kDirectory, "SUB", 0, 6}}},
      {"an entry whose key block another holds is left out, its blocks found apart",
       [&](FixtureVolume& v, uint16_t sub) {
         v.SetWord(sub, EntryAt(v, sub, "A") + 17, other(v));
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 1, 5}, {Kind::kSapling, "SUB/A"}}},
      {"a directory whose header has a block before it is none: its contents are",
       [](FixtureVolume& v, uint16_t sub) {
         v.SetWord(sub, 0, 5);
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB/INNER", 0, 1},
        {Kind::kExtended, "SUB/D"},
        {Kind::kTree, "SUB/C"},
        {Kind::kSapling, "SUB/A"}}},
      {"a directory of entry length 40 is none",
       [](FixtureVolume& v, uint16_t sub) {
         *v.At(sub, 4 + 31) = 40;
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB/INNER", 0, 1},
        {Kind::kExtended, "SUB/D"},
        {Kind::kTree, "SUB/C"},
        {Kind::kSapling, "SUB/A"}}},
      {"an extended key block as ProDOS lays it out",
       lost_x([](BlockBuffer&) {}),
       {{Kind::kExtended, "X"}}},
      // Laid out otherwise, it is none; its resource fork's index comes back
      // apart.
      {"an extended key block with a byte past the Finder entries",
       lost_x([](BlockBuffer& b) { b[0x40] = 1; }),
       {{Kind::kSapling, ""}}},
      {"an extended key block with a byte past the resource mini-entry",
       lost_x([](BlockBuffer& b) { b[0x150] = 1; }),
       {{Kind::kSapling, ""}}},
      {"an extended key block whose resource fork is of storage type 4",
       lost_x([](BlockBuffer& b) { b[0x100] = 4; }),
       {{Kind::kSapling, ""}}},
      {"an extended key block with a Finder entry of 5 bytes",
       lost_x([](BlockBuffer& b) { b[0x08] = 5; }),
       {{Kind::kSapling, ""}}},
      {"an extended key block whose seedling passes 512 bytes",
       lost_x([](BlockBuffer& b) { PutWord(b, 0x05, 600); }),
       {{Kind::kSapling, ""}}},
      {"a sapling with one pointer of nine into another's block",
       [&](FixtureVolume& v, uint16_t) {
         SetPointer(v, y(v), 8, other(v));
         Clear(v, FixtureVolume::kRoot, "Y");
       },
       {{Kind::kSapling, "Y", 1}}},
      {"a sapling with two pointers of nine into another's blocks",
       [&](FixtureVolume& v, uint16_t) {
         SetPointer(v, y(v), 7, other(v));
         SetPointer(v, y(v), 8, 2);
         Clear(v, FixtureVolume::kRoot, "Y");
       },
       {}},
      {"a sapling with a pointer twice",
       [&](FixtureVolume& v, uint16_t) {
         SetPointer(v, y(v), 8, IndexPointer(v.Block(y(v)), 7));
         Clear(v, FixtureVolume::kRoot, "Y");
       },
       {{Kind::kSapling, "Y", 1}}},
      {"a sapling with a pointer to itself",
       [&](FixtureVolume& v, uint16_t) {
         SetPointer(v, y(v), 8, y(v));
         Clear(v, FixtureVolume::kRoot, "Y");
       },
       {}},
      {"a sapling with a pointer to a free block",
       [&](FixtureVolume& v, uint16_t) {
         SetPointer(v, y(v), 8, 1599);
         Clear(v, FixtureVolume::kRoot, "Y");
       },
       {}},
      {"a sapling with a pointer past the volume",
       [&](FixtureVolume& v, uint16_t) {
         SetPointer(v, y(v), 8, 1600);
         Clear(v, FixtureVolume::kRoot, "Y");
       },
       {}},
      {"a tree's master index with a pointer past 127: its index blocks apart",
       [&](FixtureVolume& v, uint16_t sub) {
         SetPointer(v, Key(v, sub, "C"), 130, other(v));
         Clear(v, sub, "C");
       },
       {{Kind::kSapling, ""}, {Kind::kSapling, ""}}},
      {"a tree whose second index block is no index block",
       [&](FixtureVolume& v, uint16_t sub) {
         const uint16_t second = IndexPointer(v.Block(Key(v, sub, "C")), 1);
         v.SetBlock(second, v.Block(Key(v, FixtureVolume::kRoot, "OTHER")));
         Clear(v, sub, "C");
       },
       {{Kind::kTree, "SUB/C", 1}}},
      {"an extended key block with a high nibble on a fork's storage type",
       lost_x([](BlockBuffer& b) { b[0x100] |= 0x20; }),
       {{Kind::kSapling, ""}}},
      {"an extended key block whose sapling passes 128K",
       lost_x([](BlockBuffer& b) {
         b[0x105] = 0x40;
         b[0x106] = 0x0D;
         b[0x107] = 0x03;  // 200,000
       }),
       {{Kind::kSapling, ""}}},
      {"two entries of a lost directory with one key block: the second is left out",
       [&](FixtureVolume& v, uint16_t sub) {
         v.SetWord(sub, EntryAt(v, sub, "B") + 17, Key(v, sub, "A"));
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 1, 5}}},
      {"an entry of a storage type no file has is left out",
       [&](FixtureVolume& v, uint16_t sub) {
         uint8_t* byte = v.At(sub, EntryAt(v, sub, "B"));
         *byte = static_cast<uint8_t>(0x70 | (*byte & 0x0F));
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 1, 5}}},
      {"an extended entry whose key block another holds is left out",
       [&](FixtureVolume& v, uint16_t sub) {
         v.SetBlock(other(v), v.Block(Key(v, sub, "D")));  // laid out as D's
         v.SetWord(sub, EntryAt(v, sub, "D") + 17, other(v));
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 1, 5}, {Kind::kExtended, "SUB/D"}}},
      {"a Pascal area in a lost directory over another's block is left out",
       [&](FixtureVolume& v, uint16_t sub) {
         DirEntry pascal;
         pascal.set_storage_and_length(kPascalArea, 0);
         pascal.set_name("PASCAL.AREA");
         PutWord(pascal.bytes, 17, other(v));
         pascal.set_blocks_used(1);
         pascal.set_header_pointer(sub);
         v.AddRawEntry(sub, pascal, true);
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 1, 6}}},
      {"a directory whose next block another holds is none",
       [&](FixtureVolume& v, uint16_t sub) {
         v.SetWord(sub, 2, other(v));
         v.SetWord(other(v), 0, sub);
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB/INNER", 0, 1},
        {Kind::kExtended, "SUB/D"},
        {Kind::kTree, "SUB/C"},
        {Kind::kSapling, "SUB/A"}}},
      {"an inner directory whose chain runs into its directory's own block is left out",
       [&](FixtureVolume& v, uint16_t sub) {
         const uint16_t inner = Key(v, sub, "INNER");
         const uint16_t data = IndexPointer(v.Block(Key(v, sub, "A")), 0);
         v.SetWord(inner, 2, data);
         v.SetWord(data, 0, inner);
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 1, 4}, {Kind::kSapling, "SUB/INNER/E"}}},
      {"a subdirectory header of storage type $D is no directory",
       [&](FixtureVolume& v, uint16_t sub) {
         *v.At(sub, 4) = static_cast<uint8_t>(0xD0 | (*v.At(sub, 4) & 0x0F));
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB/INNER", 0, 1},
        {Kind::kExtended, "SUB/D"},
        {Kind::kTree, "SUB/C"},
        {Kind::kSapling, "SUB/A"}}},
      {"a lost directory holding one whose key block comes first",
       [&](FixtureVolume& v, uint16_t) {
         const uint16_t early = v.AddSubdir(FixtureVolume::kRoot, "EARLY");
         v.AddFile(early, "Z", 4, Pattern(20));
         const uint16_t outer = v.AddSubdir(FixtureVolume::kRoot, "OUTER");
         DirEntry moved = DirEntry::At(v.Block(2), EntryAt(v, 2, "EARLY"));
         moved.set_header_pointer(outer);
         v.AddRawEntry(outer, moved, true);
         v.SetWord(early, 4 + 35, outer);  // its parent link: OUTER's slot 2
         *v.At(early, 4 + 37) = 2;
         Clear(v, FixtureVolume::kRoot, "EARLY");
         Clear(v, FixtureVolume::kRoot, "OUTER");
       },
       {{Kind::kDirectory, "", 0, 2}}},
      {"two lost directories naming one file: the second is not taken",
       [&](FixtureVolume& v, uint16_t sub) {
         const uint16_t second = v.AddSubdir(FixtureVolume::kRoot, "SUB2");
         DirEntry a = DirEntry::At(v.Block(sub), EntryAt(v, sub, "A"));
         a.set_header_pointer(second);
         v.AddRawEntry(second, a, true);
         Clear(v, FixtureVolume::kRoot, "SUB");
         Clear(v, FixtureVolume::kRoot, "SUB2");
       },
       {{Kind::kDirectory, "SUB", 0, 6}}},
      {"a Pascal area and a subdirectory in a lost directory",
       [&](FixtureVolume& v, uint16_t sub) {
         DirEntry pascal;
         pascal.set_storage_and_length(kPascalArea, 0);
         pascal.set_name("PASCAL.AREA");
         const uint16_t first = v.Allocate();
         for (int i = 0; i < 4; ++i) v.Allocate();
         PutWord(pascal.bytes, 17, first);
         pascal.set_blocks_used(5);
         pascal.set_header_pointer(sub);
         v.AddRawEntry(sub, pascal, true);
         Clear(v, FixtureVolume::kRoot, "SUB");
       },
       {{Kind::kDirectory, "SUB", 0, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = LostFixture();
    const uint16_t sub = Key(v, FixtureVolume::kRoot, "SUB");
    const FixtureVolume sound = v;
    c.damage(v, sub);
    volume_ = testing::AttachMemory(v.bytes());
    const VolumeScan scan = ScanVolume(*volume_, true);
    ASSERT_EQ(scan.lost.size(), c.found.size());
    for (std::size_t i = 0; i < c.found.size(); ++i) {
      const Found& want = c.found[i];
      FixtureVolume named = sound;
      const std::size_t slash = want.key_of.find('/');
      const uint16_t key =
          want.key_of.empty() ? 0
          : slash == std::string::npos
              ? Key(named, FixtureVolume::kRoot, want.key_of)
              : Key(named,
                    want.key_of.starts_with("SUB/INNER/") ? Key(named, sub, "INNER")
                                                          : sub,
                    want.key_of.substr(want.key_of.rfind('/') + 1));
      EXPECT_EQ(scan.lost[i].kind, want.kind) << i;
      if (!want.key_of.empty()) {
        EXPECT_EQ(scan.lost[i].key, key) << i;
      }
      EXPECT_EQ(scan.lost[i].left_out.size(), want.left_out) << i;
      EXPECT_EQ(scan.lost[i].files, want.files) << i;
    }
  }
}

TEST_F(VolumeScanTest, ReadsDirectoryAndIndexBlocksOnly) {
  testing::TestVolume volume = testing::AttachMemory(ScanFixture().bytes());
  MemoryDevice& memory = volume.memory();
  // At open: the bitmap, the root's four blocks, SUB, SAP's index block,
  // TREE's master index block and its two index blocks: none of the 263
  // data blocks.
  EXPECT_EQ(memory.reads(), 10u);
  // They are kept for the session: the check reads none of them again.
  ScanVolume(volume);
  EXPECT_EQ(memory.reads(), 10u);
}

}  // namespace
}  // namespace prodos
