#include "display/catalog.h"

#include <algorithm>
#include <optional>

#include "display/printers.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "volume/bitmap.h"
#include "volume/volume.h"
#include "volume/walk.h"
#include "write/undelete.h"

namespace prodos {

namespace {

// Whether the listing writes a line for a slot of this kind, that a tree's
// pause counts (the long form pauses after each entry of its own).
bool ShowsALine(uint8_t storage, const ListingOptions& options) {
  if (options.long_form) return false;
  switch (storage) {
    case kVolumeHeader:
    case kSubdirHeader:
      return options.header;
    case kFreeSlot:
      return false;
    case kSubdirEntry:
    case kSeedling:
    case kSapling:
    case kTree:
    case kExtended:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ListDirectoryAt(Console& console, const Volume& volume, uint16_t key,
                     const ListingOptions& options, ListingPager* pager) {
  const bool long_form = options.long_form;
  const bool mark = options.mark_extended;
  ListingPager own(console);
  ListingPager& lines = pager != nullptr ? *pager : own;
  bool ended = false;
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
        if (EndsListing(answer)) return ended = true;
        const bool shown = ShowsALine(entry.storage_type(), options);
        if (!lines.Slot(slot.count, shown)) return ended = true;
        return false;
      },
      nullptr);
  if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
  return !ended;
}

void ListEntries(Console& console, const Volume& volume, const std::vector<DirEntry>& entries,
                 const ListingOptions& options) {
  ListingPager pager(console);
  int count = 0;
  for (const DirEntry& entry : entries) {
    int answer = 0;
    if (entry.storage_type() == kSubdirEntry) {
      answer = ShowSubdirEntry(console, entry, options.long_form, options.mark_extended);
    } else if (entry.storage_type() == kExtended) {
      BlockBuffer key_block;
      const bool read = TryReadBlock(volume, entry.key_pointer(), key_block);
      const ExtendedForks forks = ExtendedForksOf(key_block);
      answer = ShowFileEntry(console, entry, options.long_form, read ? &forks : nullptr,
                             options.mark_extended);
    } else {
      answer = ShowFileEntry(console, entry, options.long_form, nullptr,
                             options.mark_extended);
    }
    if (EndsListing(answer) || !pager.Slot(++count, true)) return;
  }
}

void ListTree(Console& console, const Volume& volume, uint16_t key,
              ListingOptions options,
              const std::function<std::string(uint16_t directory)>& path_of) {
  options.header = false;
  ListingPager pager(console, ListingPager::Counting::kLines);
  EntryCounts all;
  WalkTree(volume, key, [&](uint16_t at, const std::string& below) {
    std::string path;
    try {
      path = path_of(at);
    } catch (const VolumeError&) {
      // Its own header can't be read: the names that led here.
      path = path_of(key) + "/" + below;
    }
    console.WriteText(VisibleImageText(path));
    console.WriteLineEnd();
    bool more = pager.Line();
    try {
      more = more && ListDirectoryAt(console, volume, at, options, &pager);
      const EntryCounts counts = CountEntries(volume, at);
      all.files += counts.files;
      all.directories += counts.directories;
    } catch (const VolumeError& error) {
      ReportError(console, VisibleImageText(path) +
                               ": directory damaged: " + DescribeVolumeError(error));
    }
    console.WriteLineEnd();
    return more && pager.Line();
  });
  ShowBlockTotals(console, volume);
  console.WriteText("FILES: " + std::to_string(all.files) +
                    "  DIRECTORIES: " + std::to_string(all.directories));
  console.WriteLineEnd();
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
  const uint32_t used = bitmap.total_blocks() -
                        std::min<uint32_t>(bitmap.free_blocks(), bitmap.total_blocks());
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
