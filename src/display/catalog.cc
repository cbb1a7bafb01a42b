#include "display/catalog.h"

#include <algorithm>
#include <optional>

#include "display/printers.h"
#include "host/words.h"
#include "volume/bitmap.h"
#include "write/undelete.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {

void ListDirectoryAt(Console& console, const Volume& volume, uint16_t key,
                     const ListingOptions& options) {
  const bool long_form = options.long_form;
  const bool mark = options.mark_extended;
  // A screen less five rows: 20 on the 25 rows of the screen this was made
  // for, as many as fit in a smaller or larger window.
  const int page = std::max(1, console.Rows() - 5);
  const WalkEnd end = WalkDirectoryAt(
      volume, key,
      [&](const Slot& slot) {
        const DirEntry& entry = slot.entry;
        int answer = 0;
        switch (entry.storage_type()) {
          case kVolumeHeader:
            if (options.header) answer = ShowVolumeHeader(console, entry, long_form);
            break;
          case kSubdirHeader: {
            if (!options.header) break;
            // In the case of the entry that leads here.
            const auto own = DirectoryEntryOf(volume, key);
            answer = ShowSubdirHeader(console, entry, long_form,
                                      own ? CaseBits(own->entry) : uint16_t{0});
            break;
          }
          case kSubdirEntry:
            answer = ShowSubdirEntry(console, entry, long_form, mark);
            break;
          case kFreeSlot:
          case kSeedling:
          case kSapling:
          case kTree:
            answer = ShowFileEntry(console, entry, long_form, nullptr, mark);
            break;
          case kExtended: {  // with its forks when its key block reads
            BlockBuffer key_block;
            if (TryReadBlock(volume, entry.key_pointer(), key_block)) {
              const ExtendedForks forks = ExtendedForksOf(key_block);
              answer = ShowFileEntry(console, entry, long_form, &forks, mark);
            } else {
              answer = ShowFileEntry(console, entry, long_form, nullptr, mark);
            }
            break;
          }
          default:  // other kinds are counted but not shown
            break;
        }
        if (EndsListing(answer)) return true;
        if (slot.count % page == 0) return EndsListing(WaitForKey(console));
        return false;
      },
      nullptr);
  if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
}

std::vector<uint16_t> DirectoriesBelow(const Volume& volume, uint16_t key) {
  std::vector<uint16_t> keys;
  ChainGuard seen(volume.total_blocks());
  constexpr int kMaxDepth = 64;
  auto visit = [&](auto& self, uint16_t at, int depth) -> void {
    if (depth > kMaxDepth || !seen.Enter(at)) return;
    keys.push_back(at);
    std::vector<uint16_t> below;
    ForEachEntry(volume, at, [&](const EntryRef& ref) {
      if (IsDirectoryEntry(ref.entry)) below.push_back(ref.entry.key_pointer());
      return false;
    });
    for (uint16_t sub : below) self(self, sub, depth + 1);
  };
  visit(visit, key, 0);
  return keys;
}

EntryCounts CountEntries(const Volume& volume, uint16_t key) {
  EntryCounts counts;
  ForEachEntry(volume, key, [&](const EntryRef& ref) {
    if (IsFileEntry(ref.entry)) ++counts.files;
    if (IsDirectoryEntry(ref.entry)) ++counts.directories;
    return false;
  });
  return counts;
}

void ShowBlockTotals(Console& console, const Volume& volume) {
  const VolumeBitmap& bitmap = volume.bitmap();
  const uint32_t used =
      bitmap.total_blocks() - std::min<uint32_t>(bitmap.free_blocks(), bitmap.total_blocks());
  console.WriteText("BLOCKS FREE: " + std::to_string(bitmap.free_blocks()) +
                    "  BLOCKS USED: " + std::to_string(used) +
                    "  TOTAL BLOCKS: " + std::to_string(bitmap.total_blocks()));
  console.WriteLineEnd();
}

void ListDeleted(Console& console, const Volume& volume, uint16_t key) {
  int shown = 0;
  for (const DeletedSlot& slot : DeletedSlotsOf(volume, key)) {
    const Revival revival = PlanRevival(volume, slot);
    if (!revival.why.empty()) continue;
    if (shown++ == 0) {
      console.WriteText("Deleted, and undelete can bring back:");
      console.WriteLineEnd();
    }
    if (revival.entry.storage_type() == kSubdirEntry) {
      ShowSubdirEntry(console, revival.entry, false);
    } else {
      ShowFileEntry(console, revival.entry, false);
    }
  }
  if (shown == 0) {
    console.WriteText("No deleted entry that undelete can bring back.");
    console.WriteLineEnd();
  }
}

}  // namespace prodos
