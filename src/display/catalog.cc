#include "display/catalog.h"

#include "display/printers.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {

void CatalogCommand(Console& console, Volume& volume, const std::string& tail) {
  console.WriteLineEnd();
  ListDirectory(console, volume, !tail.empty());
  console.WriteLineEnd();
}

void ListDirectory(Console& console, Volume& volume, bool long_form) {
  WalkEnd end = WalkDirectory(volume, [&](const Slot& slot) {
    const DirEntry& entry = slot.entry;
    switch (entry.storage_type()) {
      case kVolumeHeader:
        ShowVolumeHeader(console, entry, long_form);
        break;
      case kSubdirHeader:
        ShowSubdirHeader(console, entry, long_form);
        break;
      case kSubdirEntry:
        ShowSubdirEntry(console, entry, long_form);
        break;
      case kFreeSlot:
      case kSeedling:
      case kSapling:
      case kTree:
        ShowFileEntry(console, entry, long_form);
        break;
      default:  // other kinds are counted but not shown
        break;
    }
    if (slot.count % 20 == 0) WaitForKey(console);
    return false;
  });
  if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
}

}  // namespace prodos
