// What the check command prints: the volume scan's notes, one line each,
// naming the file or directory by its path and the blocks concerned, and
// the counts.
#pragma once

#include <string>
#include <vector>

#include "display/note_words.h"
#include "host/console.h"
#include "volume/volume_scan.h"
#include "write/write_result.h"

namespace prodos {

// "Lost: a file at block 11, 3 blocks; check fix brings it back under
// LOST.FOUND.", and the lines under it for what it comes back without.
std::string DescribeLost(const LostStructure& lost);
std::string DescribeLeftOut(const LeftOut& left);
// Every note on its own line, then "No problems found." or "N problems
// found.", and the leaks apart: "N blocks marked used but not in use."
void ShowScanReport(Console& console, const VolumeScan& scan);
void ShowRepair(Console& console, const Repair& repair);

}  // namespace prodos
