#include "display/scan_report.h"

#include "display/format.h"
#include "display/viewer.h"
#include "host/visible_text.h"

namespace prodos {
namespace {

constexpr std::size_t kRunsShown = 8;

std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool OneBlock(const std::vector<BlockRun>& runs) {
  return runs.size() == 1 && runs[0].first == runs[0].last;
}

// "blocks 7-9 are" or "block 7 is".
std::string RunsAre(const std::vector<BlockRun>& runs) {
  return DescribeRuns(runs) + (OneBlock(runs) ? " is" : " are");
}

}  // namespace

std::string DescribeRuns(const std::vector<BlockRun>& runs) {
  uint32_t blocks = 0;
  std::string text;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    blocks += runs[i].last - runs[i].first + 1;
    if (i >= kRunsShown) continue;
    if (i > 0) text += ", ";
    text += std::to_string(runs[i].first);
    if (runs[i].last != runs[i].first) text += "-" + std::to_string(runs[i].last);
  }
  if (runs.size() > kRunsShown) text += ", ... (" + std::to_string(blocks) + " in all)";
  return (blocks == 1 ? "block " : "blocks ") + text;
}

std::string DescribeNote(const ScanNote& note) {
  const std::string path = VisibleImageText(note.path) + ": ";
  const std::string found = std::to_string(note.found);
  const std::string expected = std::to_string(note.expected);
  switch (note.kind) {
    case NoteKind::kUsedButFree:
      return path + RunsAre(note.blocks) + " in use but marked free";
    case NoteKind::kClaimedTwice:
      return path + RunsAre(note.blocks) + " claimed by " + VisibleImageText(note.other) +
             " too";
    case NoteKind::kFileCount:
      return path + "file_count is " + found + ", but " +
             Count(note.expected, "entry is", "entries are") + " active";
    case NoteKind::kEntryLength:
      return path + "entry_length is " + found + ", not 39";
    case NoteKind::kEntriesPerBlock:
      return path + "entries_per_block is " + found + ", not 13";
    case NoteKind::kHeaderPointer:
      return path + "header_pointer is " + found + ", not " + expected;
    case NoteKind::kParentPointer:
      return path + "parent_pointer is " + found + ", not " + expected;
    case NoteKind::kParentEntryNumber:
      return path + "parent_entry_number is " + found + ", not " + expected;
    case NoteKind::kBadKeyBlock:
      return path + "key block " + found + " lies at 0, 1 or past the end of the volume";
    case NoteKind::kBadPointer:
      return path + "index pointers to " + DescribeRuns(note.blocks) +
             " point past the end of the volume";
    case NoteKind::kBitmapPlacement:
      if (note.found < 6)
        return path + DescribeRuns(note.blocks) +
               (OneBlock(note.blocks) ? " overlaps" : " overlap") + " blocks 0 to 5";
      return path + DescribeRuns(note.blocks) +
             (OneBlock(note.blocks) ? " runs" : " run") + " past the volume's " +
             expected + " blocks";
    case NoteKind::kImageShort:
      return path + "the image file holds " + found + " blocks, total_blocks is " +
             expected;
    case NoteKind::kUnreadable:
      return path + RunsAre(note.blocks) + " past the end of the image file";
    case NoteKind::kChain:
      return path + "its chain of blocks loops or leaves the volume at block " + found;
    case NoteKind::kNotDirectory:
      return path + "its key block holds storage type $" +
             FormatHex4(static_cast<uint16_t>(note.found)).substr(2) +
             ", not a directory header";
    case NoteKind::kDirectorySize:
      return path + "blocks_used is " + found + " and EOF " + std::to_string(note.eof) +
             ", but its chain has " + Count(note.expected, "block", "blocks");
    case NoteKind::kUnknownStorage:
      return path + "storage type $" +
             FormatHex4(static_cast<uint16_t>(note.found)).substr(2) +
             " is not one this program knows";
    case NoteKind::kTwoNames:
      return VisibleImageText(note.other) + " and " + VisibleImageText(note.path) +
             " are one file: a move was cut short";
    case NoteKind::kHeaderName:
      return path + "its header is named " + VisibleImageText(note.other);
    case NoteKind::kParentEntryLength:
      return path + "parent_entry_length is " + found + ", not 39";
    case NoteKind::kPrevPointer:
      return path + "the prev_pointer of " + DescribeRuns(note.blocks) + " is " + found +
             ", not " + expected;
    case NoteKind::kBlocksUsed:
      return path + "blocks_used is " + found + ", but it holds " +
             Count(note.expected, "block", "blocks");
    case NoteKind::kEofTooLarge:
      return path + "EOF " + found + " passes the " + expected +
             " bytes its storage type holds";
    case NoteKind::kPastMaster:
      return path + "its master index points past entry 127, at " +
             DescribeRuns(note.blocks);
    case NoteKind::kFileOfTypeDir:
      return path + "of type DIR, but not a directory";
    case NoteKind::kUnnamedBlocks:
      return path + RunsAre(note.blocks) + " marked used, but nothing names " +
             (OneBlock(note.blocks) ? "it" : "them");
  }
  return path;
}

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
