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

}  // namespace prodos
