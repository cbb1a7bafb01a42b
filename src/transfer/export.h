// Copying ProDOS files out of the image into host files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "device/block_device.h"
#include "display/picture.h"
#include "display/png_file.h"
#include "host/console.h"
#include "host/host_system.h"
#include "volume/fork.h"
#include "volume/structures.h"
#include "volume/walk.h"

namespace prodos {

class Volume;
class HostOutput;

// The forms a file goes out in: its data fork under an 8.3 name (the
// description's), NAPS names that keep type, aux type and both forks, or
// one AppleSingle file that keeps everything. Text and BASIC programs may
// also go out converted, as host text, and pictures as PNG files (in a
// directory, the files that are no pictures go out plain).
enum class ExportForm { kPlain, kNaps, kAppleSingle, kText, kBasicListing, kPicture };

struct ExportOptions {
  ExportForm form = ExportForm::kPlain;
  // A file with blocks that can't be read goes out all the same, those
  // blocks as zero bytes (otherwise it is passed over).
  bool keep_unreadable = false;
  // Pictures: hi-res and double hi-res in black and white.
  bool monochrome = false;
  // Plain, text and picture exports keep the whole ProDOS name, never
  // numbered ("names long"); otherwise 8.3, numbered where taken.
  bool long_names = false;
  // Every image the session holds open: none is ever overwritten (the one
  // exported from always counts).
  std::vector<const BlockDevice*> open_images;
};

// One export command: writes files, says what it did, counts.
class Exporter {
 public:
  Exporter(Console& console, HostSystem& host, const Volume& volume,
           const ExportOptions& options);

  // The file of `entry` (the caller made sure it is one). `typed` empty:
  // under its derived name in the current host folder; a folder: under
  // that name inside it; anything else: that name as typed.
  void ExportFile(const DirEntry& entry, const std::string& typed);
  // Every file of directory `directory` into host folder `typed` (made if
  // missing; the current folder when empty); with `recursive` every
  // subdirectory too, as a host folder of its name, all the way down.
  void ExportTree(uint16_t directory, const std::string& typed, bool recursive);
  // "12 files exported, 2 not readable."; with pictures, "12 files
  // exported, 3 pictures as PNG."
  void ReportSummary();

  int exported() const { return exported_; }
  int not_readable() const { return not_readable_; }

 private:
  struct Names;
  // A picture's PNG, made before its name is chosen.
  struct PictureOut {
    std::vector<uint8_t> png;
    std::vector<std::string> faults;
    std::vector<uint32_t> unreadable;
  };
  // For the picture form: decodes the entry's picture into picture_ (none
  // when it holds none); the form the entry goes out in.
  ExportForm Prepare(const DirEntry& entry, const FileForks& forks);
  struct Folder {
    std::string typed;
    std::string path;
  };
  bool NamesFor(const DirEntry& entry, const FileForks& forks, ExportForm form,
                const Folder& folder, Names& names);
  std::vector<const BlockDevice*> OpenImages() const;
  void ExportIn(const DirEntry& entry, const FileForks& forks, ExportForm form,
                const Names& names);
  // One form each; true when the file was written (a passed-over one is
  // reported).
  bool ExportPlain(const DirEntry& entry, const FileForks& forks, const Names& names);
  bool ExportNaps(const DirEntry& entry, const FileForks& forks, const Names& names);
  bool ExportConverted(const DirEntry& entry, const FileForks& forks, ExportForm form,
                       const Names& names);
  bool ExportAppleSingle(const DirEntry& entry, const FileForks& forks,
                         const Names& names);
  bool ExportPicture(const DirEntry& entry, const Names& names);
  void ExportDirectory(uint16_t directory, const std::string& prodos_path,
                       const Folder& folder, bool recursive, ChainGuard& seen);
  // Writes a fork's bytes into a host file; false when the file was passed
  // over (reported).
  bool WriteFork(const DirEntry& entry, const Fork& fork, const std::string& path,
                 bool known_free);
  template <typename Produce>
  bool WriteBytes(const DirEntry& entry, const std::string& path, bool known_free,
                  Produce&& produce);
  void ReportUnreadable(const DirEntry& entry, const std::vector<uint32_t>& blocks);
  // A host folder this export made or checked already: its files are
  // written without looking at every folder of its path again. In one it
  // made (`made`), the only names are those it gave, and a name is known
  // free without a look.
  void FolderReady(const std::string& folder, bool made);
  bool InReadyFolder(const std::string& path) const;
  struct ReadyFolder {
    bool made = false;
    std::unordered_set<std::string> names;  // given in it, when made
  };

  Console& console_;
  HostSystem& host_;
  const Volume& volume_;
  ExportOptions options_;
  int exported_ = 0;
  int not_readable_ = 0;
  int pictures_ = 0;
  std::optional<PictureOut> picture_;
  std::unordered_map<std::string, ReadyFolder> ready_folders_;
  // Kept from one picture to the next, with their buffers.
  DrawnPicture drawn_;
  PngWriter png_writer_;
};

// A fork's bytes, salvaging what can be read: with `keep`, the blocks
// that can't be read (past the end of the image, unreadable, or pointed at
// twice or at the fork's own index blocks) read as zeros and are listed
// by the volume's block numbers (an index block that can't be read for the
// pointers it held); without it, the first of them throws VolumeError.
struct SalvagedFork {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> unreadable;
};
SalvagedFork ReadForkSalvaging(const Volume& volume, const Fork& fork, bool keep);
// "12 files exported, 3 pictures as PNG, 2 not readable." (the pictures
// when `pictures` is given).
std::string ExportSummary(int exported, int not_readable, const int* pictures);
// "HELLO: blocks 390-595 could not be read: zeros in their place."
std::string UnreadableLine(const std::string& shown, std::vector<uint32_t> blocks);

// Writes the fork's EOF bytes at the start of an empty host file: runs of
// consecutive blocks copied inside the kernel where the image allows,
// through a buffer otherwise; holes in the fork stay holes in an ordinary
// file. Returns the blocks that could not be read (zeros), as above.
std::vector<uint32_t> CopyForkTo(const Volume& volume, const Fork& fork, HostStream& file,
                                 bool keep);

}  // namespace prodos
