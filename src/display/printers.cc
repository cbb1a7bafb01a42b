#include "display/printers.h"

#include <algorithm>

#include "display/format.h"
#include "host/visible_text.h"

namespace prodos {

std::string ShownName(const DirEntry& entry, uint16_t header_case_bits) {
  // Subdirectory headers keep no case bits (their versions are versions):
  // theirs are the entry's that leads to them.
  const uint16_t bits =
      entry.storage_type() == kSubdirHeader ? header_case_bits : CaseBits(entry);
  std::string name = MixedCaseName(entry.name(), bits);
  name.resize(15, ' ');
  // A name on a crafted image can hold anything.
  return VisibleImageText(name);
}

namespace {

void Label(Console& console, const char* label) { console.WriteText(label); }

void NumberLine(Console& console, const char* label, unsigned value) {
  Label(console, label);
  console.WriteNumber(value);
  console.WriteLineEnd();
}

void TextLine(Console& console, const char* label, const std::string& value) {
  Label(console, label);
  console.WriteText(value);
  console.WriteLineEnd();
}

void DateLine(Console& console, const char* label, uint32_t value) {
  Label(console, label);
  FormatDate(console, value);
  console.WriteLineEnd();
}

void AccessLine(Console& console, uint8_t access) {
  Label(console, "Access flag  : ");
  FormatAccess(console, access);
  // The bit GS/OS hides a file with has no place among the five flags.
  if ((access & kAccessInvisible) != 0) console.WriteText(" invisible");
  console.WriteLineEnd();
}

// The ten lines that both header forms share.
void HeaderLines(Console& console, const DirEntry& entry, uint16_t case_bits = 0) {
  TextLine(console, "Kind         : ", DescribeStorageKind(entry.storage_type()));
  NumberLine(console, "FileName Len : ", entry.name_length());
  TextLine(console, "FileName     : ", ShownName(entry, case_bits));
  DateLine(console, "Creation Date: ", entry.creation());
  NumberLine(console, "Prodos Vers. : ", entry.version());
  NumberLine(console, "Min Prodos   : ", entry.min_version());
  AccessLine(console, entry.access());
  NumberLine(console, "Item length  : ", entry.entry_length());
  NumberLine(console, "Item in block: ", entry.entries_per_block());
  NumberLine(console, "Num of items : ", entry.file_count());
}

void ShortHeader(Console& console, const char* prefix, const DirEntry& entry,
                 std::string_view suffix = {}, uint16_t case_bits = 0) {
  console.WriteText(prefix);
  console.WriteText(ShownName(entry, case_bits));
  console.WriteText(" Access:");
  FormatAccess(console, entry.access());
  console.WriteText(suffix);
  console.WriteLineEnd();
}

// Columns 1 to 61 of both entry lines: marker, name, type, blocks, dates.
void EntryLineStart(Console& console, const DirEntry& entry, bool mark_extended) {
  console.WriteText((entry.access() & kAccessWrite) ? " " : "*");
  console.WriteText(ShownName(entry));
  console.WriteText(" ");
  console.WriteText(FileTypeName(entry.file_type()));
  if (mark_extended) console.WriteText(entry.storage_type() == kExtended ? "+" : " ");
  console.WriteNumber(entry.blocks_used(), 5);
  console.WriteText(" ");
  FormatDate(console, entry.last_mod());
  console.WriteText(" ");
  FormatDate(console, entry.creation());
}

void ForkLine(Console& console, const char* label, const ForkEntry& fork) {
  Label(console, label);
  console.WriteNumber(fork.fork.eof);
  console.WriteText(" bytes, ");
  console.WriteNumber(fork.blocks_used);
  console.WriteText(" blocks");
  console.WriteLineEnd();
}

int LongEntry(Console& console, const DirEntry& entry,
              const ExtendedForks* forks = nullptr) {
  TextLine(console, "Kind         : ", DescribeStorageKind(entry.storage_type()));
  NumberLine(console, "FileName Len : ", entry.name_length());
  TextLine(console, "FileName     : ", ShownName(entry));
  TextLine(console, "File Kind    : ", FileTypeName(entry.file_type()));
  NumberLine(console, "File Pos     : ", entry.key_pointer());
  NumberLine(console, "Blocks Size  : ", entry.blocks_used());
  NumberLine(console, "Size         : ", entry.eof());
  DateLine(console, "Creation Date: ", entry.creation());
  DateLine(console, "Modifify Date: ", entry.last_mod());
  NumberLine(console, "Prodos Vers. : ", entry.version());
  NumberLine(console, "Min Prodos   : ", entry.min_version());
  AccessLine(console, entry.access());
  TextLine(console, "Aux. Bits    : $", FormatHex4(entry.aux_type()));
  NumberLine(console, "Num. Block   : ", entry.header_pointer());
  if (forks != nullptr) {
    ForkLine(console, "Data fork    : ", forks->data);
    ForkLine(console, "Rsrc fork    : ", forks->resource);
  }
  return WaitForKey(console);
}

}  // namespace

int ShowVolumeHeader(Console& console, const DirEntry& entry, bool long_form,
                     std::string_view suffix) {
  if (!long_form) {
    ShortHeader(console, "/", entry, suffix);
    return 0;
  }
  HeaderLines(console, entry);
  NumberLine(console, "VBM position : ", entry.bit_map_pointer());
  NumberLine(console, "Num of Bloks : ", entry.total_blocks());
  return WaitForKey(console);
}

int ShowSubdirHeader(Console& console, const DirEntry& entry, bool long_form,
                     uint16_t case_bits) {
  if (!long_form) {
    ShortHeader(console, "../", entry, {}, case_bits);
    return 0;
  }
  HeaderLines(console, entry, case_bits);
  NumberLine(console, "Parent Pos.  : ", entry.parent_entry_number());
  NumberLine(console, "Prnt Itm Size: ", entry.parent_entry_length());
  return WaitForKey(console);
}

int ShowSubdirEntry(Console& console, const DirEntry& entry, bool long_form,
                    bool mark_extended) {
  if (long_form) return LongEntry(console, entry);
  if (entry.storage_type() == kFreeSlot) return 0;
  EntryLineStart(console, entry, mark_extended);
  FormatAccess(console, entry.access());
  console.WriteLineEnd();
  return 0;
}

int ShowFileEntry(Console& console, const DirEntry& entry, bool long_form,
                  const ExtendedForks* forks, bool mark_extended) {
  if (long_form) return LongEntry(console, entry, forks);
  if (entry.storage_type() == kFreeSlot) return 0;
  EntryLineStart(console, entry, mark_extended);
  console.WriteText(" ");
  console.WriteNumber(forks != nullptr ? forks->data.fork.eof : entry.eof(), 8);
  console.WriteText(" $");
  console.WriteText(FormatHex4(entry.aux_type()));
  console.WriteLineEnd();
  return 0;
}

ListingPager::ListingPager(Console& console, Counting counting)
    : console_(console), counting_(counting), page_(std::max(1, console.Rows() - 5)) {}

bool ListingPager::Slot(int count, bool shown) {
  if (counting_ == Counting::kLines) return !shown || Line();
  return count % page_ != 0 || Pause();
}

bool ListingPager::Line() { return ++lines_ % page_ != 0 || Pause(); }

bool ListingPager::Pause() { return !EndsListing(WaitForKey(console_)); }

int WaitForKey(Console& console) {
  if (!console.PausesForKeys()) return 0;
  int row = console.CursorRow();
  console.MoveCursor(1, row);
  console.ClearLineEnd();
  console.WriteText("Press any key");
  int key = console.WaitKey();
  if (key == 0) key = console.WaitKey();  // the second code of a two-code key
  console.MoveCursor(1, row);
  console.ClearLineEnd();
  return key;
}

}  // namespace prodos
