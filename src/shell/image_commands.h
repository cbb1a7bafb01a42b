// Blank volumes for newvol and prodos-mkvol, in any format the encoders
// write. The commands themselves are ConvertCommand and NewVolumeCommand
// in shell/commands.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/image_encode.h"
#include "host/clock.h"
#include "host/host_system.h"
#include "write/partitioned_media.h"

namespace prodos {

// A blank volume as "IMAGE [BLOCKS] [NAME]" asks for one (newvol and
// prodos-mkvol): the format from IMAGE's name (raw blocks for a name of no
// format), its default size (1600 blocks, 280 for a Disk II format), the
// name BLANK.
struct BlankVolume {
  ImageFileFormat format;
  uint32_t blocks = 1600;
  std::string name;  // upper case
};
// std::nullopt, with the reason in `error`, for words that ask for none.
std::optional<BlankVolume> ParseBlankVolume(const std::vector<std::string>& words,
                                            std::string& error);
// Its blocks, laid out as a new volume made at `when`.
std::vector<uint8_t> BlankVolumeBlocks(const BlankVolume& wanted, const DateTime& when);

// A blank DOS 3.3 disk (newvol --dos, prodos-mkvol --dos): 35 tracks, in
// any format that holds 280 blocks; `volume` 1 to 254.
struct BlankDosDisk {
  ImageFileFormat format;
  int volume = 254;
  std::string boot_from;  // a DOS 3.3 disk whose tracks 0-2 make it boot
};
// From "IMAGE", the value of --volume (empty for the default) and of
// --boot-from; std::nullopt with `error` otherwise.
std::optional<BlankDosDisk> ParseBlankDos(const std::string& image,
                                          const std::string& volume,
                                          const std::string& boot_from, std::string& error);
// Its 280 blocks in ProDOS order, as the encoders take them; std::nullopt
// with `error` when the disk to boot from is no DOS 3.3 disk with a boot
// sector.
std::optional<std::vector<uint8_t>> BlankDosBlocks(HostSystem& host,
                                                   const BlankDosDisk& wanted,
                                                   std::string& error);
// Blank partitioned media as "--partitions LAYOUT IMAGE [BLOCKS [NAME]]"
// asks for (media_commands.cc): LAYOUT apm:N, cffa:4, cffa:8 or
// microdrive:N, each partition a blank volume of BLOCKS (65,535; a CFFA
// slot is 65,536 whatever it holds) named NAME and its number (BLANK1 ...).
struct BlankMedia {
  ImageFileFormat format;
  MediaPlan plan;
};
std::optional<BlankMedia> ParseBlankMedia(const std::string& layout,
                                          const std::vector<std::string>& words,
                                          std::string& error);
// The file that holds it, as pieces to write at their offsets, ascending,
// and its size: a raw image is its blocks that are not zero (the rest left
// a hole), another format encoded whole. With `boot` (1,024 bytes), each
// volume's blocks 0 and 1 are those. std::nullopt, with `error` set, when
// the format can't hold it.
struct MediaFile {
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pieces;
};
std::optional<MediaFile> BlankMediaFile(const BlankMedia& media, const DateTime& when,
                                        const uint8_t* boot, std::string& error);
// "CFFA card, 8 partitions of 65535 blocks (/BLANK1 to /BLANK8), 524288
// blocks".
std::string DescribeBlankMedia(const BlankMedia& media);

}  // namespace prodos
