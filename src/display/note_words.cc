#include "display/note_words.h"

#include "display/format.h"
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

std::string Found(const ScanNote& note) { return std::to_string(note.found); }
std::string Expected(const ScanNote& note) { return std::to_string(note.expected); }
// "$0D": a storage type the note found.
std::string StorageFound(const ScanNote& note) {
  return "$" + FormatHex4(static_cast<uint16_t>(note.found)).substr(2);
}

std::string BitmapPlacement(const ScanNote& note) {
  const bool one = OneBlock(note.blocks);
  if (note.found < 6)
    return DescribeRuns(note.blocks) + (one ? " overlaps" : " overlap") +
           " blocks 0 to 5";
  return DescribeRuns(note.blocks) + (one ? " runs" : " run") + " past the volume's " +
         Expected(note) + " blocks";
}

struct NoteWords {
  NoteKind kind;
  const char* key;  // check -j's "kind"
  bool after_path;  // the line begins with the note's path and ": "
  std::string (*text)(const ScanNote& note);
};

using N = const ScanNote&;
constexpr NoteWords kNoteWords[] = {
    {NoteKind::kUsedButFree, "used_but_free", true,
     [](N n) { return RunsAre(n.blocks) + " in use but marked free"; }},
    {NoteKind::kClaimedTwice, "claimed_twice", true,
     [](N n) {
       return RunsAre(n.blocks) + " claimed by " + VisibleImageText(n.other) + " too";
     }},
    {NoteKind::kFileCount, "file_count", true,
     [](N n) {
       return "file_count is " + Found(n) + ", but " +
              Count(n.expected, "entry is", "entries are") + " active";
     }},
    {NoteKind::kEntryLength, "entry_length", true,
     [](N n) { return "entry_length is " + Found(n) + ", not 39"; }},
    {NoteKind::kEntriesPerBlock, "entries_per_block", true,
     [](N n) { return "entries_per_block is " + Found(n) + ", not 13"; }},
    {NoteKind::kHeaderPointer, "header_pointer", true,
     [](N n) { return "header_pointer is " + Found(n) + ", not " + Expected(n); }},
    {NoteKind::kParentPointer, "parent_pointer", true,
     [](N n) { return "parent_pointer is " + Found(n) + ", not " + Expected(n); }},
    {NoteKind::kParentEntryNumber, "parent_entry_number", true,
     [](N n) { return "parent_entry_number is " + Found(n) + ", not " + Expected(n); }},
    {NoteKind::kBadKeyBlock, "bad_key_block", true,
     [](N n) {
       return "key block " + Found(n) + " lies at 0, 1 or past the end of the volume";
     }},
    {NoteKind::kBadPointer, "bad_pointer", true,
     [](N n) {
       return "index pointers to " + DescribeRuns(n.blocks) +
              " point past the end of the volume";
     }},
    {NoteKind::kBitmapPlacement, "bitmap_placement", true, BitmapPlacement},
    {NoteKind::kImageShort, "image_short", true,
     [](N n) {
       return "the image file holds " + Found(n) + " blocks, total_blocks is " +
              Expected(n);
     }},
    {NoteKind::kUnreadable, "unreadable", true,
     [](N n) { return RunsAre(n.blocks) + " past the end of the image file"; }},
    {NoteKind::kChain, "chain", true,
     [](N n) {
       return "its chain of blocks loops or leaves the volume at block " + Found(n);
     }},
    {NoteKind::kNotDirectory, "not_directory", true,
     [](N n) {
       return "its key block holds storage type " + StorageFound(n) +
              ", not a directory header";
     }},
    {NoteKind::kUnknownStorage, "unknown_storage", true,
     [](N n) {
       return "storage type " + StorageFound(n) + " is not one this program knows";
     }},
    {NoteKind::kDirectorySize, "directory_size", true,
     [](N n) {
       return "blocks_used is " + Found(n) + " and EOF " + std::to_string(n.eof) +
              ", but its chain has " + Count(n.expected, "block", "blocks");
     }},
    {NoteKind::kTwoNames, "two_names", false,
     [](N n) {
       return VisibleImageText(n.other) + " and " + VisibleImageText(n.path) +
              " are one file: a move was cut short";
     }},
    {NoteKind::kHeaderName, "header_name", true,
     [](N n) { return "its header is named " + VisibleImageText(n.other); }},
    {NoteKind::kParentEntryLength, "parent_entry_length", true,
     [](N n) { return "parent_entry_length is " + Found(n) + ", not 39"; }},
    {NoteKind::kPrevPointer, "prev_pointer", true,
     [](N n) {
       return "the prev_pointer of " + DescribeRuns(n.blocks) + " is " + Found(n) +
              ", not " + Expected(n);
     }},
    {NoteKind::kBlocksUsed, "blocks_used", true,
     [](N n) {
       return "blocks_used is " + Found(n) + ", but it holds " +
              Count(n.expected, "block", "blocks");
     }},
    {NoteKind::kEofTooLarge, "eof_too_large", true,
     [](N n) {
       return "EOF " + Found(n) + " passes the " + Expected(n) +
              " bytes its storage type holds";
     }},
    {NoteKind::kPastMaster, "past_master", true,
     [](N n) {
       return "its master index points past entry 127, at " + DescribeRuns(n.blocks);
     }},
    {NoteKind::kFileOfTypeDir, "file_of_type_dir", true,
     [](N) { return std::string("of type DIR, but not a directory"); }},
    {NoteKind::kUnnamedBlocks, "unnamed_blocks", true,
     [](N n) {
       return RunsAre(n.blocks) + " marked used, but nothing names " +
              (OneBlock(n.blocks) ? "it" : "them");
     }},
};

const NoteWords* WordsOf(NoteKind kind) {
  for (const NoteWords& words : kNoteWords) {
    if (words.kind == kind) return &words;
  }
  return nullptr;  // a kind without its row: the key "unknown", the path alone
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

const char* NoteKey(NoteKind kind) {
  const NoteWords* words = WordsOf(kind);
  return words != nullptr ? words->key : "unknown";
}

std::string DescribeNote(const ScanNote& note) {
  const NoteWords* words = WordsOf(note.kind);
  const std::string path = VisibleImageText(note.path) + ": ";
  if (words == nullptr) return path;
  return words->after_path ? path + words->text(note) : words->text(note);
}

}  // namespace prodos
