// The files a copy between a DOS disk and a ProDOS volume (or two DOS
// disks) makes: built whole in memory before anything is written, so that
// a refusal writes nothing.
#include "host/words.h"
#include "transfer/dos_transfer.h"
#include "volume/fork.h"
#include "volume/structures.h"
#include "write/fork_writer.h"

namespace prodos {
namespace {

constexpr uint8_t kUnlockedAccess = 0xE3;
// Read and backup only: a locked file may not be destroyed, renamed or written.
constexpr uint8_t kLockedAccess = 0x21;

}  // namespace

ProdosCopyOfDos ProdosFileOfDos(const DosVolume& volume, const DosEntry& entry,
                                uint32_t stamp, bool keep) {
  ProdosCopyOfDos copy;
  DosAsProdos file = ReadAsProdos(volume, entry, true);
  copy.unreadable = file.unreadable;
  copy.short_of_length = file.contents.short_of_length;
  copy.complete = file.complete();
  copy.file.name = UpperText(file.name);
  copy.file.case_bits = CaseBitsFor(file.name);
  copy.file.file_type = file.contents.file_type;
  copy.file.aux_type = file.contents.aux_type;
  copy.file.access = file.locked ? kLockedAccess : kUnlockedAccess;
  copy.file.created = copy.file.modified = stamp;
  if (copy.complete || keep) copy.data = std::move(file.contents.data);
  return copy;
}

std::optional<DosNewFile> DosFileOfProdos(const Volume& volume, const DirEntry& entry,
                                          const DosName& name, std::string& why) {
  if (IsDirectoryEntry(entry)) {
    why = "a directory: a DOS disk has none";
    return std::nullopt;
  }
  if (entry.storage_type() == kExtended) {
    why = "an extended file: a DOS file has no resource fork";
    return std::nullopt;
  }
  if (!IsFileEntry(entry)) {
    why = "Not a file!";
    return std::nullopt;
  }
  const std::vector<uint8_t> data =
      ReadForkBytes(volume, ReadFileForks(volume, entry).data);
  const bool locked = (entry.access() & kAccessWrite) == 0;
  auto form = DosFormOf(entry.file_type(), entry.aux_type(), data, locked);
  if (!form) {
    why = "too large for a DOS file: an A, I or B file holds at most 65,535 bytes";
    return std::nullopt;
  }
  return DosNewFile{name, std::move(*form)};
}

std::optional<DosNewFile> DosCopyOfDos(const DosVolume& volume, const DosEntry& entry,
                                       const DosName& name) {
  const DosFileData data = volume.ReadData(volume.MapOf(entry), false);
  if (!data.complete()) return std::nullopt;
  DosNewFile file;
  file.name = name;
  file.form.type_byte = entry.type_byte();
  file.form.bytes = data.bytes;
  file.form.holes = entry.type() == kDosText;
  return file;
}

}  // namespace prodos
