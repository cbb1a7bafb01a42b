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

// Collects whole blocks and writes them to the host file in large pieces.
class BlockWriter {
 public:
  static constexpr std::size_t kChunkBlocks = 2048;  // 1 MB

  explicit BlockWriter(const HostFile& file)
      : file_(file), buffer_(kChunkBlocks * kBlockSize) {}

  // Room for at least one block, in blocks.
  std::size_t Room() {
    if (used_ == kChunkBlocks) Flush();
    return kChunkBlocks - used_;
  }
  // The place for the next `count` blocks (at most Room()).
  uint8_t* Take(std::size_t count) {
    uint8_t* place = buffer_.data() + used_ * kBlockSize;
    used_ += count;
    return place;
  }
  // A block of zero bytes that is not written: the host file keeps a hole
  // there, which reads as zeros once the file is cut to its length.
  void Skip() {
    Flush();
    offset_ += kBlockSize;
  }
  void Flush() {
    if (used_ == 0) return;
    std::size_t size = used_ * kBlockSize;
    if (file_.WriteAt(offset_, buffer_.data(), size, IoSite::kExportWrite) < size) {
      FatalVolumeError(1);  // the host disk is full
    }
    offset_ += size;
    used_ = 0;
  }

 private:
  const HostFile& file_;
  std::vector<uint8_t> buffer_;
  std::size_t used_ = 0;
  uint64_t offset_ = 0;
};

// Copies the data blocks that `pointers` name, in order; a pointer of 0 is
// a hole of zero bytes. Runs of consecutive blocks are read in one go.
void CopyBlocks(const Volume& volume, const std::vector<uint16_t>& pointers,
                BlockWriter& out) {
  std::size_t i = 0;
  while (i < pointers.size()) {
    std::size_t room = out.Room();
    if (pointers[i] == 0) {
      out.Skip();
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (run < room && i + run < pointers.size() &&
           pointers[i + run] == static_cast<uint32_t>(pointers[i]) + run) {
      ++run;
    }
    ReadBlocks(volume, pointers[i], static_cast<uint32_t>(run), out.Take(run));
    i += run;
  }
}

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

// Writes the host file with `write`; a half-written file must not pass for
// an export, so a stop on the way removes it.
template <typename Write>
void WriteHostFile(const std::string& path, Write&& write) {
  HostFile file = HostFile::Create(path, IoSite::kExportCreate);
  try {
    write(file);
    file.Close(IoSite::kExportClose);
  } catch (const ProgramStop&) {
    file = HostFile();
    unlink(path.c_str());
    throw;
  }
}

void CopyFork(const Volume& volume, const Fork& fork, const std::string& path) {
  WriteHostFile(path, [&](const HostFile& file) {
    BlockWriter out(file);
    CopyBlocks(volume, ForkDataBlocks(volume, fork), out);
    out.Flush();
    file.Truncate(fork.eof, IoSite::kExportTruncate);
  });
}

// A file exported to keep what ProDOS knows of it: the modification date
// as the host file's, and no write permission when its write bit is clear.
void KeepAttributes(const std::string& path, const DirEntry& entry) {
  if (auto seconds = HostTimeOfStamp(entry.last_mod()))
    SetHostModificationTime(path, *seconds);
  if ((entry.access() & kAccessWrite) == 0) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) chmod(path.c_str(), info.st_mode & ~0222);
  }
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteHostFile(path, [&](const HostFile& host) {
    if (host.WriteAt(0, bytes.data(), bytes.size(), IoSite::kExportWrite) < bytes.size())
      FatalVolumeError(1);  // the host disk is full
  });
}

void NoteLeftOutResource(Console& console, const Volume& volume, const DirEntry& entry) {
  const FileForks forks = ForksOf(volume, entry);
  if (forks.resource && forks.resource->eof > 0) {
    console.WriteText("The resource fork is left out: export -p or -a keeps it.");
    console.WriteLineEnd();
  }
}

// The host names an entry goes out under, in `folder`: the data file and,
// in NAPS form, the resource fork's file.
struct HostNames {
  std::string data;
  std::optional<std::string> resource;
};
std::optional<HostNames> NamesFor(const Volume& volume, const DirEntry& entry,
                                  ExportForm form, const std::string& folder) {
  HostNames names;
  switch (form) {
    case ExportForm::kPlain: {
      auto derived = HostNameFor(entry.name(), entry.file_type(), folder);
      if (!derived) return std::nullopt;
      names.data = JoinHostPath(folder, *derived);
      break;
    }
    case ExportForm::kNaps:
      names.data = JoinHostPath(
          folder, NapsName(MixedName(entry), entry.file_type(), entry.aux_type(), false));
      if (ForksOf(volume, entry).resource) {
        names.resource = JoinHostPath(
            folder,
            NapsName(MixedName(entry), entry.file_type(), entry.aux_type(), true));
      }
      break;
    case ExportForm::kAppleSingle:
      names.data = JoinHostPath(folder, EscapeNapsName(MixedName(entry)) + ".as");
      break;
    case ExportForm::kText:
    case ExportForm::kBasicListing: {
      auto derived = HostNameFor(entry.name(), entry.file_type(), folder, "txt");
      if (!derived) return std::nullopt;
      names.data = JoinHostPath(folder, *derived);
      break;
    }
  }
  return names;
}

void ExportIn(Console& console, Volume& volume, const DirEntry& entry, ExportForm form,
              const HostNames& names) {
  const FileForks forks = ForksOf(volume, entry);
  switch (form) {
    case ExportForm::kPlain:
      ExportFile(console, volume, entry, names.data);
      break;
    case ExportForm::kNaps: {
      const std::string data = ExpandHostPath(names.data);
      if (ReadyToWrite(console, volume, data)) {
        CopyFork(volume, forks.data, data);
        KeepAttributes(data, entry);
      }
      if (names.resource && forks.resource) {
        const std::string resource = ExpandHostPath(*names.resource);
        if (ReadyToWrite(console, volume, resource)) {
          CopyFork(volume, *forks.resource, resource);
          KeepAttributes(resource, entry);
        }
      }
      break;
    }
    case ExportForm::kText:
    case ExportForm::kBasicListing: {
      const std::string path = ExpandHostPath(names.data);
      if (!ReadyToWrite(console, volume, path)) break;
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
      WriteBytes(path, text);
      break;
    }
    case ExportForm::kAppleSingle: {
      const std::string path = ExpandHostPath(names.data);
      if (!ReadyToWrite(console, volume, path)) break;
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
      WriteHostFile(path, [&](const HostFile& host) {
        if (host.WriteAt(0, bytes.data(), bytes.size(), IoSite::kExportWrite) <
            bytes.size())
          FatalVolumeError(1);  // the host disk is full
      });
      if (auto seconds = HostTimeOfStamp(entry.last_mod()))
        SetHostModificationTime(path, *seconds);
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
    names = NamesFor(volume, entry, form, host_name);
    if (!names) {
      ReportError(console, kNoFreeHostName);
      return;
    }
  } else {
    names = HostNames{host_name, std::nullopt};
    if (form == ExportForm::kNaps && ForksOf(volume, entry).resource)
      names->resource = host_name + "r";
  }
  ExportIn(console, volume, entry, form, *names);
}

void ExportFile(Console& console, Volume& volume, const DirEntry& entry,
                const std::string& host_name) {
  if (!IsFileKind(entry)) {
    ReportError(console, kNotAFile);
    return;
  }
  const std::string path = ExpandHostPath(host_name);
  if (!ReadyToWrite(console, volume, path)) return;
  CopyFork(volume, ForksOf(volume, entry).data, path);
  NoteLeftOutResource(console, volume, entry);
}

namespace {

// Exports every file of directory `key` into `folder` (as typed; made
// already), and with `recursive` every subdirectory into a folder of its
// own. `prodos_path` names the directory for the lines written, relative to
// where the command started.
void ExportTree(Console& console, Volume& volume, uint16_t key,
                const std::string& prodos_path, const std::string& folder, bool recursive,
                ExportForm form, ChainGuard& directories) {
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
          console.WriteText(VisibleImageText(prodos_path + name) + " -> " + names->data);
        } else {
          console.WriteText("Exporting... " + names->data);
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
    const std::string sub_folder = JoinHostPath(folder, HostFolderNameFor(name));
    EnsureHostFolder(ExpandHostPath(sub_folder));
    ExportTree(console, volume, sub_key, prodos_path + name + "/", sub_folder, true, form,
               directories);
  }
}

}  // namespace

void ExportDirectory(Console& console, Volume& volume, std::string& tail) {
  std::string folder;
  bool recursive = false;
  ExportForm form = ExportForm::kPlain;
  for (;;) {
    if (!TakeHostWord(tail, folder)) {
      ReportError(console, kUnmatchedQuote);
      return;
    }
    if (folder == "-r" && !recursive) {
      recursive = true;
    } else if (folder == "-p" || folder == "-a") {
      form = folder == "-p" ? ExportForm::kNaps : ExportForm::kAppleSingle;
    } else {
      break;
    }
  }
  if (!folder.empty()) EnsureHostFolder(ExpandHostPath(folder));
  ChainGuard directories(volume.total_blocks());
  directories.Enter(volume.current_block);
  ExportTree(console, volume, volume.current_block, "", folder, recursive, form,
             directories);
}

}  // namespace prodos
