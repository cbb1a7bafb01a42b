#include "display/scan_report.h"

#include "display/note_words.h"
#include "display/viewer.h"
#include "host/visible_text.h"

namespace prodos {
namespace {

std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void ShowScanReport(Console& console, const VolumeScan& scan) {
  // A screen at a time, as listings are: a badly damaged disk has many lines.
  Pager pager(console);
  for (const ScanNote& note : scan.notes) {
    if (!pager.Line((IsNotice(note.kind) ? "Notice: " : "") + DescribeNote(note))) break;
  }
  const auto problems = static_cast<uint32_t>(scan.problems());
  console.WriteText(problems == 0 ? std::string("No problems found.")
                                  : Count(problems, "problem", "problems") + " found.");
  console.WriteLineEnd();
  if (scan.leaked_blocks > 0) {
    console.WriteText(Count(scan.leaked_blocks, "block", "blocks") +
                      " marked used but not in use.");
    console.WriteLineEnd();
  }
  for (const LostStructure& lost : scan.lost) {
    console.WriteText(DescribeLost(lost));
    console.WriteLineEnd();
    for (const LeftOut& left : lost.left_out) {
      console.WriteText("  " + DescribeLeftOut(left));
      console.WriteLineEnd();
    }
  }
}

std::string DescribeLost(const LostStructure& lost) {
  const std::string blocks =
      Count(static_cast<uint32_t>(lost.owned.size()), "block", "blocks");
  const std::string files = Count(lost.files, "file", "files");
  std::string what;
  switch (lost.kind) {
    case LostStructure::Kind::kDirectoryBlocks:
      return "Lost: " + Count(lost.blocks, "block", "blocks") + " of " +
             VisibleImageText(lost.name) + " from block " + std::to_string(lost.key) +
             " (" + files + ", " + blocks + " in all); check fix links " +
             (lost.blocks == 1 ? "it" : "them") + " back after block " +
             std::to_string(lost.after) + ".";
    case LostStructure::Kind::kDirectory:
      what = "the directory " + VisibleImageText(lost.name) + " (" + files + ")";
      break;
    case LostStructure::Kind::kExtended:
      what = "an extended file";
      break;
    case LostStructure::Kind::kTree:
    case LostStructure::Kind::kSapling:
      what = "a file";
      break;
  }
  return "Lost: " + what + " at block " + std::to_string(lost.key) + ", " + blocks +
         "; check fix brings it back under LOST.FOUND.";
}

std::string DescribeLeftOut(const LeftOut& left) {
  const std::string held =
      left.holder.empty() ? "" : ", which " + VisibleImageText(left.holder) + " holds";
  if (left.entry.empty())
    return "Left out of it: the pointer in block " + std::to_string(left.block) +
           " to block " + std::to_string(left.target) + held + ".";
  return "Left out of it: the entry " + VisibleImageText(left.entry) + " (key block " +
         std::to_string(left.target) + held + "), which can't be told whole.";
}

void ShowRepair(Console& console, const Repair& repair) {
  std::string line = "Bitmap rewritten: " + Count(repair.freed, "block", "blocks") +
                     " freed, " + std::to_string(repair.marked_used) + " marked used";
  if (repair.counts_set > 0)
    line += "; " + Count(repair.counts_set, "file count", "file counts") + " set";
  if (repair.sizes_set > 0)
    line += "; " + Count(repair.sizes_set, "size", "sizes") + " set";
  if (repair.links_set > 0)
    line += "; " + Count(repair.links_set, "link or name", "links and names") + " set";
  if (repair.names_removed > 0)
    line +=
        "; " + Count(repair.names_removed, "second name", "second names") + " removed";
  if (repair.recovered > 0)
    line += "; " + Count(repair.recovered, "lost structure", "lost structures") +
            " back under /LOST.FOUND";
  if (repair.relinked > 0)
    line +=
        "; " + Count(repair.relinked, "run", "runs") + " of directory blocks linked back";
  if (repair.left_out > 0)
    line += "; " + Count(repair.left_out, "pointer or entry", "pointers and entries") +
            " left out";
  if (repair.lost_left > 0)
    line += "; " + Count(repair.lost_left, "lost structure", "lost structures") +
            " left where found: the volume directory takes no /LOST.FOUND";
  if (repair.lost_no_room > 0)
    line += "; " + Count(repair.lost_no_room, "lost structure", "lost structures") +
            " left where found: /LOST.FOUND has no room";
  console.WriteText(line + ".");
  console.WriteLineEnd();
}

}  // namespace prodos
