#include "display/note_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "display/json.h"
#include "display/listing_json.h"
#include "display/scan_report.h"
#include "host/test_screen.h"

namespace prodos {
namespace {

struct Case {
  ScanNote note;  // kind, path, other, blocks, found, expected, eof
  const char* key;
  const char* text;
};

// Every kind, with each of its wordings (one block or more, one entry or
// more, both ends of the bitmap), and image text shown visibly.
const Case kCases[] = {
    {{NoteKind::kUsedButFree, "/V/HELLO", "", {{7, 7}}, 0, 0, 0},
     "used_but_free",
     "/V/HELLO: block 7 is in use but marked free"},
    {{NoteKind::kUsedButFree, "/V/HELLO", "", {{7, 9}, {12, 12}}, 0, 0, 0},
     "used_but_free",
     "/V/HELLO: blocks 7-9, 12 are in use but marked free"},
    {{NoteKind::kClaimedTwice, "/V/B", "/V/A", {{30, 30}}, 0, 0, 0},
     "claimed_twice",
     "/V/B: block 30 is claimed by /V/A too"},
    {{NoteKind::kClaimedTwice, "/V/B\x01", "/V/A\x1b", {{30, 31}}, 0, 0, 0},
     "claimed_twice",
     "/V/B^A: blocks 30-31 are claimed by /V/A^[ too"},
    {{NoteKind::kFileCount, "/V/SUB", "", {}, 3, 1, 0},
     "file_count",
     "/V/SUB: file_count is 3, but 1 entry is active"},
    {{NoteKind::kFileCount, "/V/SUB", "", {}, 0, 2, 0},
     "file_count",
     "/V/SUB: file_count is 0, but 2 entries are active"},
    {{NoteKind::kEntryLength, "/V", "", {}, 40, 0, 0},
     "entry_length",
     "/V: entry_length is 40, not 39"},
    {{NoteKind::kEntriesPerBlock, "/V", "", {}, 12, 0, 0},
     "entries_per_block",
     "/V: entries_per_block is 12, not 13"},
    {{NoteKind::kHeaderPointer, "/V/SUB/F", "", {}, 9, 8, 0},
     "header_pointer",
     "/V/SUB/F: header_pointer is 9, not 8"},
    {{NoteKind::kParentPointer, "/V/SUB", "", {}, 5, 2, 0},
     "parent_pointer",
     "/V/SUB: parent_pointer is 5, not 2"},
    {{NoteKind::kParentEntryNumber, "/V/SUB", "", {}, 4, 3, 0},
     "parent_entry_number",
     "/V/SUB: parent_entry_number is 4, not 3"},
    {{NoteKind::kBadKeyBlock, "/V/F", "", {}, 1, 0, 0},
     "bad_key_block",
     "/V/F: key block 1 lies at 0, 1 or past the end of the volume"},
    {{NoteKind::kBadPointer, "/V/F", "", {{2000, 2001}}, 0, 0, 0},
     "bad_pointer",
     "/V/F: index pointers to blocks 2000-2001 point past the end of the volume"},
    {{NoteKind::kBitmapPlacement, "/V", "", {{3, 3}}, 3, 280, 0},
     "bitmap_placement",
     "/V: block 3 overlaps blocks 0 to 5"},
    {{NoteKind::kBitmapPlacement, "/V", "", {{2, 3}}, 2, 280, 0},
     "bitmap_placement",
     "/V: blocks 2-3 overlap blocks 0 to 5"},
    {{NoteKind::kBitmapPlacement, "/V", "", {{280, 280}}, 280, 280, 0},
     "bitmap_placement",
     "/V: block 280 runs past the volume's 280 blocks"},
    {{NoteKind::kBitmapPlacement, "/V", "", {{279, 280}}, 279, 280, 0},
     "bitmap_placement",
     "/V: blocks 279-280 run past the volume's 280 blocks"},
    {{NoteKind::kImageShort, "/V", "", {}, 200, 280, 0},
     "image_short",
     "/V: the image file holds 200 blocks, total_blocks is 280"},
    {{NoteKind::kUnreadable, "/V/SUB", "", {{300, 300}}, 0, 0, 0},
     "unreadable",
     "/V/SUB: block 300 is past the end of the image file"},
    {{NoteKind::kUnreadable, "/V/SUB", "", {{300, 302}}, 0, 0, 0},
     "unreadable",
     "/V/SUB: blocks 300-302 are past the end of the image file"},
    {{NoteKind::kChain, "/V/SUB", "", {}, 6, 0, 0},
     "chain",
     "/V/SUB: its chain of blocks loops or leaves the volume at block 6"},
    {{NoteKind::kNotDirectory, "/V/SUB", "", {}, 0x2, 0, 0},
     "not_directory",
     "/V/SUB: its key block holds storage type $02, not a directory header"},
    {{NoteKind::kNotDirectory, "/V/SUB", "", {}, 0xD, 0, 0},
     "not_directory",
     "/V/SUB: its key block holds storage type $0D, not a directory header"},
    {{NoteKind::kDirectorySize, "/V/SUB", "", {}, 2, 1, 1024},
     "directory_size",
     "/V/SUB: blocks_used is 2 and EOF 1024, but its chain has 1 block"},
    {{NoteKind::kDirectorySize, "/V/SUB", "", {}, 1, 2, 512},
     "directory_size",
     "/V/SUB: blocks_used is 1 and EOF 512, but its chain has 2 blocks"},
    {{NoteKind::kUnknownStorage, "/V/F", "", {}, 0x4, 0, 0},
     "unknown_storage",
     "/V/F: storage type $04 is not one this program knows"},
    {{NoteKind::kTwoNames, "/V/NEW", "/V/OLD", {}, 0, 0, 0},
     "two_names",
     "/V/OLD and /V/NEW are one file: a move was cut short"},
    {{NoteKind::kHeaderName, "/V/SUB", "OTHER\x7f", {}, 0, 0, 0},
     "header_name",
     "/V/SUB: its header is named OTHER^?"},
    {{NoteKind::kParentEntryLength, "/V/SUB", "", {}, 0, 0, 0},
     "parent_entry_length",
     "/V/SUB: parent_entry_length is 0, not 39"},
    {{NoteKind::kPrevPointer, "/V/SUB", "", {{11, 11}}, 0, 10, 0},
     "prev_pointer",
     "/V/SUB: the prev_pointer of block 11 is 0, not 10"},
    {{NoteKind::kBlocksUsed, "/V/F", "", {}, 5, 1, 0},
     "blocks_used",
     "/V/F: blocks_used is 5, but it holds 1 block"},
    {{NoteKind::kBlocksUsed, "/V/F", "", {}, 1, 3, 0},
     "blocks_used",
     "/V/F: blocks_used is 1, but it holds 3 blocks"},
    {{NoteKind::kEofTooLarge, "/V/F", "", {}, 600, 512, 0},
     "eof_too_large",
     "/V/F: EOF 600 passes the 512 bytes its storage type holds"},
    {{NoteKind::kPastMaster,
      "/V/T",
      "",
      {{1, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 20}},
      0,
      0,
      0},
     "past_master",
     "/V/T: its master index points past entry 127, at blocks 1-2, 4, 6, 8, 10, 12, 14, "
     "16, ... (12 in all)"},
    {{NoteKind::kFileOfTypeDir, "/V/F", "", {}, 0, 0, 0},
     "file_of_type_dir",
     "/V/F: of type DIR, but not a directory"},
};

TEST(NoteWordsTest, EveryKindHasItsKeyAndLine) {
  for (const Case& c : kCases) {
    EXPECT_STREQ(NoteKey(c.note.kind), c.key) << c.text;
    EXPECT_EQ(DescribeNote(c.note), c.text) << c.key;
  }
}

TEST(NoteWordsTest, KeysAreOneEachKind) {
  std::set<std::string> keys;
  std::set<NoteKind> kinds;
  for (const Case& c : kCases) {
    kinds.insert(c.note.kind);
    keys.insert(NoteKey(c.note.kind));
  }
  EXPECT_EQ(kinds.size(), static_cast<std::size_t>(NoteKind::kFileOfTypeDir) + 1);
  EXPECT_EQ(keys.size(), kinds.size());
}

TEST(NoteWordsTest, CheckAndCheckJsonSayTheSame) {
  for (const Case& c : kCases) {
    VolumeScan scan;
    scan.notes.push_back(c.note);
    const std::string json = ScanJson(scan);
    EXPECT_NE(json.find(std::string("{\"kind\":\"") + c.key + "\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"text\":" + JsonQuoted(c.text)), std::string::npos) << json;
    TestScreen screen;
    ShowScanReport(screen, scan);
    const std::string line =
        (IsNotice(c.note.kind) ? "Notice: " : "") + std::string(c.text);
    EXPECT_EQ(screen.Transcript().substr(0, line.size() + 1), line + "\n") << c.key;
  }
}

}  // namespace
}  // namespace prodos
