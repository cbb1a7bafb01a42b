// DOS files to the host and from it, and the conversions a copy between a
// DOS disk and a ProDOS volume makes. A DOS file is the ProDOS file it
// converts to (dos/dos_convert.h) for every form export writes; a file
// coming in is made the DOS file of the ProDOS type its NAPS name or
// extension gives. Names keep what DOS allows: blanks and punctuation go
// to the host as they are, the characters a host name can't hold as "%"
// and two hex digits, as NAPS names have them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/block_device.h"
#include "dos/dos_convert.h"
#include "dos/dos_volume.h"
#include "dos/dos_writer.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/host_system.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "write/file_system.h"

namespace prodos {

// What a refused DOS write says.
const char* DosWriteError(DosWriteResult result);
// "sector T18 S3 of HELLO cannot be read" and the like, for a DosError.
std::string DescribeDosError(const DosError& error);

// The host name of a DOS name: as it stands, the characters a host name
// can't hold as "%xx" ("." and ".." as "%2e" each).
std::string HostNameOfDos(const std::string& dos_name);

// A typed or derived name as a DOS name: trailing blanks cut, at most 30
// characters, a comma or a byte outside printable ASCII as ".", an "A" in
// front of a first character DOS's command parser would take for another
// thing (below "@").
DosName DosNameForced(std::string text);

class DosExporter {
 public:
  DosExporter(Console& console, HostSystem& host, const DosVolume& volume,
              const ExportOptions& options);

  // As Exporter::ExportFile: `typed` empty, a folder, or the name to write.
  void ExportFile(const DosEntry& entry, const std::string& typed);
  // Every file of the disk into the host folder (the current one for "").
  void ExportAll(const std::string& typed);
  void ReportSummary();
  int exported() const { return exported_; }

 private:
  struct Out;
  bool Read(const DosEntry& entry, Out& out);
  bool Write(const DosEntry& entry, const Out& out, const std::string& path,
             const std::string& shown);
  std::string NameFor(const DosEntry& entry, const Out& out) const;

  Console& console_;
  HostSystem& host_;
  const DosVolume& volume_;
  ExportOptions options_;
  int exported_ = 0;
  int not_readable_ = 0;
  int pictures_ = 0;
};

// import into a DOS disk: `image` is the disk's own image, never imported.
class DosImporter {
 public:
  DosImporter(Console& console, HostSystem& host, DosWriter& writer,
              const BlockDevice& image, const ImportOptions& options);
  void ImportTyped(const std::string& typed);

 private:
  void ImportOne(const std::string& folder, const HostEntry& entry);
  bool ReadWhole(const std::string& path, const HostEntry& entry,
                 std::vector<uint8_t>& bytes);
  // A ProDOS file's name, type, aux type and data (and lock) as a DOS
  // file, written under `name` (asked about when the name is taken).
  void Place(const std::string& name, uint8_t type, uint16_t aux,
             const std::vector<uint8_t>& data, bool locked);
  // An AppleSingle file's data fork under its real name.
  void PlaceAppleSingle(const HostEntry& entry, const std::vector<uint8_t>& bytes);

  Console& console_;
  HostSystem& host_;
  DosWriter& writer_;
  const BlockDevice& image_;
  ImportOptions options_;
};

// A DOS file as the new ProDOS file a copy makes of it: its converted name
// (upper case, its lower-case letters in the case bits), type, aux type
// and contents (zero blocks found, for holes), access (locked: no destroy,
// rename or write), both dates `stamp`. What could not be read: with
// `keep`, zeros; without, `complete` false and no data.
struct ProdosCopyOfDos {
  NewFile file;
  std::vector<uint8_t> data;
  bool complete = true;
  bool short_of_length = false;
  std::vector<DosTs> unreadable;
};
ProdosCopyOfDos ProdosFileOfDos(const DosVolume& volume, const DosEntry& entry,
                                uint32_t stamp, bool keep);

// A ProDOS file of `volume` as the new DOS file a copy makes of it under
// `name`; std::nullopt with `why` for what can't be one (a directory, an
// extended file, an I, A or B file over 65,535 bytes). A block that can't
// be read throws VolumeError.
std::optional<DosNewFile> DosFileOfProdos(const Volume& volume, const DirEntry& entry,
                                          const DosName& name, std::string& why);

// A DOS file as a new file of another DOS disk (or the same one under
// another name): its type byte and every sector's bytes as they are, holes
// kept for text files; std::nullopt when a sector can't be read or its T/S
// lists are not whole.
std::optional<DosNewFile> DosCopyOfDos(const DosVolume& volume, const DosEntry& entry,
                                       const DosName& name);

}  // namespace prodos
