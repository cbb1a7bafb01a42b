#include "display/catalog.h"

#include <algorithm>
#include <optional>

#include "display/printers.h"
#include "host/words.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {

void CatalogCommand(Console& console, Volume& volume, const std::string& tail) {
  std::string rest = tail;
  std::string word = TakeWord(rest, true);
  bool long_form = false;
  if (word == "-L") {
    long_form = true;
    word = TakeWord(rest, true);
  }
  std::optional<uint16_t> listed;
  if (!word.empty() && rest.empty()) {
    PathTarget target = ResolvePath(volume, word);
    if (target.result == PathResult::kFound && target.is_directory)
      listed = target.directory.key;
  }
  // Anything else keeps the old meaning: the long form of the current
  // directory.
  if (!listed && !tail.empty()) long_form = true;
  console.WriteLineEnd();
  ListDirectoryAt(console, volume, listed.value_or(volume.current_block), long_form);
  console.WriteLineEnd();
}

void ListDirectoryAt(Console& console, Volume& volume, uint16_t key, bool long_form) {
  DirEntry* refresh = key == volume.current_block ? &volume.current_header : nullptr;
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
            answer = ShowVolumeHeader(console, entry, long_form);
            break;
          case kSubdirHeader:
            answer = ShowSubdirHeader(console, entry, long_form);
            break;
          case kSubdirEntry:
            answer = ShowSubdirEntry(console, entry, long_form);
            break;
          case kFreeSlot:
          case kSeedling:
          case kSapling:
          case kTree:
            answer = ShowFileEntry(console, entry, long_form);
            break;
          case 0x5: {  // an extended file, with its forks when its key block reads
            BlockBuffer key_block;
            if (TryReadBlock(volume, entry.key_pointer(), key_block)) {
              const ExtendedForks forks{MiniEntryAt(key_block, 0),
                                        MiniEntryAt(key_block, 0x100)};
              answer = ShowFileEntry(console, entry, long_form, &forks);
            } else {
              answer = ShowFileEntry(console, entry, long_form);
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
      refresh);
  if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
}

}  // namespace prodos
