#include "volume/walk.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "write/file_system.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;

class WalkTest : public testing::FixtureVolumeTest {
 protected:
  // Every slot the walk hands out, and how it ended.
  WalkEnd Walk(const FixtureVolume& fixture, std::vector<Slot>* slots = nullptr) {
    Open(fixture);
    return WalkDirectoryAt(
        volume_, kRootBlock,
        [&](const Slot& slot) {
          if (slots) slots->push_back(slot);
          return false;
        },
        nullptr);
  }
};

TEST_F(WalkTest, ThirteenSlotsPerBlockThenTheNextBlock) {
  FixtureVolume v(280, "V");
  for (int i = 0; i < 14; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  std::vector<Slot> slots;
  EXPECT_EQ(Walk(v, &slots), WalkEnd::kComplete);
  ASSERT_EQ(slots.size(), 15u);  // the header and 14 entries
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(slots[i].block, 2);
    EXPECT_EQ(slots[i].position, 4 + 39 * i);
  }
  EXPECT_EQ(slots[13].block, 3);
  EXPECT_EQ(slots[13].position, 4);
  EXPECT_EQ(slots[14].count, 15);
}

TEST_F(WalkTest, NoSlotStartsAtByte511) {
  FixtureVolume v(280, "V");
  for (int i = 0; i < 13; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  *v.At(2, 511) = 0x31;  // byte 511 looks like an active entry's first byte
  std::vector<Slot> slots;
  EXPECT_EQ(Walk(v, &slots), WalkEnd::kComplete);
  ASSERT_EQ(slots.size(), 14u);
  EXPECT_EQ(slots.back().block, 3);
  EXPECT_EQ(slots.back().entry.name(), "F12");
}

TEST_F(WalkTest, NextBlockReadOnlyWhenNeeded) {
  FixtureVolume v(280, "V");
  for (int i = 0; i < 12; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  v.SetWord(2, 2, 60000);  // a next_pointer that could not be followed
  EXPECT_EQ(Walk(v), WalkEnd::kComplete);
}

TEST_F(WalkTest, FreeSlotsArePassedButNotCounted) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "A", 4, {});
  v.AddDeleted(FixtureVolume::kRoot, "GONE");
  v.AddFile(FixtureVolume::kRoot, "B", 4, {});
  std::vector<Slot> slots;
  EXPECT_EQ(Walk(v, &slots), WalkEnd::kComplete);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[2].entry.storage_type(), kFreeSlot);
  EXPECT_EQ(slots[2].count, 2);
  EXPECT_EQ(slots[3].entry.name(), "B");
  EXPECT_EQ(slots[3].count, 3);
}

TEST_F(WalkTest, KeptBlocksFollowEveryWrite) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "F", 4, {});
  Walk(v);  // the root's block is kept now
  const EntryRef ref = testing::EntryIn(volume_, "F");
  EntryChange change;
  change.access = 0x21;
  ASSERT_EQ(volume_.writer().Update(ref, change), WriteResult::kDone);
  BlockBuffer kept;
  volume_->ReadKept(2, kept);
  EXPECT_EQ(DirEntry::At(kept, ref.position).access(), 0x21);
  volume_.Close();
  EXPECT_EQ(testing::ReadFileBytes(Path("fixture.po"))[2 * 512 + ref.position + 30],
            0x21);  // on the image too
}

// Every damaged shape ends the walk, after the slots it could take.
TEST_F(WalkTest, DamagedDirectoriesEndTheWalk) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> damage;
    std::size_t slots_before_end;
  };
  const Case cases[] = {
      {"entry_length 0", [](FixtureVolume& v) { *v.At(2, 4 + 31) = 0; }, 0},
      {"chain ends early",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 33, 20);
         v.SetWord(2, 2, 0);
       },
       13},
      {"next beyond the volume",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 33, 20);
         v.SetWord(2, 2, 280);
       },
       13},
      {"chain loops",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 33, 100);
         v.SetWord(3, 2, 2);
       },
       26},
      {"file_count 65535", [](FixtureVolume& v) { v.SetWord(2, 4 + 33, 65535); }, 52},
      {"entry_length 200",
       [](FixtureVolume& v) {
         *v.At(2, 4 + 31) = 200;
         v.SetWord(2, 4 + 33, 50);
       },
       12},  // slots at 4, 204 and 404 of each of the four blocks
  };
  for (const auto& c : cases) {
    FixtureVolume v(280, "V");
    for (int i = 0; i < 3; ++i)
      v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
    c.damage(v);
    std::vector<Slot> slots;
    EXPECT_EQ(Walk(v, &slots), WalkEnd::kDamaged) << c.what;
    EXPECT_EQ(slots.size(), c.slots_before_end) << c.what;
  }
}

// Chains short enough to be kept in place and longer ones: every block
// enters once, and a second time is a loop however far back it was.
TEST(ChainGuardTest, EveryBlockEntersOnce) {
  for (uint16_t length : {1, 15, 16, 17, 40, 279}) {
    ChainGuard chain(280);
    EXPECT_FALSE(chain.Enter(0)) << length;
    EXPECT_FALSE(chain.Enter(280)) << length;
    for (uint16_t block = 1; block <= length; ++block)
      EXPECT_TRUE(chain.Enter(block)) << length << " " << block;
    const uint16_t middle = static_cast<uint16_t>((length + 1) / 2);
    for (uint16_t block : {uint16_t{1}, middle, length})
      EXPECT_FALSE(chain.Enter(block)) << length << " " << block;
    if (length < 279) {
      EXPECT_TRUE(chain.Enter(279)) << length;
      EXPECT_FALSE(chain.Enter(279)) << length;
    }
  }
}

// A subdirectory of four blocks, a file in each, and where each file's
// entry lies.
struct ChainFixture {
  FixtureVolume volume{280, "V"};
  uint16_t sub = 0;
  std::vector<uint16_t> blocks;  // the directory's blocks, key block first
  std::vector<std::size_t> positions;
};
ChainFixture FourBlockDirectory() {
  ChainFixture f;
  f.sub = f.volume.AddSubdir(FixtureVolume::kRoot, "SUB", 4);
  for (int i = 0; i < 4 * 13 - 1; ++i) {
    f.volume.AddFile(f.sub, "F" + std::to_string(i), 4, {});
    if (f.blocks.empty() || f.blocks.back() != f.volume.last_entry_block()) {
      f.blocks.push_back(f.volume.last_entry_block());
      f.positions.push_back(f.volume.last_entry_position());
    }
  }
  return f;
}

TEST_F(WalkTest, KeyBlockOfEveryBlockOfADirectory) {
  const ChainFixture f = FourBlockDirectory();
  ASSERT_EQ(f.blocks.size(), 4u);
  Open(f.volume);
  ASSERT_FALSE(volume_->damaged());
  for (uint16_t block : f.blocks) {
    BlockBuffer key;
    EXPECT_EQ(FindKeyBlock(volume_, block, key), f.sub) << block;
    EXPECT_EQ(DirEntry::At(key, kFirstSlot).name(), "SUB") << block;
  }
  BlockBuffer key;
  EXPECT_FALSE(FindKeyBlock(volume_, 0, key));
  EXPECT_FALSE(FindKeyBlock(volume_, 280, key));
}

// The key block an entry's header_pointer names is taken only where that
// directory holds the block: a wrong one is passed over for the walk back.
TEST_F(WalkTest, AWrongHeaderPointerIsNotTaken) {
  struct Case {
    const char* what;
    std::function<uint16_t(const ChainFixture&)> named;
  };
  const Case cases[] = {
      {"another directory", [](const ChainFixture&) { return kRootBlock; }},
      {"a file's block",
       [](const ChainFixture& f) {
         return GetWord(f.volume.Block(f.blocks[2]),
                        f.positions[2] + 17);  // its key block
       }},
      {"the block itself", [](const ChainFixture& f) { return f.blocks[3]; }},
      {"outside the volume", [](const ChainFixture&) { return uint16_t{60000}; }},
  };
  for (const Case& c : cases) {
    ChainFixture f = FourBlockDirectory();
    const uint16_t block = f.blocks[3];
    f.volume.SetWord(block, f.positions[3] + 37, c.named(f));
    Open(f.volume);
    VolumeTestPeer::SetDamaged(volume_, false);  // as if the scan had not seen it
    BlockBuffer key;
    EXPECT_EQ(FindKeyBlock(volume_, block, key), f.sub) << c.what;
    EXPECT_EQ(DirEntry::At(key, kFirstSlot).name(), "SUB") << c.what;
  }
}

}  // namespace
}  // namespace prodos
