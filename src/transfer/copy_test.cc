#include "transfer/copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "device/block_device.h"
#include "formats/image_encode.h"
#include "host/host_system.h"
#include "host/test_screen.h"
#include "shell/commands.h"
#include "shell/session.h"
#include "support/fault_device.h"
#include "test_support.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/walk.h"
#include "write/file_system.h"
#include "write/format_volume.h"
#include "write_checks.h"

namespace prodos {
namespace {

using testing::FileOptions;
using testing::FixtureVolume;
using testing::Pattern;
using Bytes = std::vector<uint8_t>;

// Sparse data: `blocks` blocks of a pattern, those in `holes` left zero.
Bytes WithHoles(std::size_t size, const std::set<uint32_t>& holes) {
  Bytes bytes = Pattern(size, 7);
  for (uint32_t k : holes) {
    std::fill(bytes.begin() + k * 512,
              bytes.begin() + std::min<std::size_t>(size, (k + 1) * 512u), 0);
  }
  return bytes;
}

// A volume with one of each kind a copy must keep: the shapes, holes in the
// middle and at the end, an extended file with Finder information, a name
// in lower case, a locked file, and a directory of 30 entries with a
// deleted slot among them. `small` leaves out what a 140K disk can't hold.
FixtureVolume CopySource(uint16_t blocks, bool small) {
  FixtureVolume v(blocks, "SRC");
  FileOptions dated;
  dated.created = 0x4A2F0C1E;  // distinct created and modified dates
  dated.modified = 0x58171D05;
  dated.aux_type = 0x1234;
  v.AddFile(FixtureVolume::kRoot, "SEED", 0x04, Pattern(100, 1), dated);
  v.AddFile(FixtureVolume::kRoot, "SAPLING", 0x06, Pattern(5000, 2), dated);
  if (!small) v.AddFile(FixtureVolume::kRoot, "TREE", 0x06, Pattern(200000, 3), dated);
  // At the limits of their kinds: a seedling of 512 bytes, a sapling of 128 KB.
  v.AddFile(FixtureVolume::kRoot, "EXACT", 0x06, Pattern(512, 8));
  if (!small) v.AddFile(FixtureVolume::kRoot, "FULLSAP", 0x06, Pattern(131072, 9));
  FileOptions sparse = dated;
  sparse.holes = {1, 3, 5};  // block 5 is the last: the file ends in a hole
  v.AddFile(FixtureVolume::kRoot, "SPARSE", 0x06, WithHoles(6 * 512 - 10, sparse.holes),
            sparse);
  const DirEntry extended = v.AddExtendedFile(FixtureVolume::kRoot, "FORKED", 0xB3,
                                              Pattern(700, 4), Pattern(1300, 5), dated);
  for (std::size_t i = 0; i < kFinderInfoSize; ++i)
    *v.At(extended.key_pointer(), kFinderInfoAt + i) = static_cast<uint8_t>(i * 7 + 1);
  FileOptions lower;
  lower.case_bits = CaseBitsFor("Mixed.Case");
  v.AddFile(FixtureVolume::kRoot, "MIXED.CASE", 0x04, Pattern(30, 6), lower);
  FileOptions locked;
  locked.access = 0x21;
  v.AddFile(FixtureVolume::kRoot, "LOCKED", 0x04, Pattern(40, 7), locked);
  const uint16_t many = v.AddSubdir(FixtureVolume::kRoot, "MANY", 3);
  for (int i = 0; i < 30; ++i) {
    if (i == 15) v.AddDeleted(many, "GONE");
    v.AddFile(many, "F" + std::to_string(i), 0x04,
              Pattern(10 + i, static_cast<uint8_t>(i)));
  }
  return v;
}

Bytes Blank(uint16_t blocks, const std::string& name) {
  Bytes bytes(blocks * kBlockSize, 0);
  FormatBlankVolume(blocks, name, testing::kFixtureDate,
                    [&](uint16_t at, const BlockBuffer& b) {
                      std::copy(b.begin(), b.end(), bytes.begin() + at * kBlockSize);
                    });
  return bytes;
}

// The file of the format its name gives, holding `blocks`.
void WriteImage(const std::string& path, const Bytes& blocks) {
  const EncodeResult encoded = EncodeImage(*FormatForName(path), blocks);
  ASSERT_TRUE(encoded.ok) << encoded.error;
  testing::WriteFileBytes(path, encoded.bytes);
}

// The volume's blocks, read through the image's own format.
Bytes BlocksOf(const Volume& volume) {
  Bytes bytes(volume.total_blocks() * kBlockSize);
  volume.ReadRun(0, volume.total_blocks(), bytes.data());
  return bytes;
}

std::vector<EntryRef> Entries(const Volume& volume, uint16_t directory) {
  std::vector<EntryRef> entries;
  ForEachEntry(volume, directory, [&](const EntryRef& ref) {
    entries.push_back(ref);
    return false;
  });
  return entries;
}

std::vector<bool> HolesOf(const Volume& volume, const Fork& fork) {
  std::vector<bool> holes;
  for (uint16_t b : ForkDataBlocks(volume, fork)) holes.push_back(b == 0);
  return holes;
}

// Every entry of `to`'s directory as its source in `from`: in the same
// order, every byte of the entry but the key and header pointers, both
// forks' bytes, holes and mini-entries, the Finder information.
void ExpectSameTree(const Volume& from, uint16_t source, const Volume& to,
                    uint16_t copy) {
  const std::vector<EntryRef> left = Entries(from, source);
  const std::vector<EntryRef> right = Entries(to, copy);
  ASSERT_EQ(left.size(), right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    const DirEntry& a = left[i].entry;
    const DirEntry& b = right[i].entry;
    SCOPED_TRACE(a.name());
    for (std::size_t at = 0; at < kEntrySize; ++at) {
      if (at == 17 || at == 18 || at == 37 || at == 38) continue;  // key, header pointer
      EXPECT_EQ(a.bytes[at], b.bytes[at]) << "entry byte " << at;
    }
    if (IsDirectoryEntry(a)) {
      ExpectSameTree(from, a.key_pointer(), to, b.key_pointer());
      continue;
    }
    const FileForks fa = ReadFileForks(from, a);
    const FileForks fb = ReadFileForks(to, b);
    EXPECT_EQ(ReadForkBytes(from, fa.data), ReadForkBytes(to, fb.data));
    EXPECT_EQ(HolesOf(from, fa.data), HolesOf(to, fb.data));
    EXPECT_EQ(fa.data.storage, fb.data.storage);
    EXPECT_EQ(fa.data_blocks_used, fb.data_blocks_used);
    ASSERT_EQ(fa.resource.has_value(), fb.resource.has_value());
    if (fa.resource) {
      EXPECT_EQ(ReadForkBytes(from, *fa.resource), ReadForkBytes(to, *fb.resource));
      EXPECT_EQ(fa.resource->storage, fb.resource->storage);
      EXPECT_EQ(fa.resource_blocks_used, fb.resource_blocks_used);
    }
    EXPECT_EQ(fa.finder_info, fb.finder_info);
  }
}

class CopyTest : public testing::TempFolderTest {};

TEST_F(CopyTest, WhatArrivesIsWhatLeftBetweenFormats) {
  struct Case {
    const char* source;
    const char* target;
    uint16_t blocks;
  };
  const Case cases[] = {
      {"src.po", "dst.2mg", 1600},
      {"src.2mg", "dst.po", 1600},
      {"src.po", "dst.do", 280},  // DOS order holds 140K
      {"src.do", "dst.2mg", 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.target);
    const bool small = c.blocks == 280;
    WriteImage(Path(c.source), CopySource(c.blocks, small).bytes());
    WriteImage(Path(c.target), Blank(c.blocks, "DST"));
    const testing::RunResult run = testing::RunShell(
        {"open " + Path(c.target), "copy -r /SRC/* /DST", "quit"}, {Path(c.source)});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Copied /SRC/MANY to /DST/MANY (30 files, 1 directory)"),
              std::string::npos)
        << run.output;

    testing::TestVolume from = testing::OpenImagePath(Path(c.source), true);
    testing::TestVolume to = testing::OpenImagePath(Path(c.target), true);
    ExpectSameTree(from, kRootBlock, to, kRootBlock);
    const Bytes copied = BlocksOf(to);
    EXPECT_TRUE(testing::CheckVolume(copied).empty());
    for (const std::string& line : testing::CheckVolume(copied)) ADD_FAILURE() << line;
    from.Close();
    to.Close();
    std::remove(Path(c.source).c_str());
    std::remove(Path(c.target).c_str());
  }
}

TEST_F(CopyTest, RefusalsWriteNothing) {
  FixtureVolume full(280, "FULL");
  const uint16_t sub = full.AddSubdir(FixtureVolume::kRoot, "SUB");
  for (int i = 0; i < 50; ++i)
    full.AddFile(FixtureVolume::kRoot, "R" + std::to_string(i), 4, {});
  full.WriteTo(Path("full.po"));
  (void)sub;
  CopySource(1600, false).WriteTo(Path("src.po"));
  CopySource(1600, false).WriteTo(Path("same.po"));  // another volume named SRC
  const Bytes before = testing::ReadFileBytes(Path("full.po"));
  const Bytes source_before = testing::ReadFileBytes(Path("src.po"));
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"copy /SRC/TREE /FULL/SUB", "Disk full!"},  // 394 blocks on a 280-block disk
      {"copy /SRC/SEED /SRC/SAPLING /FULL", "Directory full!"},  // the root holds 51
      {"copy /SRC/SEED /SRC", "/SRC/SEED: Can't copy a file onto itself!"},
      {"copy -r /SRC/MANY /SRC/MANY", "/SRC/MANY: Can't copy a directory into itself!"},
      {"copy /SRC/MANY /FULL/SUB", "/SRC/MANY is a directory: use copy -r"},
      {"move /SRC/LOCKED /FULL/SUB", "/SRC/LOCKED: File locked!"},
      {"copy /SRC/NOTHERE /FULL", "/SRC/NOTHERE: File not found"},
      {"copy /SRC/SEED /NOWHERE/X", "/NOWHERE: Volume not found"},
      {"copy /SRC/SEED /SRC/SAPLING /FULL/SUB/NEW", "/FULL/SUB/NEW: Directory not found"},
      {"copy /SRC/SEED /FULL/SUB/Bad*Name", "Invalid name!"},
      {"cd /SRC/MANY\nmove -r /SRC/MANY /FULL/SUB",
       "/SRC/MANY: Can't move the current directory away!"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"open " + Path("full.po")};
    for (const std::string& line : SplitCommands(c.command)) lines.push_back(line);
    lines.push_back("quit");
    const testing::RunResult run = testing::RunShell(lines, {Path("src.po")});
    EXPECT_NE(run.output.find("Error: " + std::string(c.error) + "\n"), std::string::npos)
        << c.command << "\n"
        << run.output;
    EXPECT_EQ(testing::ReadFileBytes(Path("full.po")), before) << c.command;
    EXPECT_EQ(testing::ReadFileBytes(Path("src.po")), source_before) << c.command;
  }
  // Every image named on the command line opens; the first stays current.
  const testing::RunResult both =
      testing::RunShell({"cd", "volumes", "quit"}, {Path("src.po"), Path("full.po")});
  EXPECT_NE(both.output.find("Command: cd\n/SRC\n"), std::string::npos) << both.output;
  EXPECT_NE(both.output.find("  /FULL "), std::string::npos) << both.output;
  // Two volumes of one name: the second is refused, or opened under
  // another; the same image twice is refused.
  const testing::RunResult run = testing::RunShell(
      {"open " + Path("same.po"), "open " + Path("same.po") + " as OTHER",
       "open " + Path("src.po") + " as ANOTHER", "volumes", "cd /src/many",
       "cd /other/MANY", "cd", "export /OTHER/SEED " + Path("src.po"), "y", "close /SRC",
       "volumes", "cd /SRC", "quit"},
      {Path("src.po")});
  // No open image is ever overwritten, whichever volume a file comes from.
  EXPECT_NE(run.output.find("Error: Can't overwrite the open disk!\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(testing::ReadFileBytes(Path("src.po")), source_before);
  EXPECT_NE(run.output.find("Error: A volume named /SRC is open already: open " +
                            Path("same.po") + " AS NEWNAME\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Known as /OTHER"), std::string::npos);
  EXPECT_NE(run.output.find("Error: Disk in use: open already as /SRC\n"),
            std::string::npos);
  uint32_t free = 0;
  {
    testing::TestVolume other = testing::OpenImagePath(Path("same.po"), true);
    free = other->bitmap().free_blocks();
    other.Close();
  }
  std::string shown_free = std::to_string(free);
  shown_free.insert(0, 5 - shown_free.size(), ' ');
  EXPECT_NE(run.output.find("* /OTHER           " + shown_free +
                            "  read-write  ProDOS-order image\n" + std::string(38, ' ') +
                            Path("same.po") + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Command: cd\n/OTHER/MANY\n"), std::string::npos);
  // Closed, /SRC is no more; /OTHER stays current.
  EXPECT_NE(run.output.find("Command: close /SRC\n" + Path("src.po") + " closed.\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("Command: cd /SRC\nError: /SRC: Volume not found\n"),
            std::string::npos);
  EXPECT_EQ(run.output.find("  /SRC ", run.output.find("Command: close")),
            std::string::npos);
}

TEST_F(CopyTest, AnExistingFileIsAskedAboutAndReplacedWhole) {
  FixtureVolume target(1600, "DST");
  target.AddFile(FixtureVolume::kRoot, "SAPLING", 0x04, Pattern(300000, 9));
  target.WriteTo(Path("dst.po"));
  CopySource(1600, false).WriteTo(Path("src.po"));
  for (const char* answer : {"n", "y"}) {
    const testing::RunResult run = testing::RunShell(
        {"open " + Path("dst.po"), "copy /SRC/SAPLING /DST", answer, "quit"},
        {Path("src.po")});
    EXPECT_NE(run.output.find("File exists. Overwrite? "), std::string::npos)
        << run.output;
    testing::TestVolume from = testing::OpenImagePath(Path("src.po"), true);
    testing::TestVolume to = testing::OpenImagePath(Path("dst.po"), true);
    const DirEntry now = testing::EntryIn(to, "SAPLING").entry;
    EXPECT_EQ(ReadForkBytes(to, ForkOf(now)).size(), *answer == 'y' ? 5000u : 300000u);
    EXPECT_TRUE(testing::CheckVolume(BlocksOf(to)).empty());  // the old blocks freed
    from.Close();
    to.Close();
  }
}

// A source whose directory A holds B, whose entry leads back to A: a
// loop without end that a damaged disk may hold.
FixtureVolume LoopSource() {
  FixtureVolume v(1600, "SRC");
  const uint16_t a = v.AddSubdir(FixtureVolume::kRoot, "A");
  v.AddFile(a, "F", 0x04, Pattern(100, 1));
  v.AddSubdir(a, "B");
  v.SetWord(v.last_entry_block(), v.last_entry_position() + 17, a);  // B's key block
  return v;
}

// A source whose directory D's chain of two blocks leaves the volume after
// its first.
FixtureVolume BrokenChainSource() {
  FixtureVolume v(1600, "SRC");
  const uint16_t d = v.AddSubdir(FixtureVolume::kRoot, "D", 2);
  for (int i = 0; i < 16; ++i)
    v.AddFile(d, "F" + std::to_string(i), 0x04, Pattern(20, 2));
  v.SetWord(d, 2, 1700);  // next_pointer
  return v;
}

TEST_F(CopyTest, DamagedSourcesAndLockedTargetsAreRefused) {
  FixtureVolume locked(1600, "DST");
  FileOptions no_destroy;
  no_destroy.access = 0x21;
  locked.AddFile(FixtureVolume::kRoot, "SEED", 0x04, Pattern(300, 9), no_destroy);
  FixtureVolume directory(1600, "DST");
  directory.AddSubdir(FixtureVolume::kRoot, "SEED");
  struct Case {
    const char* what;
    FixtureVolume source;
    FixtureVolume target;
    std::vector<std::string> lines;
    const char* error;
    bool target_unchanged;
    const char* not_said = nullptr;  // a copy not whole is not said to be done
  };
  const Case cases[] = {
      {"onto a locked file",
       CopySource(1600, false),
       locked,
       {"copy /SRC/SEED /DST", "y"},
       "Overwrite? y\nError: File locked!\n",
       true},
      // Refused before any question: a directory is not replaced.
      {"onto a directory of its name",
       CopySource(1600, false),
       directory,
       {"copy /SRC/SEED /DST"},
       "Command: copy /SRC/SEED /DST\nError: File exists!\n",
       true},
      // Named in its place, and what it holds as far as it reads copied.
      {"a directory chain that leaves the volume",
       BrokenChainSource(),
       FixtureVolume(1600, "DST"),
       {"copy -r /SRC/D /DST"},
       "Command: copy -r /SRC/D /DST\nError: D: Directory damaged!\n",
       false,
       "Copied /SRC/D"},
      // Down to the depth no real volume reaches, then no deeper.
      {"a directory loop",
       LoopSource(),
       FixtureVolume(1600, "DST"),
       {"copy -r /SRC/A /DST"},
       "/B/B/B: Directory damaged!\n",
       false,
       "Copied /SRC/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.source.WriteTo(Path("src.po"));
    c.target.WriteTo(Path("dst.po"));
    const Bytes before = testing::ReadFileBytes(Path("dst.po"));
    const Bytes source_before = testing::ReadFileBytes(Path("src.po"));
    std::vector<std::string> lines = {"open " + Path("dst.po")};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("quit");
    const testing::RunResult run = testing::RunShell(lines, {Path("src.po")});
    EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Disk full!"), std::string::npos) << run.output;
    if (c.not_said != nullptr) {
      EXPECT_EQ(run.output.find(c.not_said), std::string::npos) << run.output;
    }
    EXPECT_EQ(testing::ReadFileBytes(Path("src.po")), source_before);
    const Bytes after = testing::ReadFileBytes(Path("dst.po"));
    if (c.target_unchanged) {
      EXPECT_EQ(after, before);
    } else {
      for (const std::string& line : testing::CheckVolume(after)) ADD_FAILURE() << line;
    }
  }
}

// Below the shell: the walks a copy or a move makes over a source tree end
// in a loop, and a tree that can't be walked whole is not freed.
TEST_F(CopyTest, TreeWalksEndInALoop) {
  testing::TestVolume loop = testing::AttachMemory(LoopSource().bytes());
  const DirEntry a = testing::EntryIn(loop, "A").entry;
  // Each level holds F (one block) and B (one directory block).
  EXPECT_LT(BlocksToCopy(loop, a, true), 200u);
  std::string locked;
  EXPECT_FALSE(AllDestroyable(loop, a, locked));
  EXPECT_TRUE(locked.starts_with("/B/B/B")) << locked;
  VolumeTestPeer::SetDamaged(*loop, false);  // the writer's own checks, not the scan's
  // The files met on the way may go (a move frees its source only once the
  // copy is whole); the directories of the loop stay, and no block is
  // claimed twice that was not before.
  const std::vector<std::string> before =
      testing::OwnershipProblems(loop.memory().bytes());
  EXPECT_EQ(FreeTree(loop.writer(), testing::EntryIn(loop, "A")), WriteResult::kDamaged);
  loop.writer().Flush();
  EntryRef kept;
  EXPECT_EQ(FindEntryIn(loop, kRootBlock, "A", kept, nullptr, HeaderMatch::kNever),
            FindResult::kFound);
  EXPECT_TRUE(
      testing::IsSubset(testing::OwnershipProblems(loop.memory().bytes()), before));

  testing::TestVolume broken = testing::AttachMemory(BrokenChainSource().bytes());
  VolumeTestPeer::SetDamaged(*broken, false);
  EXPECT_EQ(FreeTree(broken.writer(), testing::EntryIn(broken, "D")),
            WriteResult::kDamaged);
  broken.writer().Flush();
  EntryRef still;
  EXPECT_EQ(FindEntryIn(broken, kRootBlock, "D", still, nullptr, HeaderMatch::kNever),
            FindResult::kFound);  // the directory whose chain is broken stays
}

// The command on a session of two volumes, the target's (and for a move the
// source's) device stopping at a write.
struct TwoVolumes {
  MemoryDevice source;
  MemoryDevice target;
};

void RunWithFaults(TwoVolumes& disks, const std::string& command, uint64_t source_at,
                   uint64_t target_at, FaultDevice::Fault fault, uint64_t* source_writes,
                   uint64_t* target_writes) {
  TestScreen screen;
  screen.QueueLine("y");
  Session session(PosixHost());
  auto attach = [&](MemoryDevice& memory, uint64_t at,
                    const std::string& name) -> FaultDevice& {
    auto device = std::make_shared<FaultDevice>(memory, at == 0 ? UINT64_MAX : at, fault);
    testing::AddToSession(session, device, name);
    return *device;
  };
  FaultDevice& source = attach(disks.source, source_at, "SRC");
  FaultDevice& target = attach(disks.target, target_at, "DST");
  const Clock clock = testing::FixedClock;
  CommandContext context{screen, session, clock};
  try {
    if (command.starts_with("move ")) {
      MoveCommand(context, command.substr(5));
    } else {
      CopyCommand(context, command.substr(5));
    }
    for (const auto& open : session.volumes()) open.writer->Flush();
  } catch (const FaultDevice::DeviceStopped&) {
  } catch (const VolumeError& error) {
    EXPECT_EQ(error.kind, VolumeError::Kind::kUnwritable);
  }
  if (source_writes != nullptr) *source_writes = source.block_writes();
  if (target_writes != nullptr) *target_writes = target.block_writes();
}

// Stops the command at every write of either volume in turn (the target's
// come first: the source is written only once the copy is whole), and
// checks both volumes no worse than leaks, and the file whole in one place
// at least.
void StopAtEveryWrite(const Bytes& source, const Bytes& target,
                      const std::string& command, const std::string& file,
                      uint16_t target_directory) {
  TwoVolumes whole{MemoryDevice(source), MemoryDevice(target)};
  uint64_t source_writes = 0, target_writes = 0;
  RunWithFaults(whole, command, 0, 0, FaultDevice::Fault::kStop, &source_writes,
                &target_writes);
  ASSERT_GT(target_writes, 3u);
  testing::TestVolume original = testing::AttachMemory(source);
  const Bytes expected =
      ReadForkBytes(original, ForkOf(testing::EntryIn(original, file).entry));
  auto readable_in = [&](const Bytes& image, uint16_t directory) {
    testing::TestVolume volume = testing::AttachMemory(image);
    EntryRef ref;
    if (FindEntryIn(volume, directory, file, ref, nullptr, HeaderMatch::kNever) !=
        FindResult::kFound)
      return false;
    return ReadForkBytes(volume, ForkOf(ref.entry)) == expected;
  };
  EXPECT_TRUE(readable_in(whole.target.bytes(), target_directory));
  for (auto fault : {FaultDevice::Fault::kStop, FaultDevice::Fault::kFail}) {
    for (int side = 0; side < 2; ++side) {
      const uint64_t total = side == 0 ? target_writes : source_writes;
      for (uint64_t k = 1; k <= total; ++k) {
        TwoVolumes disks{MemoryDevice(source), MemoryDevice(target)};
        RunWithFaults(disks, command, side == 1 ? k : 0, side == 0 ? k : 0, fault,
                      nullptr, nullptr);
        const std::string when = std::string(side == 0 ? "target" : "source") +
                                 " write " + std::to_string(k) + " of " +
                                 std::to_string(total);
        testing::ExpectNoWorseThanLeaks(disks.target.bytes(), when + ", the target");
        testing::ExpectNoWorseThanLeaks(disks.source.bytes(), when + ", the source");
        EXPECT_TRUE(readable_in(disks.source.bytes(), kRootBlock) ||
                    readable_in(disks.target.bytes(), target_directory))
            << when;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_F(CopyTest, ATreeIntoADirectoryThatGrowsStoppedAtEveryWrite) {
  FixtureVolume target(1600, "DST");
  const uint16_t sub = target.AddSubdir(FixtureVolume::kRoot, "SUB");
  for (int i = 0; i < 12; ++i) target.AddFile(sub, "F" + std::to_string(i), 4, {});
  StopAtEveryWrite(CopySource(1600, false).bytes(), target.bytes(),
                   "copy /SRC/TREE /DST/SUB", "TREE", sub);
}

TEST_F(CopyTest, AMoveBetweenVolumesStoppedAtEveryWrite) {
  FixtureVolume target(1600, "DST");
  const uint16_t sub = target.AddSubdir(FixtureVolume::kRoot, "SUB");
  StopAtEveryWrite(CopySource(1600, false).bytes(), target.bytes(),
                   "move /SRC/TREE /DST/SUB", "TREE", sub);
  // Run whole, the file is only in its new place.
  TwoVolumes disks{MemoryDevice(CopySource(1600, false).bytes()),
                   MemoryDevice(target.bytes())};
  RunWithFaults(disks, "move /SRC/TREE /DST/SUB", 0, 0, FaultDevice::Fault::kStop,
                nullptr, nullptr);
  testing::TestVolume source = testing::AttachMemory(disks.source.bytes());
  EntryRef gone;
  EXPECT_EQ(FindEntryIn(source, kRootBlock, "TREE", gone, nullptr, HeaderMatch::kNever),
            FindResult::kNotFound);
  EXPECT_TRUE(testing::CheckVolume(disks.source.bytes()).empty());
}

}  // namespace
}  // namespace prodos
