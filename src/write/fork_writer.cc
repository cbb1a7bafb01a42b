#include "write/fork_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "device/block_device.h"
#include "volume/volume.h"
#include "write/allocation.h"
#include "write/block_writer.h"

namespace prodos {
namespace {

constexpr uint32_t kIndexPointers = 256;
constexpr uint32_t kMasterIndexPointers = 128;
constexpr std::size_t kChunk = 1 << 20;
constexpr uint32_t kPageBlocks = 8;  // a host page of 4096 bytes

}  // namespace

void AllocateForkBlocks(BitmapTransaction& blocks, ForkPlan& plan) {
  if (plan.shape.storage == kSeedling) return;
  plan.data.assign(plan.shape.data_blocks, 0);
  if (plan.shape.storage == kTree)
    plan.index.assign((plan.shape.data_blocks + kIndexPointers - 1) / kIndexPointers, 0);
  for (uint32_t k = 0; k < plan.shape.data_blocks; ++k) {
    if (IsHole(plan.holes, k)) continue;
    if (plan.shape.storage == kTree && plan.index[k / kIndexPointers] == 0)
      plan.index[k / kIndexPointers] = blocks.Allocate();
    plan.data[k] = blocks.Allocate();
  }
}

std::vector<uint16_t> PlanBlocks(const ForkPlan& plan) {
  std::vector<uint16_t> blocks{plan.key};
  std::copy_if(plan.index.begin(), plan.index.end(), std::back_inserter(blocks),
               [](uint16_t b) { return b != 0; });
  std::copy_if(plan.data.begin(), plan.data.end(), std::back_inserter(blocks),
               [](uint16_t b) { return b != 0; });
  return blocks;
}

bool FindZeroBlocks(ForkSource& source) {
  const uint64_t size = source.size();
  const auto blocks = static_cast<uint32_t>((size + kBlockSize - 1) / kBlockSize);
  ForkHoles holes(std::max<uint32_t>(blocks, 1), false);
  if (auto memory = source.InMemory()) {
    for (uint32_t k = 1; k < blocks; ++k) {
      const auto block = memory->subspan(std::size_t{k} * kBlockSize);
      const std::size_t bytes = std::min<std::size_t>(kBlockSize, block.size());
      holes[k] =
          std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(bytes),
                      [](uint8_t b) { return b == 0; });
    }
  } else {
    // Small enough to stay in the processor's cache between the read and
    // the look at it.
    constexpr std::size_t kScanChunk = 128 << 10;
    std::vector<uint8_t> buffer(std::min<uint64_t>(kScanChunk, size));
    for (uint64_t at = kBlockSize; at < size; at += kScanChunk) {
      const auto chunk =
          static_cast<std::size_t>(std::min<uint64_t>(kScanChunk, size - at));
      if (!source.Read(at, buffer.data(), chunk)) return false;
      for (std::size_t in = 0; in < chunk; in += kBlockSize) {
        const std::size_t bytes = std::min<std::size_t>(kBlockSize, chunk - in);
        holes[static_cast<std::size_t>((at + in) / kBlockSize)] =
            std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(in),
                        buffer.begin() + static_cast<std::ptrdiff_t>(in + bytes),
                        [](uint8_t b) { return b == 0; });
      }
    }
  }
  source.LeaveHoles(std::move(holes));
  return true;
}

VolumeForkSource::VolumeForkSource(const Volume& volume, const Fork& fork)
    : volume_(volume),
      eof_(fork.eof),
      storage_(fork.storage),
      blocks_(ForkDataBlocks(volume, fork)) {
  const std::size_t data_blocks = (eof_ + kBlockSize - 1) / kBlockSize;
  const auto data_end =
      static_cast<std::ptrdiff_t>(std::min(data_blocks, blocks_.size()));
  // Most forks have no hole: they leave the holes empty, which plans and
  // counts them without a look at each block. One of more data blocks than
  // a file without holes may have (32,767) keeps its map, as a sparse one.
  const bool sparse =
      data_blocks >= kMasterIndexPointers * kIndexPointers || blocks_.size() < data_blocks ||
      std::find(blocks_.begin() + std::min<std::ptrdiff_t>(1, data_end),
                blocks_.begin() + data_end, 0) != blocks_.begin() + data_end;
  if (!sparse) return;
  ForkHoles holes(data_blocks, false);
  for (std::size_t k = 1; k < holes.size(); ++k)
    holes[k] = k >= blocks_.size() || blocks_[k] == 0;
  LeaveHoles(std::move(holes));
}

bool VolumeForkSource::Read(uint64_t offset, uint8_t* into, std::size_t bytes) {
  if (offset > eof_ || bytes > eof_ - offset) return false;
  while (bytes > 0) {
    const auto k = static_cast<std::size_t>(offset / kBlockSize);
    const std::size_t within = offset % kBlockSize;
    const uint16_t block = k < blocks_.size() ? blocks_[k] : 0;
    if (within == 0 && bytes >= kBlockSize && block != 0) {
      // A run of whole blocks that lie one after another on the volume.
      std::size_t run = 1;
      while ((run + 1) * kBlockSize <= bytes && k + run < blocks_.size() &&
             blocks_[k + run] == block + run)
        ++run;
      volume_.ReadRun(block, static_cast<uint32_t>(run), into);
      offset += run * kBlockSize;
      into += run * kBlockSize;
      bytes -= run * kBlockSize;
      continue;
    }
    const std::size_t part = std::min(bytes, kBlockSize - within);
    BlockBuffer buffer{};
    if (block != 0) volume_.Read(block, buffer);
    std::memcpy(into, buffer.data() + within, part);
    offset += part;
    into += part;
    bytes -= part;
  }
  return true;
}

bool ForkSource::ReadBlocks(uint32_t first, uint32_t count, uint8_t* into) {
  const uint64_t offset = uint64_t{first} * kBlockSize;
  const uint64_t size = this->size();
  const std::size_t whole = std::size_t{count} * kBlockSize;
  if (count == 0) return true;
  if (offset >= size || whole - kBlockSize >= size - offset) return false;
  const auto bytes = static_cast<std::size_t>(std::min<uint64_t>(whole, size - offset));
  if (!Read(offset, into, bytes)) return false;
  std::memset(into + bytes, 0, whole - bytes);
  return true;
}

bool VolumeForkSource::ReadBlocks(uint32_t first, uint32_t count, uint8_t* into) {
  const uint64_t offset = uint64_t{first} * kBlockSize;
  const std::size_t whole = std::size_t{count} * kBlockSize;
  if (count == 0) return true;
  if (offset >= eof_ || whole - kBlockSize >= eof_ - offset) return false;
  for (uint32_t k = first; k < first + count;) {
    const uint16_t block = k < blocks_.size() ? blocks_[k] : 0;
    uint8_t* at = into + std::size_t{k - first} * kBlockSize;
    if (block == 0) {  // a hole
      std::memset(at, 0, kBlockSize);
      ++k;
      continue;
    }
    uint32_t run = 1;
    while (k + run < first + count && k + run < blocks_.size() &&
           blocks_[k + run] == block + run)
      ++run;
    volume_.ReadRun(block, run, at);
    k += run;
  }
  // What the last block holds past the EOF is not the fork's.
  const uint64_t end = offset + whole;
  if (end > eof_)
    std::memset(into + (eof_ - offset), 0, static_cast<std::size_t>(end - eof_));
  return true;
}

bool BytesSource::Read(uint64_t offset, uint8_t* into, std::size_t bytes) {
  if (offset > bytes_.size() || bytes > bytes_.size() - offset) return false;
  std::memcpy(into, bytes_.data() + offset, bytes);
  return true;
}

namespace {

// The runs of consecutive data blocks of a plan for `size` bytes: `run`
// gets the first block, the index of its first data block and the bytes
// of the run (whole blocks but for the last run, which may end inside its
// last block). False as soon as `run` is.
template <typename Run>
bool ForEachDataRun(const ForkPlan& plan, uint64_t size, Run&& run) {
  if (plan.shape.storage == kSeedling) return run(plan.key, 0, size);
  const std::size_t count = plan.data.size();
  std::size_t k = 0;
  while (k < count) {
    if (plan.data[k] == 0) {  // a hole
      ++k;
      continue;
    }
    std::size_t length = 1;
    while (k + length < count &&
           plan.data[k + length] == static_cast<uint32_t>(plan.data[k]) + length)
      ++length;
    const uint64_t start = uint64_t{k} * kBlockSize;
    const uint64_t bytes =
        std::min<uint64_t>(uint64_t{length} * kBlockSize, size - start);
    if (!run(plan.data[k], static_cast<uint32_t>(k), bytes)) return false;
    k += length;
  }
  return true;
}

// A small sapling whose data blocks follow its index block, as allocation
// hands them out, from bytes in memory: index and data in one write.
bool WriteWithIndex(BlockWriter& writer, const ForkPlan& plan,
                    std::span<const uint8_t> bytes) {
  if (plan.shape.storage != kSapling || plan.data.empty() || plan.data.size() > 63)
    return false;
  for (std::size_t k = 0; k < plan.data.size(); ++k) {
    if (plan.data[k] != static_cast<uint32_t>(plan.key) + 1 + k) return false;
  }
  std::vector<uint8_t> together((1 + plan.data.size()) * kBlockSize, 0);
  for (std::size_t k = 0; k < plan.data.size(); ++k) {
    together[k] = static_cast<uint8_t>(plan.data[k] & 0xFF);
    together[256 + k] = static_cast<uint8_t>(plan.data[k] >> 8);
  }
  std::copy(bytes.begin(), bytes.end(), together.begin() + kBlockSize);
  writer.WriteRun(plan.key, static_cast<uint32_t>(1 + plan.data.size()), together.data());
  return true;
}

void WriteIndexBlocks(BlockWriter& writer, const ForkPlan& plan) {
  BlockBuffer index{};
  if (plan.shape.storage == kSapling) {
    for (uint32_t i = 0; i < plan.data.size(); ++i)
      SetIndexPointer(index, i, plan.data[i]);
    writer.Write(plan.key, index);
    return;
  }
  if (plan.shape.storage != kTree) return;
  BlockBuffer master{};
  for (std::size_t i = 0; i < plan.index.size(); ++i) {
    if (plan.index[i] == 0) continue;  // every pointer of it a hole
    index.fill(0);
    const std::size_t end = std::min(plan.data.size(), (i + 1) * kIndexPointers);
    for (std::size_t j = i * kIndexPointers; j < end; ++j)
      SetIndexPointer(index, j % kIndexPointers, plan.data[j]);
    writer.Write(plan.index[i], index);
    SetIndexPointer(master, i, plan.index[i]);
  }
  writer.Write(plan.key, master);
}

// What goes into one block of a new fork: data block `k`, index block `k`
// of a tree, or the key block (a sapling's index block, a tree's master
// index block).
struct ForkPiece {
  enum Kind : uint8_t { kData, kIndex, kKey };
  uint16_t block;
  Kind kind;
  uint32_t k;
};

// Every block of the plan with what goes into it, in the order of their
// block numbers.
std::vector<ForkPiece> PiecesOf(const ForkPlan& plan) {
  std::vector<ForkPiece> pieces;
  if (plan.shape.storage == kSeedling) {
    pieces.push_back({plan.key, ForkPiece::kData, 0});
    return pieces;
  }
  // In the order AllocateForkBlocks hands the blocks out (a tree's index
  // block before the data blocks it points at), which is theirs on the
  // volume unless the free blocks lie otherwise.
  pieces.resize(1 + plan.index.size() + plan.data.size());
  std::size_t n = 0;
  pieces[n++] = {plan.key, ForkPiece::kKey, 0};
  for (uint32_t k = 0; k < plan.data.size(); ++k) {
    const uint32_t i = k / kIndexPointers;
    if (k % kIndexPointers == 0 && i < plan.index.size() && plan.index[i] != 0)
      pieces[n++] = {plan.index[i], ForkPiece::kIndex, i};
    if (plan.data[k] != 0) pieces[n++] = {plan.data[k], ForkPiece::kData, k};
  }
  pieces.resize(n);
  auto by_block = [](const ForkPiece& a, const ForkPiece& b) {
    return a.block < b.block;
  };
  if (!std::is_sorted(pieces.begin(), pieces.end(), by_block))
    std::sort(pieces.begin(), pieces.end(), by_block);
  return pieces;
}

// The pointers an index block (or a master index block) of the plan holds.
BlockBuffer IndexBlockOf(const ForkPlan& plan, const ForkPiece& piece) {
  BlockBuffer index{};
  if (plan.shape.storage == kTree && piece.kind == ForkPiece::kKey) {
    for (std::size_t i = 0; i < plan.index.size(); ++i)
      SetIndexPointer(index, i, plan.index[i]);
    return index;
  }
  const std::size_t first = plan.shape.storage == kTree ? piece.k * kIndexPointers : 0;
  const std::size_t end = std::min(plan.data.size(), first + kIndexPointers);
  for (std::size_t j = first; j < end; ++j)
    SetIndexPointer(index, j - first, plan.data[j]);
  return index;
}

// Writes the fork as runs of consecutive blocks, data and index blocks
// together, each run (up to kChunk bytes) in one write, the data read
// from the source straight into its place in the run. Nothing on disk
// points at any block of the fork until its entry goes in, after the
// bitmap, so the blocks of a run may land in any order. False when the
// source could not give its bytes: what was written by then lies in
// blocks that stay free.
bool WriteGathered(BlockWriter& writer, const ForkPlan& plan, ForkSource& source) {
  const uint64_t size = source.size();
  const std::vector<ForkPiece> pieces = PiecesOf(plan);
  constexpr std::size_t kRunBlocks = kChunk / kBlockSize;
  const std::size_t buffer_blocks = std::min(kRunBlocks, pieces.size());
  // Not cleared first: every byte of a run is filled before it is written.
  TransferBuffer buffer(buffer_blocks * kBlockSize);
  std::size_t p = 0;
  while (p < pieces.size()) {
    // The run: blocks that follow one another on the volume. A run cut
    // short by its length ends at a page of the image (8 blocks), so that
    // the next write does not start inside the page this one wrote.
    std::size_t end = p + 1;
    while (end < pieces.size() && end - p < kRunBlocks &&
           pieces[end].block == pieces[end - 1].block + 1)
      ++end;
    if (end - p == kRunBlocks && end < pieces.size() &&
        pieces[end].block == pieces[end - 1].block + 1) {
      const std::size_t over = pieces[end].block % kPageBlocks;
      if (over < end - p) end -= over;
    }
    for (std::size_t q = p; q < end;) {
      uint8_t* at = buffer.data() + (q - p) * kBlockSize;
      if (pieces[q].kind != ForkPiece::kData) {
        const BlockBuffer index = IndexBlockOf(plan, pieces[q]);
        std::memcpy(at, index.data(), kBlockSize);
        ++q;
        continue;
      }
      // Data blocks of the fork one after another: one read.
      std::size_t n = 1;
      while (q + n < end && pieces[q + n].kind == ForkPiece::kData &&
             pieces[q + n].k == pieces[q].k + n)
        ++n;
      if (size == 0) {  // an empty seedling: its one block of zero bytes
        std::memset(at, 0, kBlockSize);
      } else if (!source.ReadBlocks(pieces[q].k, static_cast<uint32_t>(n), at)) {
        return false;
      }
      q += n;
    }
    writer.WriteRun(pieces[p].block, static_cast<uint32_t>(end - p), buffer.data());
    p = end;
  }
  return true;
}

}  // namespace

bool WriteFork(BlockWriter& writer, const ForkPlan& plan, ForkSource& source) {
  const uint64_t size = source.size();
  const auto memory = source.InMemory();
  if (memory && WriteWithIndex(writer, plan, *memory)) return true;
  // A source read through a buffer (another volume's fork, a host file):
  // its blocks are gathered into runs with the index blocks among them,
  // each written at once. Bytes in memory are written from where they are.
  if (!memory) return WriteGathered(writer, plan, source) && source.EndsThere();
  ForEachDataRun(plan, size, [&](uint16_t first, uint32_t k, uint64_t bytes) {
    const uint64_t offset = uint64_t{k} * kBlockSize;
    const uint64_t blocks = bytes / kBlockSize;
    if (blocks > 0)
      writer.WriteRun(first, static_cast<uint32_t>(blocks), memory->data() + offset);
    const uint64_t rest = bytes - blocks * kBlockSize;
    if (rest > 0 || bytes == 0) {
      BlockBuffer last{};  // zero bytes after the data
      std::copy_n(memory->data() + offset + blocks * kBlockSize, rest, last.data());
      writer.Write(static_cast<uint16_t>(first + blocks), last);
    }
    return true;
  });
  if (!source.EndsThere()) return false;
  WriteIndexBlocks(writer, plan);
  return true;
}

}  // namespace prodos
