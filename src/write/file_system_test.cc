#include "support/fault_device.h"
#include "write/file_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/host_system.h"
#include "test_support.h"
#include "transfer/import.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"
#include "write_checks.h"

namespace prodos {
namespace {

using testing::ExpectNoWorseThanLeaks;
using testing::FixtureVolume;
using testing::Pattern;
using Bytes = std::vector<uint8_t>;

class FileSystemTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directory(Path("in"));
  }
  void Input(const std::string& name, const Bytes& data) {
    testing::WriteFileBytes(Path("in/" + name), data);
  }

  // Imports every file of in/ into directory `dir` of `image` on a device
  // that stops (or fails) at block write `at` (0: never). Returns the image
  // as the device left it; `stopped` tells whether the fault came.
  Bytes ImportWithFault(const Bytes& image, uint16_t dir, uint64_t at,
                        FaultDevice::Fault fault, bool* stopped = nullptr,
                        uint64_t* writes = nullptr, bool recursive = false) {
    MemoryDevice memory(image);
    bool hit = false;
    {
      auto device = std::make_shared<FaultDevice>(memory, at == 0 ? UINT64_MAX : at, fault);
      FaultDevice& faults = *device;
      testing::TestVolume volume = testing::AttachDevice(device);
      TestScreen screen;
      try {
        FileSystem& file_system = volume.writer();
        const Clock clock = testing::FixedClock;
        ImportOptions options;
        options.recursive = recursive;
        Importer importer(screen, PosixHost(), file_system, clock, options);
        importer.ImportTyped(dir, Path("in/*"));
        file_system.Flush();
      } catch (const FaultDevice::DeviceStopped&) {
      } catch (const VolumeError& error) {
        EXPECT_EQ(error.kind, VolumeError::Kind::kUnwritable);
      }
      hit = faults.hit();
      if (writes != nullptr) *writes = faults.block_writes();
    }
    if (stopped != nullptr) *stopped = hit;
    return memory.bytes();
  }

  // Stops the import at every block write in turn, in every fault mode.
  void StopAtEveryWrite(const Bytes& image, uint16_t dir, bool recursive = false) {
    uint64_t total = 0;
    const Bytes done = ImportWithFault(image, dir, 0, FaultDevice::Fault::kStop, nullptr,
                                       &total, recursive);
    ASSERT_GT(total, 3u);
    ExpectNoWorseThanLeaks(done, "after the whole import");
    for (auto fault : {FaultDevice::Fault::kStop, FaultDevice::Fault::kFail,
                       FaultDevice::Fault::kTear}) {
      const char* what = fault == FaultDevice::Fault::kStop   ? "stop at "
                         : fault == FaultDevice::Fault::kFail ? "fail at "
                                                              : "tear at ";
      for (uint64_t k = 1; k <= total; ++k) {
        bool stopped = false;
        Bytes after = ImportWithFault(image, dir, k, fault, &stopped, nullptr, recursive);
        ASSERT_TRUE(stopped) << k;
        ExpectNoWorseThanLeaks(after,
                               what + std::to_string(k) + " of " + std::to_string(total));
        if (HasFailure()) return;
      }
    }
  }
};

TEST_F(FileSystemTest, ATreeIntoASubdirectoryThatGrowsStoppedAtEveryWrite) {
  FixtureVolume v(1600, "V");
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, {});
  Input("BIG.BIN", Pattern(200000, 3));
  StopAtEveryWrite(v.bytes(), sub);

  // Run whole, the file is there, its directory one block longer.
  Bytes done = ImportWithFault(v.bytes(), sub, 0, FaultDevice::Fault::kStop);
  testing::TestVolume volume = testing::AttachMemory(done);
  DirEntry entry = testing::EntryIn(volume, "BIG.BIN", sub).entry;
  EXPECT_EQ(entry.storage_type(), kTree);
  EXPECT_EQ(entry.blocks_used(), 394);
  entry = testing::EntryIn(volume, "SUB").entry;
  EXPECT_EQ(entry.blocks_used(), 2);
  EXPECT_EQ(entry.eof(), 1024u);
}

TEST_F(FileSystemTest, SeveralFilesAcrossTwoDirectoryBlocksStoppedAtEveryWrite) {
  FixtureVolume v(1600, "V");
  for (int i = 0; i < 10; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  // A and B go into the key block, C into the next block of the root.
  Input("A.TXT", Pattern(100, 1));
  Input("B.BIN", Pattern(2000, 2));
  Input("C.BIN", Pattern(140000, 3));
  StopAtEveryWrite(v.bytes(), FixtureVolume::kRoot);
}

TEST_F(FileSystemTest, AFolderTreeStoppedAtEveryWrite) {
  // import -r: directories made, a full one grown, files of each shape.
  FixtureVolume v(1600, "V");
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, {});
  std::filesystem::create_directories(Path("in/tree/deeper"));
  Input("tree/a.txt", Pattern(10, 1));
  Input("tree/b.bin", Pattern(3000, 2));
  Input("tree/deeper/c.bin", Pattern(140000, 3));
  StopAtEveryWrite(v.bytes(), sub, true);
}

TEST_F(FileSystemTest, AnEntryWhoseKeyPointerStraddlesTheHalvesOfItsBlock) {
  // The new entry goes into the seventh slot of the root's key block, its
  // key pointer in bytes 255 and 256; its key block is past 255 and its
  // low byte alone names block 10, one of BIG's. A DOS-order image writes the
  // block as two sectors: a stop between them must not leave the entry
  // alive with half its pointer.
  FixtureVolume v(1600, "V");
  v.AddFile(FixtureVolume::kRoot, "BIG", 6, Pattern(130000, 1));  // blocks 7 to 261
  for (int i = 0; i < 4; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, Pattern(10, 2));
  Input("NEW", Pattern(1000, 3));
  StopAtEveryWrite(v.bytes(), FixtureVolume::kRoot);
  testing::TestVolume volume = testing::AttachMemory(ImportWithFault(v.bytes(), FixtureVolume::kRoot, 0,
                                                FaultDevice::Fault::kStop));
  const EntryRef ref = testing::EntryIn(volume, "NEW");
  EXPECT_EQ(ref.position, 4 + 6 * 39);
  EXPECT_EQ(ref.entry.key_pointer(), 266);  // 262 to 265 went to F0 to F3
}

// Runs `change` on the image on a device that stops (and then one that
// tears) at block write k, for every k until a run needs no stop; each
// stopped image must be no worse than leaks, and the whole run's image must
// hold no note and no leak. Returns the whole run's image.
Bytes StopChangeAtEveryWrite(const Bytes& image, uint16_t directory,
                             const std::function<WriteResult(testing::TestVolume&)>& change,
                             FaultDevice::Fault fault = FaultDevice::Fault::kStop) {
  if (fault == FaultDevice::Fault::kStop) {
    SCOPED_TRACE("torn");
    StopChangeAtEveryWrite(image, directory, change, FaultDevice::Fault::kTear);
  }
  for (uint64_t k = 1; k < 10000; ++k) {
    MemoryDevice memory(image);
    bool hit;
    {
      auto device = std::make_shared<FaultDevice>(memory, k, fault);
      FaultDevice& faults = *device;
      testing::TestVolume volume = testing::AttachDevice(device);
      try {
        EXPECT_EQ(change(volume), WriteResult::kDone);
      } catch (const FaultDevice::DeviceStopped&) {
      }
      hit = faults.hit();
    }
    ExpectNoWorseThanLeaks(memory.bytes(), "stopped at write " + std::to_string(k));
    if (!hit) {
      EXPECT_GE(k, 3u);  // it did write, and was stopped before that
      testing::TestVolume volume = testing::AttachMemory(memory.bytes());
      VolumeScan scan = ScanVolume(volume);
      EXPECT_TRUE(scan.notes.empty());
      EXPECT_EQ(scan.leaked_blocks, 0u);
      return memory.bytes();
    }
    if (::testing::Test::HasFailure()) break;
  }
  ADD_FAILURE() << "never ran whole";
  return image;
}

TEST_F(FileSystemTest, FreeingStoppedAtEveryWrite) {
  FixtureVolume v(1600, "V");
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, {});
  v.AddFile(sub, "TREE", 6, Pattern(200000, 4));  // in SUB's second block
  v.AddSubdir(FixtureVolume::kRoot, "EMPTY", 3);
  for (const char* name : {"TREE", "EMPTY"}) {
    SCOPED_TRACE(name);
    const uint16_t dir = std::string(name) == "TREE" ? sub : FixtureVolume::kRoot;
    StopChangeAtEveryWrite(v.bytes(), dir, [&](testing::TestVolume& volume) {
      return volume.writer().FreeEntry(testing::EntryIn(volume, name, dir));
    });
  }
}

TEST_F(FileSystemTest, MovingAndMakingDirectoriesStoppedAtEveryWrite) {
  // FULL has no free slot: whatever goes in makes it grow.
  FixtureVolume v(1600, "V");
  const uint16_t full = v.AddSubdir(FixtureVolume::kRoot, "FULL");
  for (int i = 0; i < 12; ++i) v.AddFile(full, "F" + std::to_string(i), 4, {});
  v.AddFile(FixtureVolume::kRoot, "TREE", 6, Pattern(200000, 4));
  const uint16_t moved = v.AddSubdir(FixtureVolume::kRoot, "MOVED");
  v.AddFile(moved, "INSIDE", 4, Pattern(10));
  const struct {
    const char* what;
    std::function<WriteResult(testing::TestVolume&)> change;
  } cases[] = {
      {"a file into another directory",
       [&](testing::TestVolume& volume) {
         return volume.writer().MoveEntry(testing::EntryIn(volume, "TREE"), full,
                                             "TREE2");
       }},
      {"a directory into another directory",
       [&](testing::TestVolume& volume) {
         return volume.writer().MoveEntry(testing::EntryIn(volume, "MOVED"), full,
                                             "MOVED");
       }},
      {"a new directory",
       [&](testing::TestVolume& volume) {
         return volume.writer().CreateDirectory(full, {"NEW", 0, 0});
       }},
      {"two new directories, one in the other (mkdir -p)",
       [&](testing::TestVolume& volume) {
         FileSystem& file_system = volume.writer();
         EntryRef made;
         const WriteResult first = file_system.CreateDirectory(full, {"A", 0, 0}, &made);
         if (first != WriteResult::kDone) return first;
         return file_system.CreateDirectory(made.entry.key_pointer(), {"B", 0x8000, 0});
       }},
      {"a directory renamed in place",
       [&](testing::TestVolume& volume) {
         return volume.writer().MoveEntry(testing::EntryIn(volume, "MOVED"), 2,
                                             "RENAMED");
       }},
      {"a file moved out of a directory into the root",
       [&](testing::TestVolume& volume) {
         return volume.writer().MoveEntry(testing::EntryIn(volume, "INSIDE", moved), 2,
                                             "OUTSIDE");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes done = StopChangeAtEveryWrite(v.bytes(), 2, c.change);
    EXPECT_TRUE(testing::CheckVolume(done).empty())
        << ::testing::PrintToString(testing::CheckVolume(done));
  }
}

TEST_F(FileSystemTest, FreeingKeepsTheNameAndFreesEveryBlock) {
  FixtureVolume v(1600, "V");
  testing::FileOptions sparse;
  sparse.holes = {1, 300};
  v.AddFile(FixtureVolume::kRoot, "SEED", 4, Pattern(100));
  v.AddFile(FixtureVolume::kRoot, "SAP", 6, Pattern(3000));
  v.AddFile(FixtureVolume::kRoot, "SPARSE", 6, Pattern(200000), sparse);
  v.AddExtendedFile(FixtureVolume::kRoot, "FONT", 0xC8, Pattern(600), Pattern(9000));
  const uint16_t full = v.AddSubdir(FixtureVolume::kRoot, "FULL");
  v.AddFile(full, "INNER", 4, {});
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  const uint32_t free_before = volume->bitmap().usable_free();
  uint32_t freed = 0;
  for (const char* name : {"SEED", "SAP", "SPARSE", "FONT"}) {
    const EntryRef ref = testing::EntryIn(volume, name);
    freed += ref.entry.blocks_used();
    EXPECT_EQ(volume.writer().FreeEntry(ref), WriteResult::kDone) << name;
    BlockBuffer block;
    memory.Read(ref.block, 1, block.data());
    EXPECT_EQ(block[ref.position], 0) << name;  // storage type and length
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[ref.position + 1]),
                          std::string(name).size()),
              name);  // the name stays for undelete tools
  }
  EXPECT_EQ(volume->bitmap().usable_free(), free_before + freed);
  EXPECT_EQ(DirectoryAt(volume, kRootBlock).header.file_count(), 1);
  EXPECT_EQ(volume.writer().FreeEntry(testing::EntryIn(volume, "FULL")),
            WriteResult::kNotEmpty);
  // What is left adds up: no note, no block leaked.
  VolumeScan scan = ScanVolume(volume);
  EXPECT_TRUE(scan.notes.empty());
  EXPECT_EQ(scan.leaked_blocks, 0u);
}

TEST_F(FileSystemTest, UpdatingAnEntryInPlace) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "A", 4, Pattern(10));
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  const EntryRef ref = testing::EntryIn(volume, "A");
  EntryChange change;
  change.file_type = 0xFF;
  change.aux_type = 0x1234;
  change.modified = 0x12345678;
  EXPECT_EQ(volume.writer().Update(ref, change), WriteResult::kDone);
  const DirEntry now = testing::EntryIn(volume, "A").entry;
  EXPECT_EQ(now.file_type(), 0xFF);
  EXPECT_EQ(now.aux_type(), 0x1234);
  EXPECT_EQ(now.last_mod(), 0x12345678u);
  EXPECT_EQ(now.access(), ref.entry.access());  // what is not asked for stays
  EXPECT_EQ(now.creation(), ref.entry.creation());
  // A handle whose slot holds another entry by now is refused.
  EntryRef stale = ref;
  stale.entry.set_key_pointer(200);
  EXPECT_EQ(volume.writer().Update(stale, change), WriteResult::kDamaged);
}

// A source whose bytes turn out other than it said, after its data went
// into the blocks planned for it: the import of a host file that grew
// while it was read.
class ChangingSource : public ForkSource {
 public:
  explicit ChangingSource(uint64_t size) : bytes_(Pattern(size, 9)) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, uint8_t* into, std::size_t bytes) override {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes, into);
    return true;
  }
  bool EndsThere() override { return false; }

 private:
  Bytes bytes_;
};

TEST_F(FileSystemTest, ASourceThatChangedLeavesTheVolumeAsItWas) {
  FixtureVolume v(1600, "V");
  for (int i = 0; i < 12; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  for (uint64_t size : {uint64_t{0}, uint64_t{300}, uint64_t{5000}, uint64_t{200000}}) {
    SCOPED_TRACE(size);
    testing::TestVolume volume = testing::AttachMemory(v.bytes());
    MemoryDevice& memory = volume.memory();
    const uint32_t free_before = volume->bitmap().usable_free();
    ChangingSource data(size), resource(size);
    NewFile file;
    file.name = "NEW";
    EXPECT_EQ(volume.writer().CreateFile(2, file, data), WriteResult::kChanged);
    file.resource = &resource;
    const Bytes ten = Pattern(10);
    BytesSource whole_data(ten);
    EXPECT_EQ(volume.writer().CreateFile(2, file, whole_data), WriteResult::kChanged);
    EXPECT_EQ(volume->bitmap().usable_free(), free_before);
    // Only blocks nothing owns were written: every block in use, the
    // bitmap's and the directory's among them, is as it was.
    const Bytes image = memory.bytes();
    testing::TestVolume after = testing::AttachMemory(image);
    for (uint16_t block = 0; block < 1600; ++block) {
      if (IsBlockFree(after, block)) continue;
      EXPECT_TRUE(std::equal(image.begin() + block * 512,
                             image.begin() + (block + 1) * 512,
                             v.bytes().begin() + block * 512))
          << "block " << block;
    }
    const VolumeScan scan = ScanVolume(after);
    EXPECT_TRUE(scan.notes.empty());
    EXPECT_EQ(scan.leaked_blocks, 0u);
    EntryRef entry;
    EXPECT_EQ(FindEntryIn(after, 2, "NEW", entry), FindResult::kNotFound);
  }
}

// The faults found on damaged images: each volume now opens read-only and
// the import writes nothing, or the import is right.
TEST_F(FileSystemTest, DamagedVolumesAreNotMadeWorse) {
  struct Case {
    const char* what;
    std::function<uint16_t(FixtureVolume&)>
        damage;  // returns the directory to import into
  };
  auto base = [] {
    FixtureVolume v(1600, "V");
    uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
    for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, Pattern(40));
    v.AddFile(FixtureVolume::kRoot, "KEEP", 6, Pattern(3000));
    return v;
  };
  const Case cases[] = {
      {"root entry_length 1",
       [](FixtureVolume& v) {
         *v.At(2, 4 + 31) = 1;
         return 2;
       }},
      {"subdirectory entry_length 2",
       [](FixtureVolume& v) {
         *v.At(7, 4 + 31) = 2;
         return 7;
       }},
      {"subdirectory entry_length 20",
       [](FixtureVolume& v) {
         *v.At(7, 4 + 31) = 20;
         return 7;
       }},
      {"blocks 0-15 marked free",
       [](FixtureVolume& v) {
         for (uint16_t b = 0; b < 16; ++b) v.SetFree(b, true);
         return 2;
       }},
      {"bitmap pointer 2",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 35, 2);
         return 2;
       }},
      {"bitmap byte 0 is 0x3F",
       [](FixtureVolume& v) {
         *v.At(6, 0) = 0x3F;
         return 2;
       }},
      {"file_count too low",
       [](FixtureVolume& v) {
         v.SetWord(7, 4 + 33, 5);
         return 7;
       }},
      {"a subdirectory at key block 1",
       [](FixtureVolume& v) {
         v.SetWord(2, 4 + 39 + 17, 1);
         return 2;
       }},
      {"parent link damaged",
       [](FixtureVolume& v) {
         v.SetWord(7, 4 + 35, 5);
         return 7;
       }},
  };
  Input("NEW.TXT", Pattern(300000, 9));  // a tree, and the subdirectory must grow
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v = base();
    const uint16_t dir = c.damage(v);
    v.WriteTo(Path("v.po"));
    const Bytes before = v.bytes();
    const auto problems_before = testing::CheckVolume(before, false);
    std::vector<std::string> script;
    if (dir != 2) script.push_back("cd SUB");
    script.insert(script.end(), {"import", Path("in/NEW.TXT"), "exit"});
    auto result = testing::RunShell(script, {"v.po"});
    EXPECT_EQ(result.status, 4) << result.output;  // the refusal is an error
    EXPECT_NE(result.output.find(" (read-only: damaged: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Error: Disk write protected!"), std::string::npos);
    const Bytes after = testing::ReadFileBytes(Path("v.po"));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(testing::IsSubset(testing::CheckVolume(after, false), problems_before));
  }
}

// The same damage met by the layer itself on a volume it was told is sound:
// it refuses, or does it right, and writes nothing it should not.
class ForcedWritableTest : public FileSystemTest {
 protected:
  // Opens the image as writable whatever the scan said.
  MemoryDevice& Open(testing::TestVolume& volume, const Bytes& image) {
    volume = testing::AttachMemory(image);
    MemoryDevice& memory = volume.memory();
    VolumeTestPeer::SetDamaged(volume, false);
    memory.LimitReads(memory.reads() + 20000);  // a walk that never ends fails
    return memory;
  }
  NewFile File(const std::string& name) {
    NewFile file;
    file.name = name;
    return file;
  }
};

TEST_F(ForcedWritableTest, DirectoriesNotLaidOutAsProdosDoesAreNotWritten) {
  for (uint8_t length : {1, 2, 20, 40}) {
    FixtureVolume v(280, "V");
    const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
    *v.At(sub, 4 + 31) = length;
    testing::TestVolume volume;
    MemoryDevice& memory = Open(volume, v.bytes());
    EXPECT_EQ(volume.writer().CreateFile(sub, File("X"), Pattern(10)),
              WriteResult::kDamaged)
        << int{length};
    EXPECT_EQ(memory.bytes(), v.bytes());
  }
}

TEST_F(ForcedWritableTest, TheNameCheckSeesEverySlotWhateverFileCountSays) {
  FixtureVolume v(280, "V");
  for (int i = 0; i < 15; ++i)
    v.AddFile(FixtureVolume::kRoot, "F" + std::to_string(i), 4, {});
  v.SetWord(2, 4 + 33, 3);  // the count stops short of F14 in block 3
  testing::TestVolume volume;
  MemoryDevice& memory = Open(volume, v.bytes());
  EXPECT_EQ(volume.writer().CreateFile(2, File("F14"), Pattern(10)),
            WriteResult::kExists);
  EXPECT_EQ(volume.writer().CreateFile(2, File("f14"), Pattern(10)),
            WriteResult::kExists);
  EXPECT_EQ(memory.bytes(), v.bytes());
}

TEST_F(ForcedWritableTest, AllocationNeverTakesAnOwnedBlockWhateverTheBitmapSays) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "A", 6, Pattern(3000));  // blocks 7-13
  for (uint16_t b = 0; b < 16; ++b) v.SetFree(b, true);
  testing::TestVolume volume;
  MemoryDevice& memory = Open(volume, v.bytes());
  EntryRef made;
  ASSERT_EQ(volume.writer().CreateFile(2, File("B"), Pattern(2000), &made),
            WriteResult::kDone);
  EXPECT_EQ(made.entry.key_pointer(), 14);  // the first block nothing owns
  for (auto& line : testing::OwnershipProblems(memory.bytes())) {
    EXPECT_EQ(line.find("claimed by"), std::string::npos) << line;
  }
}

TEST_F(ForcedWritableTest, NothingIsWrittenPastTheEndOfTheImage) {
  FixtureVolume v(1600, "V");
  Bytes image = v.bytes();
  image.resize(42 * 512);
  testing::TestVolume volume;
  MemoryDevice& memory = Open(volume, image);
  EXPECT_EQ(volume->bitmap().usable_free(), 42u - 7);
  EXPECT_EQ(volume.writer().CreateFile(2, File("BIG"), Pattern(40 * 512)),
            WriteResult::kDiskFull);
  EXPECT_EQ(volume.writer().CreateFile(2, File("FITS"), Pattern(30 * 512)),
            WriteResult::kDone);
  EXPECT_EQ(memory.bytes().size(), 42u * 512);
}

TEST_F(ForcedWritableTest, DamagedLinksAndChainsRefuseToGrowADirectory) {
  auto full = [] {
    FixtureVolume v(280, "V");
    const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
    for (int i = 0; i < 12; ++i) v.AddFile(sub, "F" + std::to_string(i), 4, {});
    return std::make_pair(v, sub);
  };
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&, uint16_t)> damage;
  };
  const Case cases[] = {
      {"parent_pointer names another block",
       [](FixtureVolume& v, uint16_t sub) { v.SetWord(sub, 4 + 35, 3); }},
      // Slot 14 would begin at byte 511: there is no such slot.
      {"parent_entry_number past the block",
       [](FixtureVolume& v, uint16_t sub) { *v.At(sub, 4 + 37) = 14; }},
      {"parent_entry_number 200",
       [](FixtureVolume& v, uint16_t sub) { *v.At(sub, 4 + 37) = 200; }},
      {"the parent's blocks lead back in a loop",
       [](FixtureVolume& v, uint16_t sub) {
         v.SetWord(sub, 4 + 35, 3);  // block 3 of the root, whose prev is 2
         v.SetWord(3, 0, 4);         // and now 3 and 4 point back at each other
         v.SetWord(4, 0, 3);
       }},
      {"the directory's chain loops",
       [](FixtureVolume& v, uint16_t sub) {
         const uint16_t second = v.Allocate();
         v.SetWord(sub, 2, second);
         v.SetWord(second, 0, sub);
         v.SetWord(second, 2, sub);  // ...and back to the key block
         for (std::size_t pos = 4; pos + 39 <= 511; pos += 39) *v.At(second, pos) = 0x11;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [v, sub] = full();
    c.damage(v, sub);
    testing::TestVolume volume;
    MemoryDevice& memory = Open(volume, v.bytes());
    EXPECT_EQ(volume.writer().CreateFile(sub, File("NEW"), Pattern(10)),
              WriteResult::kDamaged);
    EXPECT_EQ(memory.bytes(), v.bytes());
  }
}

TEST_F(ForcedWritableTest, AKeyBlockThatIsNoDirectoryIsNotWritten) {
  FixtureVolume v(280, "V");
  for (uint16_t dir : {0, 1, 280, 7}) {
    testing::TestVolume volume;
    MemoryDevice& memory = Open(volume, v.bytes());
    EXPECT_EQ(volume.writer().CreateFile(dir, File("X"), Pattern(10)),
              WriteResult::kDamaged)
        << dir;
    EXPECT_EQ(memory.bytes(), v.bytes());
  }
}

TEST_F(ForcedWritableTest, ReadOnlyVolumesAreNeverWritten) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "A", 4, Pattern(10));
  // An image that can't be written gets no writer at all.
  testing::TestVolume locked = testing::AttachMemory(v.bytes(), true);
  EXPECT_EQ(FileSystem::For(locked), nullptr);
  // A damaged one gets one for its repair, which refuses every other change.
  v.SetWord(2, 4 + 33, 3);  // file_count 3 for one entry
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  ASSERT_TRUE(volume->damaged());
  const EntryRef ref = testing::EntryIn(volume, "A");
  FileSystem& file_system = volume.writer();
  EXPECT_FALSE(file_system.writable());
  // Only one writer a volume.
  EXPECT_EQ(FileSystem::For(volume), nullptr);
  EXPECT_EQ(file_system.CreateFile(2, File("X"), Pattern(10)), WriteResult::kReadOnly);
  EXPECT_EQ(file_system.Update(ref, EntryChange{}), WriteResult::kReadOnly);
  EXPECT_EQ(file_system.FreeEntry(ref), WriteResult::kReadOnly);
  EXPECT_EQ(file_system.MoveEntry(ref, 2, "B"), WriteResult::kReadOnly);
  EXPECT_EQ(file_system.CreateDirectory(2, {"D", 0, 0}), WriteResult::kReadOnly);
  EXPECT_EQ(file_system.RenameVolume("W"), WriteResult::kReadOnly);
  EXPECT_EQ(volume.memory().bytes(), v.bytes());
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;
using Bytes = std::vector<uint8_t>;

// Opens the image writable whatever the scan said, as a volume the scan
// missed something on would be.
MemoryDevice& OpenForced(testing::TestVolume& volume, const Bytes& image) {
  volume = testing::AttachMemory(image);
  MemoryDevice& memory = volume.memory();
  VolumeTestPeer::SetDamaged(volume, false);
  return memory;
}

TEST(GuardsTest, MovesAndNewDirectoriesCheckForTheBlockTheyNeedFirst) {
  FixtureVolume v(280, "V");
  const uint16_t full = v.AddSubdir(FixtureVolume::kRoot, "FULL");
  for (int i = 0; i < 12; ++i) v.AddFile(full, "F" + std::to_string(i), 4, {});
  v.AddFile(FixtureVolume::kRoot, "A", 4, Pattern(10));
  for (uint16_t b = 0; b < 280; ++b) v.SetFree(b, false);  // no block left
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  FileSystem& file_system = volume.writer();
  // FULL must grow to take anything: there is no block for it.
  EXPECT_EQ(file_system.MoveEntry(testing::EntryIn(volume, "A"), full, "A"),
            WriteResult::kDiskFull);
  EXPECT_EQ(file_system.CreateDirectory(kRootBlock, {"NEW", 0, 0}),
            WriteResult::kDiskFull);
  EXPECT_EQ(file_system.CreateDirectory(full, {"NEW", 0, 0}), WriteResult::kDiskFull);
  EXPECT_EQ(memory.bytes(), v.bytes());
  // With one block free, a new directory in the root fits, one in FULL
  // (which needs its key block and a block more for FULL) does not.
  v.SetFree(279, true);
  testing::TestVolume one = testing::AttachMemory(v.bytes());
  MemoryDevice& one_memory = one.memory();
  FileSystem& one_system = one.writer();
  EXPECT_EQ(one_system.CreateDirectory(full, {"NEW", 0, 0}), WriteResult::kDiskFull);
  EXPECT_EQ(one_memory.bytes(), v.bytes());
  EXPECT_EQ(one_system.CreateDirectory(kRootBlock, {"NEW", 0, 0}), WriteResult::kDone);
}

TEST(GuardsTest, AForkLargerThanAProdosFileIsRefused) {
  FixtureVolume v(1600, "V");
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  const Bytes big(kMaxForkSize + 1, 0x5A);
  const Bytes small = Pattern(10);
  BytesSource big_fork(big), small_fork(small);
  NewFile file;
  file.name = "BIG";
  FileSystem& file_system = volume.writer();
  EXPECT_EQ(file_system.CreateFile(2, file, big_fork), WriteResult::kTooBig);
  file.resource = &big_fork;  // a resource fork of that size, too
  EXPECT_EQ(file_system.CreateFile(2, file, small_fork), WriteResult::kTooBig);
  EXPECT_EQ(memory.bytes(), v.bytes());
}

TEST(GuardsTest, AReplacementChecksItsTargetItsSizeAndItsRoomFirst) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "A", 4, Pattern(10));
  v.AddSubdir(FixtureVolume::kRoot, "D");
  for (uint16_t b = 0; b < 270; ++b) v.SetFree(b, false);  // 10 blocks left
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  FileSystem& file_system = volume.writer();
  const Bytes small = Pattern(10), more = Pattern(20 * 512), big(kMaxForkSize + 1, 0x5A);
  BytesSource small_fork(small), more_fork(more), big_fork(big);
  NewFile file;
  file.name = "D";
  // A directory is no file to replace, even an empty one.
  EXPECT_EQ(file_system.ReplaceFile(testing::EntryIn(volume, "D"), file, small_fork),
            WriteResult::kExists);
  file.name = "A";
  // 21 blocks wanted, 10 free: A keeps its own.
  EXPECT_EQ(file_system.ReplaceFile(testing::EntryIn(volume, "A"), file, more_fork),
            WriteResult::kDiskFull);
  EXPECT_EQ(file_system.ReplaceFile(testing::EntryIn(volume, "A"), file, big_fork),
            WriteResult::kTooBig);
  file_system.Flush();
  EXPECT_EQ(memory.bytes(), v.bytes());
}

TEST(GuardsTest, AnEntryGoneOrReplacedSinceItWasLookedUpIsNotWritten) {
  FixtureVolume v(280, "V");
  v.AddFile(FixtureVolume::kRoot, "A", 4, Pattern(10));
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  MemoryDevice& memory = volume.memory();
  FileSystem& file_system = volume.writer();
  const EntryRef a = testing::EntryIn(volume, "A");
  ASSERT_EQ(file_system.FreeEntry(a), WriteResult::kDone);
  EntryChange change;
  change.access = 0x01;
  NewFile file;
  file.name = "B";
  for (const char* when : {"its slot free", "its slot another file's"}) {
    SCOPED_TRACE(when);
    file_system.Flush();
    const Bytes before = memory.bytes();
    EXPECT_EQ(file_system.Update(a, change), WriteResult::kDamaged);
    EXPECT_EQ(file_system.MoveEntry(a, kRootBlock, "C"), WriteResult::kDamaged);
    EXPECT_EQ(file_system.FreeEntry(a), WriteResult::kDamaged);
    file_system.Flush();
    EXPECT_EQ(memory.bytes(), before);
    if (std::string(when) == "its slot free") {
      ASSERT_EQ(file_system.CreateFile(kRootBlock, file, Pattern(600)), WriteResult::kDone);
    }
  }
  EXPECT_EQ(testing::EntryIn(volume, "B").block, a.block);
  EXPECT_EQ(testing::EntryIn(volume, "B").position, a.position);
}

TEST(SparseTest, ZeroBlocksAfterTheFirstBecomeHolesAndReadBackTheSame) {
  struct Case {
    const char* what;
    uint32_t size;
    std::vector<uint32_t> data_blocks;  // the blocks that hold a byte other than 0
    uint16_t blocks_used;
  };
  const Case cases[] = {
      {"holes in the middle", 5 * 512, {0, 3, 4}, 1 + 3},
      {"a hole at the end", 1000, {0}, 1 + 1},
      {"only zero bytes", 3000, {}, 1 + 1},  // the first block is kept
      {"a whole index block of holes", 768 * 512, {0, 600}, 1 + 2 + 2},
      {"the largest EOF", 0xFF'FFFF, {0, 32767}, 1 + 2 + 2},
      {"a seedling", 300, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes(c.size, 0);
    for (uint32_t k : c.data_blocks)
      bytes[std::min<std::size_t>(k * 512 + 7, c.size - 1)] = 0x41;
    FixtureVolume v(1600, "V");
    testing::TestVolume volume = testing::AttachMemory(v.bytes());
    MemoryDevice& memory = volume.memory();
    const uint32_t free_before = volume->bitmap().usable_free();
    BytesSource source(bytes);
    ASSERT_TRUE(FindZeroBlocks(source));
    NewFile file;
    file.name = "SPARSE";
    EntryRef made;
    ASSERT_EQ(volume.writer().CreateFile(kRootBlock, file, source, &made),
              WriteResult::kDone);
    EXPECT_EQ(made.entry.blocks_used(), c.blocks_used);
    EXPECT_EQ(made.entry.eof(), c.size);
    EXPECT_EQ(free_before - volume->bitmap().usable_free(), c.blocks_used);
    EXPECT_EQ(ReadForkBytes(volume, ForkOf(made.entry)), bytes);
    EXPECT_TRUE(testing::OwnershipProblems(memory.bytes()).empty());
    EXPECT_TRUE(ScanVolume(volume, true).notes.empty());
  }
}

TEST(SparseTest, WithoutHolesZeroBlocksAreWrittenAndTheLimitStays) {
  FixtureVolume v(1600, "V");
  testing::TestVolume volume = testing::AttachMemory(v.bytes());
  const Bytes zeros(5 * 512, 0);
  BytesSource plain(zeros);
  NewFile file;
  file.name = "PLAIN";
  EntryRef made;
  ASSERT_EQ(volume.writer().CreateFile(kRootBlock, file, plain, &made),
            WriteResult::kDone);
  EXPECT_EQ(made.entry.blocks_used(), 6);
  // Past the largest file without holes only a source that may leave them
  // is taken.
  const Bytes big(kMaxForkSize + 1, 0);
  BytesSource whole(big), sparse(big);
  ASSERT_TRUE(FindZeroBlocks(sparse));
  file.name = "BIG";
  EXPECT_EQ(volume.writer().CreateFile(kRootBlock, file, whole), WriteResult::kTooBig);
  EXPECT_EQ(volume.writer().CreateFile(kRootBlock, file, sparse), WriteResult::kDone);
  const Bytes too_big(kMaxSparseForkSize + 1, 0);
  BytesSource past(too_big);
  ASSERT_TRUE(FindZeroBlocks(past));
  file.name = "PAST";
  EXPECT_EQ(volume.writer().CreateFile(kRootBlock, file, past), WriteResult::kTooBig);
}

TEST(GuardsTest, FreeingRefusesWhatItCannotTellWholeWhatEverTheScanSaid) {
  struct Case {
    const char* what;
    std::function<void(FixtureVolume&, uint16_t key)> damage;
  };
  const Case cases[] = {
      {"an index pointer past the volume",
       [](FixtureVolume& v, uint16_t key) {
         BlockBuffer index = v.Block(key);
         SetIndexPointer(index, 1, 5000);
         v.SetBlock(key, index);
       }},
      {"an index pointer to a block marked free",
       [](FixtureVolume& v, uint16_t key) {
         BlockBuffer index = v.Block(key);
         SetIndexPointer(index, 1, 1200);
         v.SetBlock(key, index);
       }},
      {"a block pointed at twice",
       [](FixtureVolume& v, uint16_t key) {
         BlockBuffer index = v.Block(key);
         SetIndexPointer(index, 1, IndexPointer(index, 0));
         v.SetBlock(key, index);
       }},
      {"an index pointer to blocks 0 or 1",
       [](FixtureVolume& v, uint16_t key) {
         BlockBuffer index = v.Block(key);
         SetIndexPointer(index, 2, 1);
         v.SetBlock(key, index);
       }},
      {"its key block past the image",
       [](FixtureVolume& v, uint16_t) { v.SetWord(2, 4 + 39 + 17, 1599); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureVolume v(1600, "V");
    v.AddFile(FixtureVolume::kRoot, "SAP", 6, Pattern(3000));
    Bytes image;
    {
      const uint16_t key = DirEntry::At(v.Block(2), 4 + 39).key_pointer();
      c.damage(v, key);
      image = v.bytes();
      image.resize(1200 * 512 + 512);  // blocks past 1200 are not in the image
    }
    testing::TestVolume volume;
    MemoryDevice& memory = OpenForced(volume, image);
    EXPECT_EQ(volume.writer().FreeEntry(testing::EntryIn(volume, "SAP")),
              WriteResult::kDamaged);
    EXPECT_EQ(memory.bytes(), image);
  }
  // An extended file whose resource fork's storage type is none.
  FixtureVolume v(1600, "V");
  v.AddExtendedFile(FixtureVolume::kRoot, "FONT", 0xC8, Pattern(700), Pattern(900));
  *v.At(DirEntry::At(v.Block(2), 4 + 39).key_pointer(), 0x100) = 0;
  testing::TestVolume volume;
  MemoryDevice& memory = OpenForced(volume, v.bytes());
  EXPECT_EQ(volume.writer().FreeEntry(testing::EntryIn(volume, "FONT")),
            WriteResult::kDamaged);
  EXPECT_EQ(memory.bytes(), v.bytes());
}

}  // namespace
}  // namespace prodos
