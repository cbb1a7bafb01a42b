#include "transfer/export.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "display/catalog.h"
#include "display/format.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "transfer/host_names.h"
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
  uint8_t kind = entry.storage_type();
  return kind == kSeedling || kind == kSapling || kind == kTree;
}

void ExportCommand(Console& console, Volume& volume, std::string& tail) {
  const PathTarget target = ResolvePath(volume, TakeWord(tail, true));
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
  // No name, or a host folder: the derived name, in that folder.
  const bool into_folder = !host_name.empty() && IsHostFolder(host_name);
  if (host_name.empty() || into_folder) {
    auto derived = HostNameFor(entry.name(), entry.file_type(), host_name);
    if (!derived) {
      ReportError(console, kNoFreeHostName);
      return;
    }
    host_name = JoinHostPath(host_name, *derived);
  }
  ExportFile(console, volume, entry, host_name);
}

void ExportFile(Console& console, Volume& volume, const DirEntry& entry,
                const std::string& host_name) {
  if (!IsFileKind(entry)) {
    ReportError(console, kNotAFile);
    return;
  }
  const std::string path = ExpandHostPath(host_name);
  // Making folders makes no file, so one look tells both whether the name
  // is the open image and whether to ask before overwriting.
  const bool exists = HostFileExists(path);
  if (exists && volume.IsImage(path)) {
    ReportError(console, "Can't overwrite the open disk!");
    return;
  }
  EnsureHostFolder(SplitHostPath(path).folder);
  if (exists) {
    console.WriteText("File exists. Overwrite? ");
    if (!AnswerIsYes(console.ReadAnswerChar())) return;
  }
  HostFile file = HostFile::Create(path, IoSite::kExportCreate);
  try {
    BlockWriter out(file);
    CopyBlocks(volume, ForkDataBlocks(volume, ForkOf(entry)), out);
    out.Flush();
    file.Truncate(entry.eof(), IoSite::kExportTruncate);
    file.Close(IoSite::kExportClose);
  } catch (const ProgramStop&) {
    // A half-written file must not pass for an export.
    file = HostFile();
    unlink(path.c_str());
    throw;
  }
}

namespace {

// Exports every file of directory `key` into `folder` (as typed; made
// already), and with `recursive` every subdirectory into a folder of its
// own. `prodos_path` names the directory for the lines written, relative to
// where the command started.
void ExportTree(Console& console, Volume& volume, uint16_t key,
                const std::string& prodos_path, const std::string& folder, bool recursive,
                ChainGuard& directories) {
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
        auto host_name = HostNameFor(name, slot.entry.file_type(), folder);
        if (!host_name) {
          ReportError(console, kNoFreeHostName);
          return false;
        }
        const std::string host_path = JoinHostPath(folder, *host_name);
        if (recursive) {
          console.WriteText(VisibleImageText(prodos_path + name) + " -> " + host_path);
        } else {
          console.WriteText("Exporting... " + host_path);
        }
        console.WriteLineEnd();
        ExportFile(console, volume, slot.entry, host_path);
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
    ExportTree(console, volume, sub_key, prodos_path + name + "/", sub_folder, true,
               directories);
  }
}

}  // namespace

void ExportDirectory(Console& console, Volume& volume, std::string& tail) {
  std::string folder;
  bool recursive = false;
  for (;;) {
    if (!TakeHostWord(tail, folder)) {
      ReportError(console, kUnmatchedQuote);
      return;
    }
    if (folder != "-r" || recursive) break;
    recursive = true;
  }
  if (!folder.empty()) EnsureHostFolder(ExpandHostPath(folder));
  ChainGuard directories(volume.total_blocks());
  directories.Enter(volume.current_block);
  ExportTree(console, volume, volume.current_block, "", folder, recursive, directories);
}

}  // namespace prodos
