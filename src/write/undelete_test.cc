#include "write/undelete.h"

#include <gtest/gtest.h>

#include <functional>

#include "device/block_device.h"
#include "support/fault_device.h"
#include "test_support.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "write/file_system.h"
#include "write_checks.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;
using Bytes = std::vector<uint8_t>;

Bytes WithHoles(std::size_t size, std::initializer_list<uint32_t> holes) {
  Bytes bytes = Pattern(size, 9);
  for (uint32_t k : holes)
    std::fill(bytes.begin() + k * 512,
              bytes.begin() + std::min<std::size_t>(size, (k + 1) * 512u), 0);
  return bytes;
}

// A volume with a few files before the one the test deletes, so that the
// deleted one's blocks lie among others.
struct Made {
  Bytes image;
  DirEntry entry;  // as it was before the delete
  Bytes data, resource;
};

Made MakeAndDelete(const std::function<EntryRef(FileSystem&)>& make) {
  FixtureVolume v(1600, "V");
  v.AddFile(FixtureVolume::kRoot, "BEFORE", 4, Pattern(3000, 1));
  v.AddSubdir(FixtureVolume::kRoot, "SUB");
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  Made made;
  FileSystem& file_system = volume.writer();
  const EntryRef ref = make(file_system);
  made.entry = testing::EntryIn(volume, ref.entry.name()).entry;
  if (IsFileEntry(made.entry)) {
    const FileForks forks = ReadFileForks(volume, made.entry);
    made.data = ReadForkBytes(volume, forks.data);
    if (forks.resource) made.resource = ReadForkBytes(volume, *forks.resource);
  }
  EXPECT_EQ(file_system.FreeEntry(testing::EntryIn(volume, ref.entry.name())),
            WriteResult::kDone);
  file_system.Flush();
  made.image = memory.bytes();
  return made;
}

EntryRef NewFileOf(FileSystem& file_system, const std::string& name, const Bytes& data,
                   const Bytes* resource = nullptr, bool sparse = false) {
  NewFile file;
  file.name = name;
  file.file_type = 0x06;
  file.aux_type = 0x2000;
  file.created = 0x4A2F0C1E;
  file.modified = 0x58171D05;
  file.case_bits = CaseBitsFor(name == "SEED" ? "Seed" : name);
  BytesSource source(data);
  if (sparse) FindZeroBlocks(source);
  std::optional<BytesSource> fork;
  if (resource != nullptr) {
    fork.emplace(*resource);
    file.resource = &*fork;
  }
  EntryRef made;
  EXPECT_EQ(file_system.CreateFile(kRootBlock, file, source, &made), WriteResult::kDone);
  return made;
}

std::optional<DeletedSlot> SlotNamed(const Volume& volume, const std::string& name) {
  for (const DeletedSlot& slot : DeletedSlotsOf(volume, kRootBlock)) {
    if (slot.name == name) return slot;
  }
  return std::nullopt;
}

TEST(UndeleteTest, EachKindComesBackAsItWas) {
  const Bytes resource = Pattern(1500, 4);
  struct Case {
    const char* what;
    std::function<EntryRef(FileSystem&)> make;
  };
  const Case cases[] = {
      {"seedling", [](FileSystem& fs) { return NewFileOf(fs, "SEED", Pattern(300, 2)); }},
      {"sapling",
       [](FileSystem& fs) { return NewFileOf(fs, "SAPLING", Pattern(9000, 3)); }},
      {"tree", [](FileSystem& fs) { return NewFileOf(fs, "TREE", Pattern(200000, 5)); }},
      {"sparse sapling",
       [](FileSystem& fs) {
         return NewFileOf(fs, "SPARSE", WithHoles(8 * 512, {2, 3, 7}), nullptr, true);
       }},
      {"extended",
       [&](FileSystem& fs) {
         return NewFileOf(fs, "FORKED", Pattern(700, 6), &resource);
       }},
      // Its one block holds a data and a resource fork entry, keys 0: no
      // extended key block.
      {"a 512-byte seedling that looks like an extended key block",
       [](FileSystem& fs) {
         Bytes data(512, 0);
         data[0] = data[256] = kSeedling;
         struct SeedlingSource : BytesSource {
           using BytesSource::BytesSource;
           uint8_t storage_hint() const override { return kSeedling; }
         } source(data);
         NewFile file;
         file.name = "LOOKS";
         file.file_type = 0x06;
         EntryRef made;
         EXPECT_EQ(fs.CreateFile(kRootBlock, file, source, &made), WriteResult::kDone);
         EXPECT_EQ(made.entry.storage_type(), kSeedling);
         return made;
       }},
      {"directory",
       [](FileSystem& fs) {
         EntryRef made;
         EXPECT_EQ(fs.CreateDirectory(kRootBlock, {"DIR", CaseBitsFor("Dir"), 0x4A2F0C1E},
                                      &made),
                   WriteResult::kDone);
         return made;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Made made = MakeAndDelete(c.make);
    testing::TestVolume volume = testing::AttachMemory(made.image);
    MemoryDevice& memory = volume.memory();
    auto slot = SlotNamed(volume, made.entry.name());
    ASSERT_TRUE(slot.has_value());
    const Revival revival = PlanRevival(volume, *slot);
    ASSERT_EQ(revival.why, "");
    EntryRef back;
    ASSERT_EQ(volume.writer().Revive(*slot, revival, &back), WriteResult::kDone);
    EXPECT_EQ(back.entry.bytes, made.entry.bytes);  // every byte of the entry
    if (IsFileEntry(made.entry)) {
      const FileForks forks = ReadFileForks(volume, back.entry);
      EXPECT_EQ(ReadForkBytes(volume, forks.data), made.data);
      if (forks.resource) {
        EXPECT_EQ(ReadForkBytes(volume, *forks.resource), made.resource);
      }
    }
    for (const std::string& line : testing::CheckVolume(memory.bytes()))
      ADD_FAILURE() << line;
    EXPECT_TRUE(ScanVolume(volume, true).notes.empty());
  }
}

TEST(UndeleteTest, IndexBlocksReadEitherWay) {
  // ProDOS exchanges each pointer's bytes; other tools leave them.
  for (bool swapped_back : {false, true}) {
    SCOPED_TRACE(swapped_back ? "left as written" : "as ProDOS leaves them");
    Made made = MakeAndDelete(
        [](FileSystem& fs) { return NewFileOf(fs, "TREE", Pattern(300000, 7)); });
    testing::TestVolume volume = testing::AttachMemory(made.image);
    MemoryDevice& memory = volume.memory();
    if (swapped_back) {
      // The master index and every index block as they were before the delete.
      const uint16_t key = made.entry.key_pointer();
      BlockBuffer master;
      volume->Read(key, master);
      SwapPointerHalves(master);
      memory.Write(key, 1, master.data());
      for (int i = 0; i < 3; ++i) {
        const uint16_t at = IndexPointer(master, i);
        BlockBuffer index;
        volume->Read(at, index);
        SwapPointerHalves(index);
        memory.Write(at, 1, index.data());
      }
    }
    testing::TestVolume fresh = testing::AttachMemory(memory.bytes());
    auto slot = SlotNamed(fresh, "TREE");
    ASSERT_TRUE(slot.has_value());
    const Revival revival = PlanRevival(fresh, *slot);
    ASSERT_EQ(revival.why, "");
    EntryRef back;
    ASSERT_EQ(fresh.writer().Revive(*slot, revival, &back), WriteResult::kDone);
    EXPECT_EQ(ReadForkBytes(fresh, ForkOf(back.entry)), made.data);
  }
}

TEST(UndeleteTest, ReusedBlocksAreRefusedAndNothingChanges) {
  Made made = MakeAndDelete(
      [](FileSystem& fs) { return NewFileOf(fs, "GONE", Pattern(5000, 8)); });
  testing::TestVolume volume = testing::AttachMemory(made.image);
  MemoryDevice& memory = volume.memory();
  // A new file in another directory takes its blocks, the lowest free.
  NewFile other;
  other.name = "NEWER";
  const Bytes data = Pattern(2000, 9);
  const uint16_t sub = testing::EntryIn(volume, "SUB").entry.key_pointer();
  ASSERT_EQ(volume.writer().CreateFile(sub, other, data), WriteResult::kDone);
  const Bytes before = memory.bytes();
  auto slot = SlotNamed(volume, "GONE");
  ASSERT_TRUE(slot.has_value());
  const Revival revival = PlanRevival(volume, *slot);
  EXPECT_NE(revival.why.find("is in use again"), std::string::npos) << revival.why;
  EXPECT_EQ(volume.writer().Revive(*slot, revival), WriteResult::kDamaged);
  EXPECT_EQ(memory.bytes(), before);
}

// Raw changes to an image that a deleted entry's bytes or blocks may have
// gone through since the delete.
void PutImageWord(Bytes& image, uint32_t block, std::size_t offset, uint16_t value) {
  image[block * kBlockSize + offset] = static_cast<uint8_t>(value & 0xFF);
  image[block * kBlockSize + offset + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t ImageWord(const Bytes& image, uint32_t block, std::size_t offset) {
  return static_cast<uint16_t>(image[block * kBlockSize + offset] |
                               image[block * kBlockSize + offset + 1] << 8);
}
// The block marked used in the bitmap, as another file taking it would.
void MarkUsedInImage(Bytes& image, uint16_t block) {
  const uint16_t bitmap = ImageWord(image, kRootBlock, 4 + 0x23);
  image[(bitmap + block / 4096u) * kBlockSize + (block % 4096) / 8] &=
      static_cast<uint8_t>(~(0x80 >> (block % 8)));
}
// A pointer of a deleted file's index block in both readings at once.
void PutPointerBothWays(Bytes& image, uint16_t index, int k, uint8_t low, uint8_t high) {
  image[index * kBlockSize + k] = low;
  image[index * kBlockSize + 256 + k] = high;
}

TEST(UndeleteTest, EachRefusalSaysWhyAndWritesNothing) {
  using Make = std::function<EntryRef(FileSystem&)>;
  const Make seedling = [](FileSystem& fs) {
    return NewFileOf(fs, "SEED", Pattern(300, 2));
  };
  const Make sapling = [](FileSystem& fs) {
    return NewFileOf(fs, "SAPLING", Pattern(9000, 3));
  };
  const Bytes resource = Pattern(1500, 4);
  const Make extended = [&](FileSystem& fs) {
    return NewFileOf(fs, "FORKED", Pattern(700, 6), &resource);
  };
  const Make directory = [](FileSystem& fs) {
    EntryRef made;
    EXPECT_EQ(fs.CreateDirectory(kRootBlock, {"DIR", 0, 0x4A2F0C1E}, &made),
              WriteResult::kDone);
    return made;
  };
  constexpr std::size_t kKeyPointer = 17, kBlocksUsed = 19;
  struct Case {
    const char* what;
    Make make;
    // Changes the image after the delete; `slot` is where the deleted
    // entry lies, `key` its key block.
    std::function<void(Bytes& image, const SlotPlace& slot, uint16_t key)> spoil;
    std::string why;
  };
  const Case cases[] = {
      {"a key block past the volume", seedling,
       [](Bytes& image, const SlotPlace& slot, uint16_t) {
         PutImageWord(image, slot.block, slot.position + kKeyPointer, 1600);
       },
       "its key block lies outside the volume"},
      {"a key block at block 1", seedling,
       [](Bytes& image, const SlotPlace& slot, uint16_t) {
         PutImageWord(image, slot.block, slot.position + kKeyPointer, 1);
       },
       "its key block lies outside the volume"},
      {"a block given to another file", seedling,
       [](Bytes& image, const SlotPlace&, uint16_t key) { MarkUsedInImage(image, key); },
       "block KEY is in use again"},
      {"a count of blocks it no longer has", seedling,
       [](Bytes& image, const SlotPlace& slot, uint16_t) {
         PutImageWord(image, slot.block, slot.position + kBlocksUsed, 2);
       },
       "its blocks no longer add up to the 2 it had"},
      {"an index pointer past the volume", sapling,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutPointerBothWays(image, key, 0, 0xFF, 0xFF);
       },
       "its index blocks point outside the volume"},
      {"an index pointer to a boot block", sapling,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         // Block 1, its bytes exchanged as ProDOS leaves them.
         PutPointerBothWays(image, key, 0, 0x00, 0x01);
       },
       "its index blocks point outside the volume"},
      {"an index naming a block twice", sapling,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         // As ProDOS leaves it, each pointer's bytes exchanged.
         PutPointerBothWays(image, key, 1, image[key * kBlockSize + 0],
                            image[key * kBlockSize + 256]);
       },
       "its index blocks name a block twice"},
      {"a fork of an extended file given away", extended,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         MarkUsedInImage(image,
                         ImageWord(image, key, 256 + 1));  // the resource fork's key
       },
       "block RESOURCE is in use again"},
      {"a directory block no longer its header's", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         image[key * kBlockSize + 4 + 0x1F] = 0x28;  // entry_length
       },
       "its key block no longer holds its header"},
      {"a directory header naming another parent", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutImageWord(image, key, 4 + 0x23, 3);  // parent_pointer
       },
       "its key block no longer holds its header"},
      {"a directory header still counting entries", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutImageWord(image, key, 4 + 0x21, 1);  // file_count
       },
       "its header counts entries still"},
      {"a directory chain out of the volume", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutImageWord(image, key, 2, 1700);  // next_pointer
       },
       "its chain of blocks leaves the volume"},
      {"a directory chain into a boot block", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutImageWord(image, key, 2, 1);  // next_pointer
       },
       "its chain of blocks leaves the volume"},
      {"a directory chain back to its first block", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutImageWord(image, key, 2, key);
       },
       "its chain of blocks leaves the volume"},
      {"a directory chain into a block not its own", directory,
       [](Bytes& image, const SlotPlace&, uint16_t key) {
         PutImageWord(image, key, 2, 1500);  // a free block, whose prev_pointer is 0
       },
       "its chain of blocks is broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Made made = MakeAndDelete(c.make);
    const std::string name = made.entry.name();
    SlotPlace place;
    uint16_t key = 0;
    {
      testing::TestVolume before = testing::AttachMemory(made.image);
      auto slot = SlotNamed(before, name);
      ASSERT_TRUE(slot.has_value());
      ASSERT_EQ(PlanRevival(before, *slot).why, "");  // whole until spoiled
      place = SlotPlace{slot->ref.block, slot->ref.position, slot->ref.number};
      key = slot->ref.entry.key_pointer();
    }
    c.spoil(made.image, place, key);
    std::string why = c.why;
    if (why.find("KEY") != std::string::npos)
      why.replace(why.find("KEY"), 3, std::to_string(key));
    if (why.find("RESOURCE") != std::string::npos)
      why.replace(why.find("RESOURCE"), 8,
                  std::to_string(ImageWord(made.image, key, 256 + 1)));
    testing::TestVolume volume = testing::AttachMemory(made.image);
    MemoryDevice& memory = volume.memory();
    auto slot = SlotNamed(volume, name);
    ASSERT_TRUE(slot.has_value());
    const Revival revival = PlanRevival(volume, *slot);
    EXPECT_EQ(revival.why, why);
    const Bytes before = memory.bytes();
    EXPECT_EQ(volume.writer().Revive(*slot, revival), WriteResult::kDamaged);
    volume.writer().Flush();
    EXPECT_EQ(memory.bytes(), before);
  }
}

// A slot offered for undelete spells a whole name and names a key block.
TEST(UndeleteTest, SlotsThatCanNotBeAFileAreNotOffered) {
  constexpr std::size_t kName = 1, kKeyPointer = 17;
  const struct {
    const char* what;
    std::vector<std::pair<std::size_t, uint8_t>> pokes;  // at in the entry, value
    std::vector<std::string> offered;                    // the names the slot is offered under
  } kCases[] = {
      {"as deleted", {}, {"SEED"}},
      {"its name's length kept", {{0, 0x04}}, {"SEED"}},
      {"no key block", {{kKeyPointer, 0}, {kKeyPointer + 1, 0}}, {}},
      {"a name shorter than its length kept", {{0, 0x04}, {kName + 2, ' '}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Made made = MakeAndDelete(
        [](FileSystem& fs) { return NewFileOf(fs, "SEED", Pattern(300, 2)); });
    SlotPlace place;
    {
      testing::TestVolume before = testing::AttachMemory(made.image);
      auto slot = SlotNamed(before, "SEED");
      ASSERT_TRUE(slot.has_value());
      place = SlotPlace{slot->ref.block, slot->ref.position, slot->ref.number};
    }
    for (const auto& [at, value] : c.pokes)
      made.image[place.block * kBlockSize + place.position + at] = value;
    testing::TestVolume volume = testing::AttachMemory(made.image);
    std::vector<std::string> names;
    for (const DeletedSlot& slot : DeletedSlotsOf(volume, kRootBlock)) {
      if (slot.ref.block == place.block && slot.ref.position == place.position)
        names.push_back(slot.name);
    }
    EXPECT_EQ(names, c.offered);
  }
}

// The writer's own checks, for a plan that was sound when it was made.
TEST(UndeleteTest, ReviveRefusesWhatChangedSinceThePlan) {
  struct Case {
    const char* what;
    // `seen` is the slot as the caller read it.
    std::function<void(testing::TestVolume& volume, DeletedSlot& seen, Revival& revival)>
        change;
    WriteResult result;
  };
  const Case cases[] = {
      {"the slot taken by a new file",
       [](testing::TestVolume& volume, DeletedSlot&, Revival&) {
         NewFileOf(volume.writer(), "NEWER", Pattern(100, 5));
       },
       WriteResult::kDamaged},
      {"the slot's bytes not those read",
       [](testing::TestVolume&, DeletedSlot& seen, Revival&) {
         seen.ref.entry.bytes[0x1F] ^= 0xFF;  // aux type: nothing else looks at it
       },
       WriteResult::kDamaged},
      {"a block taken since",
       [](testing::TestVolume& volume, DeletedSlot&, Revival& revival) {
         VolumeTestPeer::AllocatorOf(volume.writer()).Mark(revival.blocks.back(), false);
       },
       WriteResult::kDamaged},
      {"the name taken since",
       [](testing::TestVolume&, DeletedSlot&, Revival& revival) {
         revival.entry.set_name("BEFORE");  // the file before it in the directory
       },
       WriteResult::kExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Made made = MakeAndDelete(
        [](FileSystem& fs) { return NewFileOf(fs, "GONE", Pattern(5000, 8)); });
    testing::TestVolume volume = testing::AttachMemory(made.image);
    MemoryDevice& memory = volume.memory();
    auto slot = SlotNamed(volume, "GONE");
    ASSERT_TRUE(slot.has_value());
    Revival revival = PlanRevival(volume, *slot);
    ASSERT_EQ(revival.why, "");
    DeletedSlot seen = *slot;
    c.change(volume, seen, revival);
    const Bytes before = memory.bytes();
    EXPECT_EQ(volume.writer().Revive(seen, revival), c.result);
    EXPECT_EQ(memory.bytes(), before);
  }
}

TEST(UndeleteTest, StoppedAtEveryWriteLeavesLeaksAtMost) {
  const Made made = MakeAndDelete(
      [](FileSystem& fs) { return NewFileOf(fs, "TREE", Pattern(200000, 3)); });
  uint64_t total = 0;
  for (uint64_t k = 1;; ++k) {
    MemoryDevice memory(made.image);
    bool hit = false;
    {
      auto device = std::make_shared<FaultDevice>(memory, k, FaultDevice::Fault::kStop);
      FaultDevice& faults = *device;
      testing::TestVolume volume = testing::AttachDevice(device);
      try {
        auto slot = SlotNamed(volume, "TREE");
        ASSERT_TRUE(slot.has_value());
        volume.writer().Revive(*slot, PlanRevival(volume, *slot));
      } catch (const FaultDevice::DeviceStopped&) {
      }
      hit = faults.hit();
      total = faults.block_writes();
    }
    if (!hit) break;
    testing::ExpectNoWorseThanLeaks(memory.bytes(),
                                    "stopped at write " + std::to_string(k));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(total, 3u);
}

}  // namespace
}  // namespace prodos
