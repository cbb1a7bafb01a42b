#include "transfer/export.h"

#include <algorithm>
#include <vector>

#include "display/catalog.h"
#include "display/format.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/words.h"
#include "transfer/host_names.h"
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
  static constexpr std::size_t kChunk = 128 * kBlockSize;

  explicit BlockWriter(const HostFile& file) : file_(file) { buffer_.reserve(kChunk); }

  void Add(const BlockBuffer& block) {
    buffer_.insert(buffer_.end(), block.begin(), block.end());
    if (buffer_.size() >= kChunk) Flush();
  }
  void AddZeros() {
    buffer_.resize(buffer_.size() + kBlockSize, 0);
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    std::size_t written = file_.WriteAt(offset_, buffer_.data(), buffer_.size(),
                                        IoSite::kExportWrite);
    if (written < buffer_.size()) FatalVolumeError(1);  // the host disk is full
    offset_ += written;
    buffer_.clear();
  }

 private:
  const HostFile& file_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0;
};

void CopyDataBlock(const Volume& volume, uint16_t pointer, BlockWriter& out) {
  if (pointer == 0) {  // a hole in a sparse file
    out.AddZeros();
    return;
  }
  BlockBuffer data;
  ReadBlock(volume, pointer, data);
  out.Add(data);
}

bool AnswerIsYes(char answer) {
  if (answer >= 'a' && answer <= 'z') answer = static_cast<char>(answer - 32);
  return answer == 'J' || answer == 'S' || answer == 'Y';
}

}  // namespace

bool IsFileKind(const DirEntry& entry) {
  uint8_t kind = entry.storage_type();
  return kind == kSeedling || kind == kSapling || kind == kTree;
}

void ExportCommand(Console& console, Volume& volume, std::string& tail) {
  std::string name = Bounded(TakeWord(tail, true), kProdosNameMax);
  DirEntry entry;
  FindResult found = FindEntry(volume, name, entry);
  if (found == FindResult::kDamaged) {
    ReportError(console, kDirectoryDamaged);
    return;
  }
  if (found == FindResult::kNotFound) {
    ReportError(console, "File not found");
    return;
  }
  std::string host_name = TakeWord(tail, false);
  if (!IsFileKind(entry)) {
    ReportError(console, kNotAFile);
    return;
  }
  if (host_name.empty()) {
    auto derived = HostNameFor(name, entry.file_type());
    if (!derived) {
      ReportError(console, kNoFreeHostName);
      return;
    }
    host_name = *derived;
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
  if (volume.host_file.SameFileAs(path)) {
    ReportError(console, "Can't overwrite the open disk!");
    return;
  }
  EnsureHostFolder(SplitHostPath(path).folder);
  if (HostFileExists(path)) {
    console.WriteText("File exists. Overwrite? ");
    if (!AnswerIsYes(console.ReadAnswerChar())) return;
  }
  HostFile file = HostFile::Create(path, IoSite::kExportCreate);
  BlockWriter out(file);
  const uint32_t eof = entry.eof();
  const uint32_t data_blocks = (eof + 511) / 512;
  switch (entry.storage_type()) {
    case kSeedling:
      CopyDataBlock(volume, entry.key_pointer(), out);
      break;
    case kSapling: {
      BlockBuffer index;
      ReadBlock(volume, entry.key_pointer(), index);
      // One index block holds 256 pointers, however large EOF claims to be.
      for (uint32_t k = 0; k < std::min<uint32_t>(data_blocks, 256); ++k) {
        CopyDataBlock(volume, IndexPointer(index, k), out);
      }
      break;
    }
    case kTree: {
      BlockBuffer master, index{};
      ReadBlock(volume, entry.key_pointer(), master);
      uint16_t index_block = 0;
      for (uint32_t k = 0; k < data_blocks; ++k) {
        if (k % 256 == 0) {
          index_block = IndexPointer(master, k / 256);
          if (index_block != 0) ReadBlock(volume, index_block, index);
        }
        CopyDataBlock(volume, index_block == 0 ? 0 : IndexPointer(index, k % 256), out);
      }
      break;
    }
  }
  out.Flush();
  file.Truncate(eof, IoSite::kExportTruncate);
  file.Close(IoSite::kExportClose);
}

void ExportDirectory(Console& console, Volume& volume) {
  WalkEnd end = WalkDirectory(volume, [&](const Slot& slot) {
    if (!IsFileKind(slot.entry)) return false;
    std::string name = EntryName(slot.entry, false);
    auto host_name = HostNameFor(name, slot.entry.file_type());
    if (!host_name) {
      ReportError(console, kNoFreeHostName);
      return false;
    }
    console.WriteText("Exporting... ");
    console.WriteText(*host_name);
    console.WriteLineEnd();
    ExportFile(console, volume, slot.entry, *host_name);
    return false;
  });
  if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
}

}  // namespace prodos
