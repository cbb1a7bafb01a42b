// Finding a DOS volume on the block device of an image that holds no
// ProDOS volume: 13 sectors a track on a 13-sector disk's device (its 228
// blocks of sectors two by two), 16 on any other. The blocks of a plain
// image are its file's bytes as they stand, so a DOS disk there may be in
// DOS order (a .do or .dsk) or in ProDOS order (a .po): both are tried, and
// the order in which the catalog reads whole wins.
#pragma once

#include <memory>
#include <string>

#include "device/block_device.h"
#include "dos/dos_volume.h"

namespace prodos {

struct DosOpenHints {
  // The device's blocks are the image file's bytes in order (a raw image,
  // or the one inside a gzip file): the file may be in either sector order.
  bool plain_file = false;
  // The name ends in ".po": where both orders read equally well, the file
  // is in ProDOS order; otherwise in DOS order, as most DOS disks are kept.
  bool prodos_order_name = false;
};

struct DosOnBlocks {
  std::unique_ptr<DosVolume> volume;
  // The sectors lie in the file's order (a DOS-order file read as plain
  // blocks): what the open line then calls the image.
  bool file_order = false;
  std::string why;  // no volume: why ("its VTOC (T17 S0) ...")
};
DosOnBlocks MountDosOnBlocks(std::shared_ptr<BlockDevice> device,
                             const DosOpenHints& hints);

}  // namespace prodos
