#include "transfer/export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "display/applesoft.h"
#include "display/catalog.h"
#include "display/format.h"
#include "host/bounded.h"
#include "host/clock.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "transfer/apple_single.h"
#include "transfer/host_names.h"
#include "transfer/naps.h"
#include "transfer/text_convert.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

constexpr const char* kNotAFile = "Not a file!";
constexpr const char* kNoFreeHostName = "No free host name!";

}  // namespace

bool IsFileKind(const DirEntry& entry) {
  const uint8_t kind = entry.storage_type();
  return IsForkStorage(kind) || kind == 0x5;
}

namespace {

// The forks of a file entry; the resource fork only for an extended file.
struct FileForks {
  Fork data;
  std::optional<Fork> resource;
};
FileForks ForksOf(const Volume& volume, const DirEntry& entry) {
  if (entry.storage_type() != 0x5) return {ForkOf(entry), std::nullopt};
  const ExtendedForks forks = ReadExtendedForks(volume, entry.key_pointer());
  std::optional<Fork> resource;
  if (IsForkStorage(forks.resource.fork.storage)) resource = forks.resource.fork;
  return {forks.data.fork, resource};
}

// The name as GS/OS shows it, lower-case letters and all.
std::string MixedName(const DirEntry& entry) {
  return MixedCaseName(entry.name(), CaseBits(entry));
}

// Whether to go on writing `path`: never over the open image, folders
// made, and an existing file only when the user says so.
bool ReadyToWrite(Console& console, const Volume& volume, const std::string& path) {
  // Making folders makes no file, so one look tells both whether the name
  // is the open image and whether to ask before overwriting.
  const bool exists = HostFileExists(path);
  if (exists && volume.IsImage(path)) {
    ReportError(console, "Can't overwrite the open disk!");
    return false;
  }
  EnsureHostFolder(SplitHostPath(path).folder);
  if (exists) {
    console.WriteText("File exists. Overwrite? ");
    if (!AnswerIsYes(console.ReadAnswerChar())) return false;
  }
  return true;
}

// The host file an export writes, at the absolute `path`. Where the folder
// is known to be there (`folder_made`), a name nobody holds is made at
// once, in one call; otherwise, or when the name is taken, the careful
// way: std::nullopt when the path is the open image or the user will not
// have an existing file overwritten.
std::optional<HostFile> OpenExport(Console& console, const Volume& volume,
                                   const std::string& path, bool folder_made) {
  if (folder_made) {
    if (auto file = HostFile::CreateNew(path, IoSite::kExportCreate)) return file;
  }
  if (!ReadyToWrite(console, volume, path)) return std::nullopt;
  return HostFile::Create(path, IoSite::kExportCreate);
}

// Writes the host file with `write`, when it may be written at all (see
// OpenExport); a half-written file must not pass for an export, so a stop
// on the way removes it. False when nothing was written.
template <typename Write>
bool WriteHostFile(Console& console, const Volume& volume, const std::string& path,
                   bool folder_made, Write&& write) {
  std::optional<HostFile> file = OpenExport(console, volume, path, folder_made);
  if (!file) return false;
  try {
    write(*file);
    file->Close(IoSite::kExportClose);
  } catch (const ProgramStop&) {
    *file = HostFile();
    unlink(path.c_str());
    throw;
  }
  return true;
}

// All `size` bytes at `offset` of the host file; a short write is a full
// host disk.
void WriteAllAt(const HostFile& file, uint64_t offset, const uint8_t* bytes,
                std::size_t size) {
  if (file.WriteAt(offset, bytes, size, IoSite::kExportWrite) < size) FatalVolumeError(1);
}

// `bytes` bytes of the blocks from `first` on, at `offset` of the host
// file, through `buffer` in pieces of at most 1 MB.
void CopyByHand(const Volume& volume, uint16_t first, uint64_t bytes,
                const HostFile& file, uint64_t offset, std::vector<uint8_t>& buffer) {
  constexpr uint64_t kChunk = 2048 * kBlockSize;
  for (uint64_t done = 0; done < bytes; done += kChunk) {
    const uint64_t chunk = std::min(kChunk, bytes - done);
    const auto blocks = static_cast<uint32_t>((chunk + kBlockSize - 1) / kBlockSize);
    if (buffer.size() < uint64_t{blocks} * kBlockSize) buffer.resize(blocks * kBlockSize);
    ReadBlocks(volume, static_cast<uint16_t>(first + done / kBlockSize), blocks,
               buffer.data());
    WriteAllAt(file, offset + done, buffer.data(), chunk);
  }
}

}  // namespace

void CopyForkTo(const Volume& volume, const Fork& fork, const HostFile& file) {
  const std::vector<uint16_t> pointers = ForkDataBlocks(volume, fork);
  auto starts_in_fork = [&](std::size_t k) {
    return uint64_t{k} * kBlockSize < fork.eof;
  };
  std::vector<uint8_t> buffer;
  uint64_t written = 0;  // where the bytes written end
  std::size_t i = 0;
  while (i < pointers.size() && starts_in_fork(i)) {
    if (pointers[i] == 0) {  // a hole: the host file keeps one too
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pointers.size() && starts_in_fork(i + run) &&
           pointers[i + run] == uint32_t{pointers[i]} + run) {
      ++run;
    }
    const uint64_t offset = uint64_t{i} * kBlockSize;
    const uint64_t bytes =
        std::min<uint64_t>(uint64_t{run} * kBlockSize, fork.eof - offset);
    if (CopyOutOfBlocks(volume, pointers[i], bytes, file.fd(), offset) !=
        BlockDevice::Copy::kDone) {
      CopyByHand(volume, pointers[i], bytes, file, offset, buffer);
    }
    written = offset + bytes;
    i += run;
  }
  // Holes at the end, and an EOF past the blocks the index names, read as
  // zero bytes.
  if (written < fork.eof) file.Truncate(fork.eof, IoSite::kExportTruncate);
}

namespace {

// False when nothing was written (see WriteHostFile).
bool CopyFork(Console& console, const Volume& volume, const Fork& fork,
              const std::string& path, bool folder_made) {
  return WriteHostFile(console, volume, path, folder_made,
                       [&](const HostFile& file) { CopyForkTo(volume, fork, file); });
}

// The entry's modification date as the host file's.
void KeepModificationTime(const std::string& path, const DirEntry& entry) {
  if (auto seconds = HostTimeOfStamp(entry.last_mod()))
    SetHostModificationTime(path, *seconds);
}

// A file exported to keep what ProDOS knows of it: the modification date,
// and no write permission when its write bit is clear.
void KeepAttributes(const std::string& path, const DirEntry& entry) {
  KeepModificationTime(path, entry);
  if ((entry.access() & kAccessWrite) == 0) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) chmod(path.c_str(), info.st_mode & ~0222);
  }
}

void NoteLeftOutResource(Console& console, const FileForks& forks) {
  if (forks.resource && forks.resource->eof > 0) {
    console.WriteText("The resource fork is left out: export -p or -a keeps it.");
    console.WriteLineEnd();
  }
}

// Where an entry goes out: the data file and, in NAPS form, the resource
// fork's file, as absolute paths; `shown` is the data file's path in the
// folder as typed, for the lines written. `folder_made`: the folder is
// known to be there.
struct HostNames {
  std::string shown;
  std::string data;
  std::optional<std::string> resource;
  bool folder_made = false;
};

// The host folder an export command writes into, as typed and as an
// absolute path (worked out once for all its files).
struct ExportFolder {
  std::string typed;
  std::string path;
};
ExportFolder FolderAt(const std::string& typed) { return {typed, ExpandHostPath(typed)}; }

std::optional<HostNames> NamesFor(const Volume& volume, const DirEntry& entry,
                                  ExportForm form, const ExportFolder& folder) {
  auto taken = [&](const std::string& name) {
    return HostFileExists(JoinHostPath(folder.path, name));
  };
  std::string name;
  HostNames names;
  switch (form) {
    case ExportForm::kPlain:
    case ExportForm::kText:
    case ExportForm::kBasicListing: {
      auto derived = HostNameFor(entry.name(), entry.file_type(), taken,
                                 form == ExportForm::kPlain ? "" : "txt");
      if (!derived) return std::nullopt;
      name = *derived;
      break;
    }
    case ExportForm::kNaps:
      name = NapsName(MixedName(entry), entry.file_type(), entry.aux_type(), false);
      if (ForksOf(volume, entry).resource) {
        names.resource = JoinHostPath(
            folder.path,
            NapsName(MixedName(entry), entry.file_type(), entry.aux_type(), true));
      }
      break;
    case ExportForm::kAppleSingle:
      name = EscapeNapsName(MixedName(entry)) + ".as";
      break;
  }
  names.shown = JoinHostPath(folder.typed, name);
  names.data = JoinHostPath(folder.path, name);
  names.folder_made = !NamesDrive(folder.path);
  return names;
}

void ExportIn(Console& console, Volume& volume, const DirEntry& entry, ExportForm form,
              const HostNames& names) {
  const FileForks forks = ForksOf(volume, entry);
  const bool made = names.folder_made;
  switch (form) {
    case ExportForm::kPlain:
      CopyFork(console, volume, forks.data, names.data, made);
      NoteLeftOutResource(console, forks);
      break;
    case ExportForm::kNaps: {
      if (CopyFork(console, volume, forks.data, names.data, made))
        KeepAttributes(names.data, entry);
      if (names.resource && forks.resource &&
          CopyFork(console, volume, *forks.resource, *names.resource, made)) {
        KeepAttributes(*names.resource, entry);
      }
      break;
    }
    case ExportForm::kText:
    case ExportForm::kBasicListing: {
      WriteHostFile(console, volume, names.data, made, [&](const HostFile& host) {
        const std::vector<uint8_t> bytes = ReadForkBytes(volume, forks.data);
        std::vector<uint8_t> text;
        if (form == ExportForm::kText) {
          text = ProdosTextToHost(bytes);
        } else {
          for (const auto& line : ListApplesoft(bytes, entry.aux_type()).lines) {
            text.insert(text.end(), line.begin(), line.end());
            text.push_back('\n');
          }
        }
        WriteAllAt(host, 0, text.data(), text.size());
      });
      break;
    }
    case ExportForm::kAppleSingle: {
      const bool written =
          WriteHostFile(console, volume, names.data, made, [&](const HostFile& host) {
            AppleSingle file;
            file.name = MixedName(entry);
            file.data = ReadForkBytes(volume, forks.data);
            if (forks.resource) file.resource = ReadForkBytes(volume, *forks.resource);
            file.access = entry.access();
            file.file_type = entry.file_type();
            file.aux_type = entry.aux_type();
            file.created = entry.creation();
            file.modified = entry.last_mod();
            const std::vector<uint8_t> bytes = WriteAppleSingle(file);
            WriteAllAt(host, 0, bytes.data(), bytes.size());
          });
      if (written) KeepModificationTime(names.data, entry);
      break;
    }
  }
}

// "-p", "-a", "-t" and "-b" before the ProDOS path.
ExportForm TakeForm(std::string& word, std::string& tail) {
  ExportForm form = ExportForm::kPlain;
  for (;; word = TakeWord(tail, true)) {
    if (word == "-P") {
      form = ExportForm::kNaps;
    } else if (word == "-A") {
      form = ExportForm::kAppleSingle;
    } else if (word == "-T") {
      form = ExportForm::kText;
    } else if (word == "-B") {
      form = ExportForm::kBasicListing;
    } else {
      return form;
    }
  }
}

}  // namespace

void ExportCommand(Console& console, Volume& volume, std::string& tail) {
  std::string word = TakeWord(tail, true);
  const ExportForm form = TakeForm(word, tail);
  const PathTarget target = ResolvePath(volume, word);
  if (target.result != PathResult::kFound) {
    ReportError(console, PathError(target, true));
    return;
  }
  std::string host_name;
  if (!TakeHostWord(tail, host_name)) {
    ReportError(console, kUnmatchedQuote);
    return;
  }
  const DirEntry& entry = target.entry.entry;
  if (!target.named || !IsFileKind(entry)) {
    ReportError(console, kNotAFile);
    return;
  }
  if (form == ExportForm::kBasicListing && entry.file_type() != 0xFC) {
    ReportError(console, "Not a BASIC program!");
    return;
  }
  // No name, or a host folder: the name derived for the form, in that
  // folder; otherwise the name as typed.
  std::optional<HostNames> names;
  if (host_name.empty() || IsHostFolder(host_name)) {
    names = NamesFor(volume, entry, form, FolderAt(host_name));
    if (!names) {
      ReportError(console, kNoFreeHostName);
      return;
    }
  } else {
    names = HostNames{host_name, ExpandHostPath(host_name), std::nullopt, false};
    if (form == ExportForm::kNaps && ForksOf(volume, entry).resource)
      names->resource = ExpandHostPath(host_name + "r");
  }
  ExportIn(console, volume, entry, form, *names);
}

namespace {

// Exports every file of directory `key` into `folder` (made already), and
// with `recursive` every subdirectory into a folder of its own.
// `prodos_path` names the directory for the lines written, relative to
// where the command started.
void ExportTree(Console& console, Volume& volume, uint16_t key,
                const std::string& prodos_path, const ExportFolder& folder,
                bool recursive, ExportForm form, ChainGuard& directories) {
  std::vector<std::pair<std::string, uint16_t>> subdirectories;
  DirEntry* refresh = key == volume.current_block ? &volume.current_header : nullptr;
  bool first = true;
  const WalkEnd end = WalkDirectoryAt(
      volume, key,
      [&](const Slot& slot) {
        if (first) {
          first = false;
          return false;
        }
        if (slot.entry.storage_type() == kSubdirEntry && recursive) {
          subdirectories.emplace_back(slot.entry.name(), slot.entry.key_pointer());
          return false;
        }
        if (!IsFileKind(slot.entry)) return false;
        const std::string name = EntryName(slot.entry, false);
        auto names = NamesFor(volume, slot.entry, form, folder);
        if (!names) {
          ReportError(console, kNoFreeHostName);
          return false;
        }
        if (recursive) {
          console.WriteText(VisibleImageText(prodos_path + name) + " -> " + names->shown);
        } else {
          console.WriteText("Exporting... " + names->shown);
        }
        console.WriteLineEnd();
        ExportIn(console, volume, slot.entry, form, *names);
        return false;
      },
      refresh);
  if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
  for (const auto& [name, sub_key] : subdirectories) {
    if (!directories.Enter(sub_key)) {  // outside the volume, or reached before
      ReportError(console, kDirectoryDamaged);
      continue;
    }
    const std::string sub_name = HostFolderNameFor(name);
    const ExportFolder sub{JoinHostPath(folder.typed, sub_name),
                           JoinHostPath(folder.path, sub_name)};
    EnsureHostFolder(sub.path);
    ExportTree(console, volume, sub_key, prodos_path + name + "/", sub, true, form,
               directories);
  }
}

}  // namespace

void ExportDirectory(Console& console, Volume& volume, std::string& tail) {
  std::string typed;
  bool recursive = false;
  ExportForm form = ExportForm::kPlain;
  for (;;) {
    if (!TakeHostWord(tail, typed)) {
      ReportError(console, kUnmatchedQuote);
      return;
    }
    if (typed == "-r" && !recursive) {
      recursive = true;
    } else if (typed == "-p" || typed == "-a") {
      form = typed == "-p" ? ExportForm::kNaps : ExportForm::kAppleSingle;
    } else {
      break;
    }
  }
  const ExportFolder folder = FolderAt(typed);
  if (!typed.empty()) EnsureHostFolder(folder.path);
  ChainGuard directories(volume.total_blocks());
  directories.Enter(volume.current_block);
  ExportTree(console, volume, volume.current_block, "", folder, recursive, form,
             directories);
}

}  // namespace prodos
