// The words for the volume scan's notes, from one table: each kind's key in
// check -j and its line in check's report (and check -j's "text").
#pragma once

#include <string>
#include <vector>

#include "volume/volume_scan.h"

namespace prodos {

// "block 7", "blocks 7-9, 12"; past 8 runs, "... (N in all)".
std::string DescribeRuns(const std::vector<BlockRun>& runs);
// check -j's "kind": "used_but_free", "claimed_twice", ...
const char* NoteKey(NoteKind kind);
// "/V/HELLO: block 7 is in use but marked free".
std::string DescribeNote(const ScanNote& note);

}  // namespace prodos
