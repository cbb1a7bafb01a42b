#include "dos/dos_open.h"

#include <tuple>

#include "device/sector_device.h"
#include "formats/disk13.h"

namespace prodos {
namespace {

// How well a volume reads: more catalog sectors (in the wrong order the
// catalog chain runs into sectors of the track that link elsewhere, and
// ends early), then fewer problems, then more files. The chain comes
// first: a damaged file must not make the wrong order, which reads none
// of its sectors, look the sounder one.
std::tuple<int, int, int> Fitness(const DosVolume& volume) {
  return {static_cast<int>(volume.catalog_sectors().size()),
          -static_cast<int>(volume.scan().problems.size()),
          static_cast<int>(volume.files().size())};
}

DosMount MountIn(const std::shared_ptr<BlockDevice>& device, int sectors,
                 bool file_order) {
  return MountDos(std::make_shared<BlockSectorDevice>(device, sectors, file_order));
}

}  // namespace

DosOnBlocks MountDosOnBlocks(std::shared_ptr<BlockDevice> device,
                             const DosOpenHints& hints) {
  DosOnBlocks found;
  if (device->block_count() == kBlocks13) {
    DosMount mount = MountIn(device, kSectors13, false);
    found.volume = std::move(mount.volume);
    found.why = mount.why;
    return found;
  }
  DosMount blocks = MountIn(device, 16, false);
  if (!hints.plain_file) {
    found.volume = std::move(blocks.volume);
    found.why = blocks.why;
    return found;
  }
  // The VTOC (sector 0) is the same in both orders; the catalog decides.
  DosMount file = MountIn(device, 16, true);
  if (!file.volume || (blocks.volume && Fitness(*blocks.volume) > Fitness(*file.volume))) {
    found.volume = std::move(blocks.volume);
    found.why = blocks.why;
    return found;
  }
  if (!blocks.volume || Fitness(*file.volume) > Fitness(*blocks.volume) ||
      !hints.prodos_order_name) {
    found.volume = std::move(file.volume);
    found.file_order = true;
    return found;
  }
  found.volume = std::move(blocks.volume);
  return found;
}

}  // namespace prodos
