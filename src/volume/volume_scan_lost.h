// The check's search among the leaked blocks (marked used, owned by
// nothing the scan read) for what was lost: the scan's own part, apart
// because it reads blocks the scan at open never does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "volume/structures.h"
#include "volume/volume_scan.h"

namespace prodos {

class Volume;

// Where the walk of one directory read ended: its last block.
struct DirectoryEnd {
  uint16_t key = 0;
  uint16_t last = 0;
  std::string path;
  uint16_t entry_block = 0;  // where its entry stands (0 for the volume directory)
  uint8_t entry_number = 0;
};

struct LostSearch {
  const Volume& volume;
  const std::vector<uint16_t>& leaks;  // in order
  const std::vector<DirectoryEnd>& ends;
  // The full path of what the scan found owns a block; empty for none.
  std::function<std::string(uint16_t)> holder;
};

// The lost structures, each block in one at most: cut-off directory
// blocks first, then directories (the outermost of those inside others),
// extended files, trees and saplings.
std::vector<LostStructure> FindLostStructures(const LostSearch& search);

// The header pointer that every entry in use of a directory block names,
// if each is of a storage type an entry has and named as ProDOS names
// files: 0 for a block of free slots, std::nullopt for one that holds
// anything else.
std::optional<uint16_t> EntriesNameDirectory(const BlockBuffer& block);

}  // namespace prodos
