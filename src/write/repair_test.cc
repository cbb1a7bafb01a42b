// What check fix writes: it mends what can be told right, frees no block
// that may hold data, and puts what it finds lost back under LOST.FOUND.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "support/fault_device.h"
#include "test_support.h"
#include "volume/fork.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"
#include "write/file_system.h"
#include "write_checks.h"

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

// The fonts of the IIgs system disk's SYSTEM/FONTS, with their sizes.
struct Font {
  const char* name;
  std::size_t size;
};
constexpr Font kFonts[] = {
    {"Courier.10", 2482},   {"Courier.12", 2802},   {"Geneva.10", 2221},
    {"Geneva.12", 2755},    {"Geneva.14", 3410},    {"Helvetica.10", 2418},
    {"Helvetica.12", 3000}, {"Helvetica.14", 3702}, {"Helvetica.18", 5230},
    {"Helvetica.24", 8714}, {"Times.10", 2414},     {"Times.12", 2824},
    {"Times.14", 3390},     {"Times.18", 4988},     {"Times.24", 8100},
    {"Venice.14", 3625},    {"Shaston.16", 3118},
};

std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// SYSTEM.DISK laid out as a IIgs system disk is: PRODOS, SYSTEM holding P8,
// P16, START and FONTS, whose two blocks list 17 fonts of type $C8 with
// GS/OS lower-case names; BASIC.SYSTEM. The first font has a hole, and its
// index block begins with the number of SYSTEM's key block: read as the
// prev link of a directory block, it names a directory.
FixtureVolume IigsFontsFixture() {
  FixtureVolume v(1600, "SYSTEM.DISK");
  v.AddFile(FixtureVolume::kRoot, "PRODOS", 0xFF, Pattern(17128, 40));
  const uint16_t system = v.AddSubdir(FixtureVolume::kRoot, "SYSTEM");
  v.AddFile(system, "P8", 0xFF, Pattern(15485, 41));
  testing::FileOptions start;
  start.aux_type = 0x0100;
  v.AddFile(system, "START", 0xB3, Pattern(3459, 42), start);
  const uint16_t fonts = v.AddSubdir(system, "FONTS", 2);
  // P16 as long as it takes for the first font's index block to come at
  // 255 + SYSTEM's key block, its first data block at 256 + it.
  const uint16_t next = v.Allocate();
  v.SetFree(next, true);
  const std::size_t p16_blocks = 255u + system - next - 1;
  v.AddFile(system, "P16", 0xF9, Pattern(p16_blocks * 512 - 300, 43));
  for (std::size_t i = 0; i < std::size(kFonts); ++i) {
    testing::FileOptions options;
    options.case_bits = CaseBitsFor(kFonts[i].name);
    if (i == 0) options.holes = {1};
    const DirEntry font =
        v.AddFile(fonts, Upper(kFonts[i].name), 0xC8,
                  Pattern(kFonts[i].size, static_cast<uint8_t>(50 + i)), options);
    if (i == 0) {
      EXPECT_EQ(PrevPointer(v.Block(font.key_pointer())), system);
    }
  }
  testing::FileOptions basic;
  basic.aux_type = 0x2000;
  v.AddFile(FixtureVolume::kRoot, "BASIC.SYSTEM", 0xFF, Pattern(10240, 44), basic);
  return v;
}

// A stray write's clearing of an entry: its storage type and name length
// 0, nothing else.
void Wipe(FixtureVolume& v, uint16_t block, const std::string& name) {
  *v.At(block, SlotOf(v, block, name)) = 0;
}

// A file as a listing and an export see it: its entry's fields and its
// bytes.
struct FileSeen {
  uint8_t type = 0;
  uint16_t aux = 0;
  uint32_t eof = 0;
  uint16_t case_bits = 0;
  Bytes data;
  bool operator==(const FileSeen&) const = default;
};

// Every file below the directory, by its path from there.
std::map<std::string, FileSeen> FilesBelow(const Volume& volume, uint16_t directory,
                                           const std::string& prefix = "") {
  std::map<std::string, FileSeen> files;
  ForEachEntry(volume, directory, [&](const EntryRef& ref) {
    const std::string path = prefix + ref.entry.name();
    if (IsDirectoryEntry(ref.entry)) {
      files.merge(FilesBelow(volume, ref.entry.key_pointer(), path + "/"));
    } else if (IsFileEntry(ref.entry)) {
      const FileForks forks = ReadFileForks(volume, ref.entry);
      files[path] = {ref.entry.file_type(), ref.entry.aux_type(), ref.entry.eof(),
                     CaseBits(ref.entry), ReadForkBytes(volume, forks.data)};
    }
    return false;
  });
  return files;
}

uint16_t DirectoryNamed(const Volume& volume, const std::string& path) {
  uint16_t directory = kRootBlock;
  std::size_t from = 0;
  while (from < path.size()) {
    const std::size_t to = std::min(path.find('/', from), path.size());
    directory = testing::EntryIn(volume, path.substr(from, to - from), directory)
                    .entry.key_pointer();
    from = to + 1;
  }
  return directory;
}

// Whether block `b` holds anything but zeros and is marked used.
bool UsedWithData(const Bytes& image, const Volume& volume, uint16_t b) {
  const auto first = image.begin() + b * 512;
  return !IsBlockFree(volume, b) &&
         std::any_of(first, first + 512, [](uint8_t c) { return c != 0; });
}

// Every block marked used that held data in `before` is still marked used.
void ExpectNoDataFreed(const Bytes& before, const Bytes& after) {
  testing::TestVolume was = testing::AttachMemory(before);
  testing::TestVolume now = testing::AttachMemory(after);
  for (uint32_t b = 0; b < was->total_blocks(); ++b) {
    const uint16_t block = static_cast<uint16_t>(b);
    if (UsedWithData(before, was, block)) {
      EXPECT_FALSE(IsBlockFree(now, block)) << "block " << b << " held data";
    }
  }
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

// TREE's entry wiped; its second index block's pointer 10 leads into
// NOTE's block.
void WipedTreeWithAStrayPointer(FixtureVolume& v) {
  const uint16_t master = KeyOf(v, 2, "TREE");
  const uint16_t index_block = IndexPointer(v.Block(master), 1);
  BlockBuffer index = v.Block(index_block);
  SetIndexPointer(index, 10, KeyOf(v, 2, "NOTE"));
  v.SetBlock(index_block, index);
  Wipe(v, 2, "TREE");
}

// The tree back under LOST.FOUND with all it holds but the block the stray
// pointer was put in for (a hole now), to the end of its last block.
void ExpectTreeBackWithoutTheStray(const VolumeScan& scan, const Volume& sound,
                                   const Volume& after) {
  const uint16_t master = testing::EntryIn(sound, "TREE").entry.key_pointer();
  ASSERT_EQ(scan.lost.size(), 1u);
  const LostStructure& tree = scan.lost[0];
  EXPECT_EQ(tree.kind, LostStructure::Kind::kTree);
  EXPECT_EQ(tree.key, master);
  EXPECT_EQ(tree.owned.size(), 1u + 2u + 292u);  // master, index blocks, data
  ASSERT_EQ(tree.left_out.size(), 1u);
  EXPECT_EQ(tree.left_out[0].slot, 10);
  EXPECT_EQ(tree.left_out[0].holder, "/WORK/NOTE");
  Bytes expected = Pattern(150000, 31);
  std::fill_n(expected.begin() + 266 * 512, 512, 0);
  expected.resize(293 * 512);
  const EntryRef back =
      testing::EntryIn(after, "FILE." + std::to_string(master),
                       testing::EntryIn(after, "LOST.FOUND").entry.key_pointer());
  EXPECT_EQ(ReadForkBytes(after, ReadFileForks(after, back.entry).data), expected);
  EXPECT_EQ(testing::EntryIn(after, "NOTE").entry.key_pointer(), tree.left_out[0].target);
}

// A DOS area of sorts (blocks 1580-1591, all but the last holding data,
// one laid out like an extended key block's two mini-entries pointing at
// two others), and NOTE's entry wiped (the count lowered with it), so that
// nothing else is wrong.
void UnnamedDataAndAWipedSeedling(FixtureVolume& v) {
  for (uint16_t b = 1580; b < 1592; ++b) {
    ASSERT_TRUE(v.IsFree(b));
    v.SetFree(b, false);
    if (b < 1591) v.SetBlock(b, v.Block(KeyOf(v, 2, "NOTE")));
  }
  BlockBuffer odd = v.Block(1590);
  for (std::size_t at : {std::size_t{0}, std::size_t{0x100}}) {
    odd[at] = kSeedling;
    PutWord(odd, at + 1, static_cast<uint16_t>(at == 0 ? 1580 : 1581));
    PutWord(odd, at + 3, 1);
    odd[at + 5] = 100;
    odd[at + 6] = odd[at + 7] = 0;
  }
  v.SetBlock(1590, odd);
  Wipe(v, 2, "NOTE");
  v.SetWord(2, 4 + 33, static_cast<uint16_t>(GetWord(v.Block(2), 4 + 33) - 1));
}

// The repair's rule: of the blocks marked used that held data, it frees
// none, whatever it finds; what it can tell whole comes back, byte for
// byte, under its own names where its structure names them.
TEST(RepairTest, DamageTheScanCanSeeFreesNoBlockThatHeldData) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> damage;
    bool damaged = true;  // the scan sees damage: the volume opened read-only
    std::function<FixtureVolume()> make = RepairFixture;
    // What the scan found, and the volume after the repair, against the
    // sound volume.
    std::function<void(const VolumeScan&, const Volume&, const Volume&)> check = nullptr;
  };
  auto set_storage = [&](const char* name, uint8_t storage) {
    return [=](FixtureVolume& v) {
      const uint16_t block =
          std::string(name) == "SOUNDS" ? KeyOf(v, 2, "SYSTEM") : uint16_t{2};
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
      {"a tree whose entry was wiped and whose index points into another's block",
       WipedTreeWithAStrayPointer, true, RepairFixture, ExpectTreeBackWithoutTheStray},
      {"a directory lost from its parent, on a IIgs disk's SYSTEM/FONTS",
       [](FixtureVolume& v) { Wipe(v, KeyOf(v, 2, "SYSTEM"), "FONTS"); }, true,
       IigsFontsFixture,
       [](const VolumeScan& scan, const Volume& sound, const Volume& after) {
         ASSERT_EQ(scan.lost.size(), 1u);
         EXPECT_EQ(scan.lost[0].kind, LostStructure::Kind::kDirectory);
         EXPECT_EQ(scan.lost[0].name, "FONTS");
         EXPECT_EQ(scan.lost[0].files, 17u);
         EXPECT_TRUE(scan.lost[0].left_out.empty());
         const auto fonts = FilesBelow(sound, DirectoryNamed(sound, "SYSTEM/FONTS"));
         EXPECT_EQ(fonts.size(), 17u);
         EXPECT_TRUE(FilesBelow(after, DirectoryNamed(after, "LOST.FOUND/FONTS")) ==
                     fonts);
       }},
      {"blocks marked used with data and nothing naming them",
       UnnamedDataAndAWipedSeedling, false, RepairFixture,
       [](const VolumeScan& scan, const Volume& sound, const Volume& after) {
         EXPECT_TRUE(scan.lost.empty());  // not a file, and no extended key block
         const uint16_t note = KeyOf(RepairFixture(), 2, "NOTE");
         std::vector<uint16_t> unnamed{note};
         for (uint16_t b = 1580; b < 1592; ++b) unnamed.push_back(b);
         std::sort(unnamed.begin(), unnamed.end());
         EXPECT_EQ(scan.unnamed, unnamed);
         std::erase(unnamed, 1591);  // it holds zeros
         EXPECT_EQ(scan.unnamed_data, unnamed);
         auto files = FilesBelow(sound, kRootBlock);
         files.erase("NOTE");
         EXPECT_TRUE(FilesBelow(after, kRootBlock) == files);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureVolume sound = c.make();
    const std::set<uint16_t> owned = OwnedBlocks(sound.bytes());
    FixtureVolume v = c.make();
    c.damage(v);
    testing::TestVolume volume = testing::AttachMemory(v.bytes());
    MemoryDevice& memory = volume.memory();
    const VolumeScan scan = ScanVolume(volume, true);
    EXPECT_EQ(scan.damaged(), c.damaged);
    EXPECT_EQ(volume->damaged(), c.damaged);
    const Repair repair = volume.writer().RepairVolume(scan, 0);
    EXPECT_EQ(repair.freed, 0u);
    ExpectNoDataFreed(v.bytes(), memory.bytes());
    // Every block the sound volume owned is still marked used.
    testing::TestVolume after = testing::AttachMemory(memory.bytes());
    for (uint16_t b : owned) EXPECT_FALSE(IsBlockFree(after, b)) << "block " << b;
    if (c.check) {
      testing::TestVolume was = testing::AttachMemory(sound.bytes());
      c.check(scan, was, after);
      EXPECT_FALSE(after->damaged());
    }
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

// A repair stopped at any write (or torn there, as a DOS-order image may
// be) leaves nothing worse: no block claimed twice or in use but free that
// was not before, no block that held data freed, every file readable; and
// check fix from there ends where the whole repair does.
// The problems a scan finds, by kind and path.
std::set<std::pair<NoteKind, std::string>> ProblemsOf(const Bytes& image) {
  testing::TestVolume volume = testing::AttachMemory(image);
  std::set<std::pair<NoteKind, std::string>> problems;
  for (const ScanNote& note : ScanVolume(volume).notes) {
    if (!IsNotice(note.kind)) problems.emplace(note.kind, note.path);
  }
  return problems;
}

// No problem the damaged image did not have, but a count above its
// directory's entries or a directory's size behind its chain, the steps
// that bringing blocks back into a directory may leave.
void ExpectNoNewProblem(const Bytes& damaged, const Bytes& stopped) {
  const auto before = ProblemsOf(damaged);
  testing::TestVolume volume = testing::AttachMemory(stopped);
  for (const ScanNote& note : ScanVolume(volume).notes) {
    if (IsNotice(note.kind) || before.count({note.kind, note.path})) continue;
    if (note.kind == NoteKind::kFileCount && note.found > note.expected) continue;
    if (note.kind == NoteKind::kDirectorySize && note.found < note.expected) continue;
    ADD_FAILURE() << "note " << static_cast<int>(note.kind) << " at " << note.path << ": "
                  << note.found << ", " << note.expected;
  }
}

void RepairStoppedAtEveryWrite(const Bytes& damaged,
                               const std::function<void(const Volume&)>& expect_whole) {
  const std::vector<std::string> problems = testing::OwnershipProblems(damaged);
  for (auto fault : {FaultDevice::Fault::kStop, FaultDevice::Fault::kTear}) {
    for (uint64_t k = 1;; ++k) {
      SCOPED_TRACE("stopped at write " + std::to_string(k) +
                   (fault == FaultDevice::Fault::kTear ? ", torn" : ""));
      MemoryDevice memory(damaged);
      bool hit = false;
      {
        auto device = std::make_shared<FaultDevice>(memory, k, fault);
        FaultDevice& faults = *device;
        testing::TestVolume volume = testing::AttachDevice(device);
        try {
          volume.writer().RepairVolume(ScanVolume(volume, true), 0);
        } catch (const FaultDevice::DeviceStopped&) {
        }
        hit = faults.hit();
      }
      const Bytes stopped = memory.bytes();
      EXPECT_TRUE(testing::IsSubset(testing::OwnershipProblems(stopped), problems))
          << ::testing::PrintToString(testing::OwnershipProblems(stopped));
      ExpectNoDataFreed(damaged, stopped);
      ExpectNoNewProblem(damaged, stopped);
      testing::TestVolume again = testing::AttachMemory(stopped);
      testing::ExpectEveryFileReadable(again, kRootBlock);
      const Repair repair = again.writer().RepairVolume(ScanVolume(again, true), 0);
      EXPECT_FALSE(repair.damaged);
      expect_whole(again);
      if (!hit || ::testing::Test::HasFailure()) break;
    }
  }
}

TEST(RepairTest, StoppedAtEveryWriteItLeavesNothingWorse) {
  {
    SCOPED_TRACE("a lost directory with 17 files");
    FixtureVolume v = IigsFontsFixture();
    const auto fonts = [&] {
      testing::TestVolume sound = testing::AttachMemory(v.bytes());
      return FilesBelow(sound, DirectoryNamed(sound, "SYSTEM/FONTS"));
    }();
    Wipe(v, KeyOf(v, 2, "SYSTEM"), "FONTS");
    RepairStoppedAtEveryWrite(v.bytes(), [&](const Volume& volume) {
      EXPECT_TRUE(FilesBelow(volume, DirectoryNamed(volume, "LOST.FOUND/FONTS")) ==
                  fonts);
    });
  }
  {
    SCOPED_TRACE("a lost directory counting fewer entries than it holds, one left out");
    FixtureVolume v = IigsFontsFixture();
    const uint16_t fonts = KeyOf(v, KeyOf(v, 2, "SYSTEM"), "FONTS");
    auto expected = [&] {
      testing::TestVolume sound = testing::AttachMemory(v.bytes());
      return FilesBelow(sound, fonts);
    }();
    v.SetWord(fonts, 4 + 33, 10);
    // A font whose key block is P8's, and one whose index points into PRODOS.
    v.SetWord(fonts, SlotOf(v, fonts, "GENEVA.14") + 17,
              KeyOf(v, KeyOf(v, 2, "SYSTEM"), "P8"));
    expected.erase("GENEVA.14");
    const uint16_t helvetica = KeyOf(v, fonts, "HELVETICA.10");
    BlockBuffer index = v.Block(helvetica);
    SetIndexPointer(index, 2, KeyOf(v, 2, "PRODOS"));
    v.SetBlock(helvetica, index);
    std::fill_n(expected["HELVETICA.10"].data.begin() + 1024, 512, 0);
    Wipe(v, KeyOf(v, 2, "SYSTEM"), "FONTS");
    RepairStoppedAtEveryWrite(v.bytes(), [&](const Volume& volume) {
      EXPECT_TRUE(FilesBelow(volume, DirectoryNamed(volume, "LOST.FOUND/FONTS")) ==
                  expected);
    });
  }
  {
    SCOPED_TRACE("a tree with a stray pointer");
    FixtureVolume v = RepairFixture();
    const testing::TestVolume sound = testing::AttachMemory(v.bytes());
    WipedTreeWithAStrayPointer(v);
    testing::TestVolume damaged = testing::AttachMemory(v.bytes());
    const VolumeScan scan = ScanVolume(damaged, true);
    RepairStoppedAtEveryWrite(v.bytes(), [&](const Volume& volume) {
      ExpectTreeBackWithoutTheStray(scan, sound, volume);
    });
  }
  {
    SCOPED_TRACE("directory blocks cut off");
    FixtureVolume v(280, "WORK");
    const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
    for (int i = 0; i < 20; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, Pattern(600));
    v.SetWord(sub, 2, 0);
    RepairStoppedAtEveryWrite(v.bytes(), [&](const Volume& volume) {
      for (int i = 0; i < 20; ++i) {
        const EntryRef file = testing::EntryIn(volume, "F" + std::to_string(i), sub);
        EXPECT_EQ(ReadForkBytes(volume, ReadFileForks(volume, file.entry).data),
                  Pattern(600));
      }
    });
  }
}

TEST(RepairTest, ALostFileStaysWhereItIsWhenLostFoundMustGrowOnAFullDisk) {
  // LOST.FOUND's key block is full, and no block is free to grow it by.
  FixtureVolume v(280, "WORK");
  const uint16_t found = v.AddSubdir(FixtureVolume::kRoot, "LOST.FOUND");
  for (int i = 0; i < 12; ++i) v.AddFile(found, "F" + std::to_string(i), 4, {});
  v.AddFile(FixtureVolume::kRoot, "BIG", 6, Pattern(20000, 30));
  Wipe(v, 2, "BIG");
  v.SetWord(2, 4 + 33, static_cast<uint16_t>(GetWord(v.Block(2), 4 + 33) - 1));
  for (uint16_t b = 0; b < 280; ++b) {
    if (v.IsFree(b)) v.SetFree(b, false);
  }
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  const VolumeScan scan = ScanVolume(volume, true);
  ASSERT_EQ(scan.lost.size(), 1u);
  EXPECT_EQ(volume->bitmap().usable_free(), 0u);
  const Repair repair = volume.writer().RepairVolume(scan, 0);
  EXPECT_EQ(repair.recovered, 0u);
  EXPECT_EQ(repair.lost_no_room, 1u);
  EXPECT_EQ(volume.memory().bytes(), v.bytes());
  // With a block free, it comes back.
  v.SetFree(279, true);
  testing::TestVolume roomy = testing::AttachMemory(v.bytes());
  const Repair back = roomy.writer().RepairVolume(ScanVolume(roomy, true), 0);
  EXPECT_EQ(back.recovered, 1u);
  const EntryRef file =
      testing::EntryIn(roomy, "FILE." + std::to_string(scan.lost[0].key),
                       testing::EntryIn(roomy, "LOST.FOUND").entry.key_pointer());
  Bytes expected = Pattern(20000, 30);
  expected.resize(40 * 512);
  EXPECT_EQ(ReadForkBytes(roomy, ReadFileForks(roomy, file.entry).data), expected);
}

TEST(RepairTest, CutOffBlocksGoBackOnlyWhenTheyCanBeToldToBeTheDirectorys) {
  // The root of 30 files over blocks 2 to 4 (and an empty 5), its first
  // block linked to itself; then what makes block 3 no sure part of it.
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&)> change;
    bool relinked;
  };
  auto each_entry_of_3 = [](std::function<void(uint8_t*)> change) {
    return [=](FixtureVolume& v) {
      for (std::size_t slot = 0; slot < 13; ++slot) change(v.At(3, 4 + slot * 39));
    };
  };
  const Case cases[] = {
      {"as it is", [](FixtureVolume&) {}, true},
      {"another leaked block of entries names block 2 as its prev",
       [](FixtureVolume& v) {
         v.SetFree(200, false);
         v.SetBlock(200, v.Block(3));
         v.SetWord(200, 2, 0);
       },
       false},
      {"an empty leaked block names block 2 as its prev too: either may follow it",
       [](FixtureVolume& v) {
         v.SetFree(200, false);
         v.SetWord(200, 0, kRootBlock);
       },
       false},
      {"its entries name another directory", each_entry_of_3([](uint8_t* entry) {
         PutWord({entry, 39}, 37, 9);
       }),
       false},
      {"its entries name no one directory",
       [](FixtureVolume& v) { v.SetWord(3, 4 + 37, 9); }, false},
      {"an entry's name is no ProDOS name", [](FixtureVolume& v) { *v.At(3, 5) = '1'; },
       false},
      {"an entry's storage type is no entry's",
       [](FixtureVolume& v) {
         *v.At(3, 4) = static_cast<uint8_t>(0xE0 | (*v.At(3, 4) & 15));
       },
       false},
      {"the next block does not name it as its prev",
       [](FixtureVolume& v) { v.SetWord(4, 0, 9); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v(280, "WORK");
    for (int i = 0; i < 30; ++i)
      v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
    v.SetWord(2, 2, kRootBlock);
    c.change(v);
    testing::TestVolume volume = testing::AttachMemory(v.bytes());
    const VolumeScan scan = ScanVolume(volume, true);
    const bool relinked = std::any_of(
        scan.lost.begin(), scan.lost.end(),
        [](const auto& l) { return l.kind == LostStructure::Kind::kDirectoryBlocks; });
    EXPECT_EQ(relinked, c.relinked);
  }
}

TEST(RepairTest, ALostFileStaysWhereItIsWhenLostFoundIsDamaged) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&, uint16_t found)> damage;
  };
  const Case cases[] = {
      {"a chain that loops",
       [](FixtureVolume& v, uint16_t found) { v.SetWord(found, 2, found); }},
      {"entry length 40",
       [](FixtureVolume& v, uint16_t found) { *v.At(found, 4 + 31) = 40; }},
      {"full, its header's parent link wrong: it can't grow",
       [](FixtureVolume& v, uint16_t found) {
         for (int i = 0; i < 12; ++i) v.AddFile(found, "F" + std::to_string(i), 4, {});
         *v.At(found, 4 + 37) = 9;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v(280, "WORK");
    const uint16_t found = v.AddSubdir(FixtureVolume::kRoot, "LOST.FOUND");
    v.AddFile(FixtureVolume::kRoot, "BIG", 6, Pattern(20000, 30));
    Wipe(v, 2, "BIG");
    c.damage(v, found);
    testing::TestVolume volume = testing::AttachMemory(v.bytes());
    const VolumeScan scan = ScanVolume(volume, true);
    ASSERT_EQ(scan.lost.size(), 1u);
    const Repair repair = volume.writer().RepairVolume(scan, 0);
    EXPECT_EQ(repair.recovered, 0u);
    EXPECT_EQ(repair.lost_no_room, 1u);
    ExpectNoDataFreed(v.bytes(), volume.memory().bytes());
    EXPECT_EQ(ScanVolume(volume, true).lost.size(), 1u);  // still there to find
  }
}

TEST(RepairTest,
     ItFreesOnlyBlocksNothingNamesThatItIsToldToAndOnlyWhenNothingElseIsWrong) {
  // Blocks 1580-1583 marked used that nothing names, NOTE's entry wiped
  // (the count with it): its block is one of them.
  FixtureVolume v = RepairFixture();
  for (uint16_t b = 1580; b < 1584; ++b) v.SetFree(b, false);
  const uint16_t note = KeyOf(v, 2, "NOTE");
  const uint16_t big = KeyOf(v, 2, "BIG");
  Wipe(v, 2, "NOTE");
  v.SetWord(2, 4 + 33, static_cast<uint16_t>(GetWord(v.Block(2), 4 + 33) - 1));
  struct Case {
    const char* what;
    std::vector<uint16_t> asked;
    std::vector<uint16_t> freed;
    bool damage_too = false;
  };
  const Case cases[] = {
      {"what it is told to", {1580, note, 1583}, {1580, note, 1583}},
      {"not a block something owns, nor one that is free", {1580, big, 1590}, {1580}},
      {"once", {1581, 1581}, {1581}},
      {"nothing while anything else is wrong", {1580, note}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume image = v;
    if (c.damage_too) image.SetWord(2, 4 + 33, 1);
    testing::TestVolume volume = testing::AttachMemory(image.bytes());
    const VolumeScan scan = ScanVolume(volume, true);
    const Repair repair = volume.writer().RepairVolume(scan, 0, c.asked);
    EXPECT_EQ(repair.freed, c.freed.size());
    FixtureVolume expected = image;
    for (uint16_t b : c.freed) expected.SetFree(b, true);
    if (c.damage_too) expected.SetWord(2, 4 + 33, GetWord(v.Block(2), 4 + 33));
    EXPECT_EQ(volume.memory().bytes(), expected.bytes());
  }
}

}  // namespace
}  // namespace prodos
