// The one handle that writes a volume's blocks: made by the volume's writer
// (write/file_system.h), which hands it to the fork and bitmap code it
// calls. Every write keeps the volume's block copies and directory indexes
// true.
#pragma once

#include <cstdint>
#include <string>

#include "device/block_device.h"
#include "volume/directory_index.h"
#include "volume/structures.h"

namespace prodos {

class Volume;

// The image was written by another program since this one read it (and
// the blocks this program keeps of it no longer match): nothing is written.
struct ImageChangedError {
  std::string path;
};

class BlockWriter {
 public:
  const Volume& volume() const { return volume_; }
  void Write(uint16_t block, const BlockBuffer& buffer);
  void WriteRun(uint16_t first, uint32_t count, const uint8_t* data);
  // The directory's index for changing (built on first use); nullptr as
  // Volume::IndexOf.
  DirectoryIndex* IndexOf(uint16_t directory);
  // Some change the index can't follow: built again when next needed.
  void ForgetIndex(uint16_t directory);
  void ForgetIndexes();
  // A command is over: its successor's first write checks the image again.
  void EndCommand() { checked_ = false; }

 private:
  friend class FileSystem;
  explicit BlockWriter(Volume& volume) : volume_(volume) {}
  // Before a command's first write: ImageChangedError when another program
  // wrote the image since this one read it. A file whose stamp changed but
  // whose blocks this program keeps copies of are all as they were (a
  // touch, a backup program) is taken as it is.
  void CheckImage();
  Volume& volume_;
  bool checked_ = false;
};

}  // namespace prodos
