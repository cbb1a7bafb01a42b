// The partitions of a card, a hard disk or a CD-ROM image, recognised by
// content over the whole image's device: an Apple Partition Map, a CFFA
// card (no map: 32 MB slots probed for volumes), a MicroDrive or a
// FocusDrive map. What each partition holds is told from its first
// blocks; what is wrong with the map is named one problem a line, and
// whatever could harm a neighbour when written is marked read-only or not
// to be opened. Every read is bounded: no map, however hostile, makes this
// read more than a few hundred blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/block_device.h"

namespace prodos {

enum class PartitionLayout { kNone, kApm, kCffa, kMicroDrive, kFocusDrive };

// What a partition's first blocks hold.
enum class PartitionContents {
  kUnknown,  // nothing this program recognises (an empty CFFA slot too)
  kProdos,   // block 2 holds a ProDOS volume directory header
  kDos33,    // a DOS 3.3 VTOC at track 17 sector 0 (block 136)
  kHfs,      // an HFS or MFS master directory block at block 2
  kMap,      // the partition map's own entry, a driver, free space
};

struct Partition {
  int number = 0;       // from 1, in map order (an APM entry's map block)
  uint32_t first = 0;   // first block in the image
  uint32_t count = 0;   // blocks as the map gives them (or the slot)
  uint32_t blocks = 0;  // of them inside the image: what a range can hold
  std::string name;     // the map's bytes, up to the first NUL ("" for CFFA, MicroDrive)
  std::string type;     // an APM entry's type ("Apple_PRODOS"), else ""
  uint32_t status = 0;  // an APM entry's pmPartStatus
  PartitionContents contents = PartitionContents::kUnknown;
  uint16_t volume_blocks = 0;  // a ProDOS volume's total_blocks
  // May be opened as a ProDOS volume on a range of `blocks` from `first`,
  // read-only when `read_only`.
  bool opens = false;
  bool read_only = false;
  // The partition itself may not be written (it runs past the image, over
  // the map or into another partition, or the map is in doubt), whatever
  // volume it holds: what a restore asks. `read_only` adds a volume larger
  // than its partition.
  bool place_read_only = false;
  // The map's problems that name this partition (among the map's lines).
  std::vector<std::string> problems;
};

struct PartitionMap {
  PartitionLayout layout = PartitionLayout::kNone;
  // CFFA: the GS/OS reading, partitions 5 and 6 of up to 1 GB each.
  bool cffa_large = false;
  std::vector<Partition> partitions;
  // One line each: "partition 3: starts at block 90000, past the end of the
  // image (70000 blocks): not opened".
  std::vector<std::string> problems;

  const Partition* Number(int number) const;
};

// Reads the layout of the image: PartitionLayout::kNone when it has none
// (a plain volume, or anything else), then nothing else is set.
PartitionMap ReadPartitionMap(BlockDevice& image);

// "Apple Partition Map", "CFFA", "MicroDrive", "FocusDrive".
std::string LayoutName(PartitionLayout layout);
// Where the partition lies, for the open line: "MicroDrive partition 1 of
// 10, blocks 256-41215".
std::string DescribePlace(const PartitionMap& map, const Partition& partition);

// Whether block 2 of `count` blocks from `first` holds a ProDOS volume
// directory header: its total_blocks, or std::nullopt.
std::optional<uint16_t> ProdosVolumeAt(BlockDevice& image, uint32_t first,
                                       uint32_t count);

// The note for a ProDOS volume of `volume_blocks` blocks on a partition of
// `partition_blocks`, when it claims more than the partition holds (it is
// then opened read-only: its writer would write past the partition):
// "partition 2: its volume claims 65535 blocks, the partition holds 1600:
// read-only".
std::optional<std::string> VolumeOverrunNote(int number, uint32_t volume_blocks,
                                             uint32_t partition_blocks);

}  // namespace prodos
