#include "volume/fork.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "test_support.h"
#include "device/block_device.h"
#include "write/file_system.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FileOptions;
using testing::FixtureVolume;
using testing::Pattern;
using Bytes = std::vector<uint8_t>;

// A memory device that keeps every call: which blocks each read and write
// covered, and fails reads of one block on request.
class RecordingDevice : public BlockDevice {
 public:
  struct Call {
    uint32_t first;
    uint32_t count;
  };
  explicit RecordingDevice(Bytes bytes) : inner_(std::move(bytes)) {}

  uint32_t block_count() const override { return inner_.block_count(); }
  bool read_only() const override { return false; }
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override {
    reads.push_back({first, count});
    if (unreadable >= first && unreadable - first < count) return false;
    return inner_.Read(first, count, data);
  }
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override {
    writes.push_back({first, count});
    return inner_.Write(first, count, data);
  }
  const Bytes& bytes() const { return inner_.bytes(); }

  std::vector<Call> reads, writes;
  uint32_t unreadable = UINT32_MAX;

 private:
  MemoryDevice inner_;
};

RecordingDevice& Attach(testing::TestVolume& volume, const Bytes& bytes) {
  auto device = std::make_shared<RecordingDevice>(bytes);
  RecordingDevice& recording = *device;
  volume = testing::AttachDevice(device);
  return recording;
}

// Every block a file owns, its key block first.
std::set<uint16_t> OwnedBy(const Volume& volume, const DirEntry& entry) {
  auto read = [&](uint16_t block, BlockBuffer& buffer) {
    return volume.TryReadKept(block, buffer);
  };
  const OwnedBlocks owned = ForkOwnedBlocks(read, ForkOf(entry), volume.total_blocks());
  return {owned.blocks.begin(), owned.blocks.end()};
}

std::vector<bool> HolesOf(const Volume& volume, const Fork& fork) {
  std::vector<bool> holes;
  for (uint16_t b : ForkDataBlocks(volume, fork)) holes.push_back(b == 0);
  return holes;
}

struct Shape {
  const char* name;
  std::size_t size;
  FileOptions options;
};

// One file of each shape a fork copy lays out differently: the seedling
// sizes, saplings, trees across the 1 MB a write takes at most, holes in
// the middle and at the end, an index block of holes only.
std::vector<Shape> Shapes() {
  FileOptions sparse;
  sparse.holes = {1, 3, 5};
  FileOptions tree_holes;
  tree_holes.holes = {300, 301, 1000, 1171};  // 1171: the last block
  tree_holes.master_holes = {1};
  return {
      {"EMPTY", 0, {}},
      {"ONE", 1, {}},
      {"SEED", 511, {}},
      {"BLOCKS", 1024, {}},
      {"SAP", 513, {}},
      {"SAPMAX", 131071, {}},
      {"TREEMIN", 131073, {}},
      {"TREE", 1572964, {}},  // 3073 data blocks
      {"SPARSE", 6 * 512 - 10, sparse},
      {"TREEHOLES", 600000, tree_holes},
  };
}

Bytes BytesOf(const Shape& shape, uint8_t seed) {
  Bytes bytes = Pattern(shape.size, seed);
  for (uint32_t k : shape.options.holes) {
    std::fill(bytes.begin() + k * 512,
              bytes.begin() + std::min<std::size_t>(shape.size, (k + 1) * 512u), 0);
  }
  for (uint32_t i : shape.options.master_holes) {
    std::fill(bytes.begin() + i * 131072,
              bytes.begin() + std::min<std::size_t>(shape.size, (i + 1) * 131072u), 0);
  }
  return bytes;
}

// The source: every shape, and in the last data block of each, past its
// EOF, bytes that are not the file's.
FixtureVolume ShapesSource() {
  FixtureVolume v(12000, "SRC");
  uint8_t seed = 1;
  for (const Shape& shape : Shapes()) {
    v.AddFile(FixtureVolume::kRoot, shape.name, 0x06, BytesOf(shape, seed++),
              shape.options);
  }
  testing::TestVolume volume = testing::AttachMemory(v.bytes(), true);
  for (const Shape& shape : Shapes()) {
    const DirEntry entry = testing::EntryIn(volume, shape.name).entry;
    const std::vector<uint16_t> blocks = ForkDataBlocks(volume, ForkOf(entry));
    const std::size_t within = shape.size % 512;
    if (blocks.empty() || blocks.back() == 0 || (within == 0 && shape.size > 0)) continue;
    for (std::size_t at = within; at < 512; ++at) *v.At(blocks.back(), at) = 0xA5;
  }
  return v;
}

// The target: blank, or with used blocks scattered through its free space
// (that nothing owns: leaks), so that a fork's blocks come in short runs.
Bytes Target(bool scattered) {
  FixtureVolume v(12000, "DST");
  if (scattered) {
    for (uint16_t b = 40; b < 11000; b += 7) v.SetFree(b, false);
    for (uint16_t b = 3000; b < 3100; ++b) v.SetFree(b, false);
  }
  return v.bytes();
}

TEST(ForkCopyTest, EveryShapeArrivesWholeAndOnlyFreeBlocksAreWritten) {
  const FixtureVolume source_image = ShapesSource();
  testing::TestVolume from = testing::AttachMemory(source_image.bytes(), true);
  for (bool scattered : {false, true}) {
    SCOPED_TRACE(scattered ? "scattered free blocks" : "a blank target");
    const Bytes before = Target(scattered);
    testing::TestVolume to;
    RecordingDevice& device = Attach(to, before);
    std::vector<bool> used_before(12000);
    for (uint16_t b = 0; b < 12000; ++b) used_before[b] = !IsBlockFree(to, b);
    std::set<uint16_t> written_by_files;
    for (const Shape& shape : Shapes()) {
      SCOPED_TRACE(shape.name);
      const DirEntry entry = testing::EntryIn(from, shape.name).entry;
      VolumeForkSource data(from, ForkOf(entry));
      NewFile file;
      file.name = shape.name;
      file.file_type = 0x06;
      EntryRef made;
      ASSERT_EQ(to.writer().CreateFile(kRootBlock, file, data, &made),
                WriteResult::kDone);
      EXPECT_EQ(made.entry.storage_type(), entry.storage_type());
      EXPECT_EQ(made.entry.blocks_used(), entry.blocks_used());
      EXPECT_EQ(made.entry.eof(), shape.size);
      EXPECT_EQ(ReadForkBytes(to, ForkOf(made.entry)),
                ReadForkBytes(from, ForkOf(entry)));
      EXPECT_EQ(HolesOf(to, ForkOf(made.entry)), HolesOf(from, ForkOf(entry)));
      // The last block holds zero bytes past the EOF, whatever the
      // source's held there.
      const std::vector<uint16_t> blocks = ForkDataBlocks(to, ForkOf(made.entry));
      ASSERT_FALSE(blocks.empty());
      if (blocks.back() != 0) {
        const std::size_t within = shape.size - (blocks.size() - 1) * 512;
        for (std::size_t at = within; at < 512; ++at)
          ASSERT_EQ(device.bytes()[blocks.back() * 512u + at], 0) << "byte " << at;
      }
      const std::set<uint16_t> owned = OwnedBy(to, made.entry);
      EXPECT_EQ(owned.size(), made.entry.blocks_used());
      written_by_files.insert(owned.begin(), owned.end());
    }
    // Every block written is the bitmap's, the root directory's, or one a
    // new file owns (and was free before).
    for (const RecordingDevice::Call& call : device.writes) {
      for (uint32_t b = call.first; b < call.first + call.count; ++b) {
        const bool structure =
            (b >= 2 && b < 6) || (b >= to->bitmap().start_block() &&
                                  b < to->bitmap().start_block() + to->bitmap().block_count());
        if (structure) continue;
        EXPECT_TRUE(written_by_files.count(static_cast<uint16_t>(b))) << "block " << b;
        EXPECT_FALSE(used_before[b]) << "block " << b;
      }
    }
    EXPECT_TRUE(testing::OwnershipProblems(device.bytes()).empty());
  }
}

// Bytes that are read, not in memory: the way a host file is read when
// the kernel can't copy it.
class StreamSource : public ForkSource {
 public:
  explicit StreamSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, uint8_t* into, std::size_t bytes) override {
    if (offset > bytes_.size() || bytes > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes, into);
    return true;
  }

 private:
  Bytes bytes_;
};

TEST(ForkCopyTest, WholeBlocksAreReadWithZeroBytesPastTheEnd) {
  // The volume's fork holds other bytes past its EOF in its last block.
  const FixtureVolume source_image = ShapesSource();
  testing::TestVolume from = testing::AttachMemory(source_image.bytes(), true);
  VolumeForkSource on_volume(from, ForkOf(testing::EntryIn(from, "SAP").entry));
  const Bytes sap = BytesOf(Shapes()[4], 5);
  ASSERT_EQ(sap.size(), 513u);
  StreamSource streamed(sap);
  struct Case {
    uint32_t first, count;
    bool ok;
  };
  const Case cases[] = {{0, 2, true},  {1, 1, true},  {0, 1, true},
                        {2, 1, false}, {0, 3, false}, {1, 2, false}};
  for (ForkSource* source :
       {static_cast<ForkSource*>(&on_volume), static_cast<ForkSource*>(&streamed)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.first) + " +" + std::to_string(c.count));
      Bytes into(c.count * 512u, 0xA5);
      ASSERT_EQ(source->ReadBlocks(c.first, c.count, into.data()), c.ok);
      if (!c.ok) continue;
      for (std::size_t at = 0; at < into.size(); ++at) {
        const std::size_t in_file = c.first * 512u + at;
        ASSERT_EQ(into[at], in_file < sap.size() ? sap[in_file] : 0)
            << "byte " << in_file;
      }
    }
  }
}

TEST(ForkCopyTest, ConsecutiveBlocksGoInOneWriteAndEachSourceRunInOneRead) {
  // A tree of 600 data blocks: on the blank target its 604 blocks (master,
  // three index blocks, the data) follow one another.
  FixtureVolume source(4000, "SRC");
  const Shape tree{"TREE", 600 * 512 - 100, {}};
  source.AddFile(FixtureVolume::kRoot, tree.name, 0x06, BytesOf(tree, 3));
  testing::TestVolume from, to;
  RecordingDevice& reads = Attach(from, source.bytes());
  RecordingDevice& writes = Attach(to, FixtureVolume(4000, "DST").bytes());
  const DirEntry entry = testing::EntryIn(from, "TREE").entry;
  VolumeForkSource data(from, ForkOf(entry));
  // One read for each stretch of data blocks that lie one after another
  // on the source and between two index blocks of the target.
  const std::vector<uint16_t> source_blocks = ForkDataBlocks(from, ForkOf(entry));
  std::size_t expected_reads = 1;
  for (std::size_t k = 1; k < source_blocks.size(); ++k)
    expected_reads += source_blocks[k] != source_blocks[k - 1] + 1 || k % 256 == 0;
  reads.reads.clear();
  writes.writes.clear();

  NewFile file;
  file.name = "TREE";
  EntryRef made;
  ASSERT_EQ(to.writer().CreateFile(kRootBlock, file, data, &made), WriteResult::kDone);
  const std::set<uint16_t> owned = OwnedBy(to, made.entry);
  ASSERT_EQ(owned.size(), 604u);
  ASSERT_EQ(*owned.rbegin() - *owned.begin(), 603);  // one run on the target
  int fork_writes = 0;
  for (const RecordingDevice::Call& call : writes.writes) {
    if (owned.count(static_cast<uint16_t>(call.first))) {
      ++fork_writes;
      EXPECT_EQ(call.count, 604u);
    }
  }
  EXPECT_EQ(fork_writes, 1);
  EXPECT_EQ(reads.reads.size(), expected_reads);
  EXPECT_EQ(ReadForkBytes(to, ForkOf(made.entry)), BytesOf(tree, 3));
}

TEST(ForkCopyTest, ASourceBlockThatCannotBeReadLeavesTheTargetAsItWas) {
  FixtureVolume source(12000, "SRC");
  const Shape tree{"TREE", 1572964, {}};
  source.AddFile(FixtureVolume::kRoot, tree.name, 0x06, BytesOf(tree, 4));
  testing::TestVolume from, to;
  RecordingDevice& failing = Attach(from, source.bytes());
  const Bytes before = FixtureVolume(12000, "DST").bytes();
  RecordingDevice& target = Attach(to, before);
  const DirEntry entry = testing::EntryIn(from, "TREE").entry;
  VolumeForkSource data(from, ForkOf(entry));
  // A block past the first megabyte: some of the fork is written by then.
  failing.unreadable = ForkDataBlocks(from, ForkOf(entry))[2500];
  const uint32_t free_before = to->bitmap().usable_free();
  NewFile file;
  file.name = "TREE";
  const auto error =
      testing::VolumeErrorOf([&] { to.writer().CreateFile(kRootBlock, file, data); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, VolumeError::Kind::kUnreadable);
  EXPECT_EQ(error->block, failing.unreadable);
  ASSERT_FALSE(target.writes.empty());
  EXPECT_EQ(to->bitmap().usable_free(), free_before);
  // What went out lies in blocks that are still free on disk.
  testing::TestVolume after = testing::AttachMemory(target.bytes(), true);
  for (uint16_t b = 0; b < 12000; ++b) {
    if (IsBlockFree(after, b)) continue;
    EXPECT_TRUE(std::equal(before.begin() + b * 512, before.begin() + (b + 1) * 512,
                           target.bytes().begin() + b * 512))
        << "block " << b;
  }
}

}  // namespace
}  // namespace prodos
