#include "transfer/export.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "display/applesoft.h"
#include "display/format.h"
#include "display/integer_basic.h"
#include "display/messages.h"
#include "display/scan_report.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "transfer/apple_single.h"
#include "transfer/host_names.h"
#include "transfer/host_output.h"
#include "transfer/naps.h"
#include "transfer/text_convert.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

constexpr const char* kNoFreeHostName = "No free host name!";
constexpr uint8_t kIntegerBasicType = 0xFA;
constexpr uint64_t kChunk = 2048 * kBlockSize;
constexpr uint64_t kKernelCopyFrom = 64 << 10;

// The name as GS/OS shows it, lower-case letters and all.
std::string MixedName(const DirEntry& entry) {
  return MixedCaseName(entry.name(), CaseBits(entry));
}

VolumeError::Kind WhyUnreadable(const Volume& volume, uint32_t block) {
  if (block >= volume.total_blocks()) return VolumeError::Kind::kOutside;
  if (block >= volume.image_blocks()) return VolumeError::Kind::kPastEnd;
  return VolumeError::Kind::kUnreadable;
}

// The fork's data blocks, each one checked: a pointer that leads outside
// the volume or the image, into the fork's own index blocks, or to a block
// another pointer of the fork names already, can't be followed. Without
// `keep` the first such pointer throws; with it, it becomes kNoBlock.
std::vector<uint16_t> CheckedPointers(const Volume& volume, const Fork& fork, bool keep,
                                      std::vector<uint32_t>& unreadable) {
  ForkMap map = MapFork(volume, fork);
  const uint32_t limit = std::min<uint32_t>(volume.total_blocks(), volume.image_blocks());
  // One bit a block of the volume: a node a block made a large file's
  // check cost more than its copy.
  std::vector<uint64_t> taken((limit + 63) / 64, 0);
  auto take = [&](uint32_t block) {
    uint64_t& word = taken[block / 64];
    const uint64_t bit = uint64_t{1} << (block % 64);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  };
  for (uint16_t block : map.index) {
    if (block < limit) take(block);
  }
  for (uint16_t& p : map.data) {
    if (p == 0) continue;
    if (p != kNoBlock && p >= 2 && p < limit && take(p)) continue;
    if (!keep) {
      // kNoBlock stands for a pointer of an index block that can't be read,
      // unless the pointer itself said 65535.
      const bool unread_index = p == kNoBlock && !map.unreadable_index.empty();
      const uint16_t block = unread_index ? map.unreadable_index.front() : p;
      throw VolumeError{unread_index || p >= limit ? WhyUnreadable(volume, block)
                                                   : VolumeError::Kind::kUnreadable,
                        block};
    }
    // Named by the volume's block number, as everything else names it:
    // the block the pointer names, or the index block that could not be read.
    if (p != kNoBlock) unreadable.push_back(p);
    p = kNoBlock;
  }
  unreadable.insert(unreadable.end(), map.unreadable_index.begin(),
                    map.unreadable_index.end());
  return std::move(map.data);
}

// Reads `count` blocks from `first` into `data`; with `keep`, a run that
// fails is read block by block and the blocks that fail are zeros (their
// numbers listed).
void ReadRunSalvaging(const Volume& volume, uint16_t first, uint32_t count, uint8_t* data,
                      bool keep, std::vector<uint32_t>& unreadable) {
  try {
    volume.ReadRun(first, count, data);
    return;
  } catch (const VolumeError&) {
    if (!keep) throw;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* block = data + std::size_t{i} * kBlockSize;
    try {
      volume.ReadRun(static_cast<uint16_t>(first + i), 1, block);
    } catch (const VolumeError&) {
      std::fill_n(block, kBlockSize, 0);
      unreadable.push_back(uint32_t{first} + i);
    }
  }
}

// The runs of consecutive blocks among the fork's pointers that lie in its
// EOF: `run(k, first, count)` for data block k on.
template <typename Run>
void ForEachRun(const std::vector<uint16_t>& pointers, uint32_t eof, Run&& run) {
  auto in_fork = [&](std::size_t k) { return uint64_t{k} * kBlockSize < eof; };
  std::size_t i = 0;
  while (i < pointers.size() && in_fork(i)) {
    if (pointers[i] == 0 || pointers[i] == kNoBlock) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    while (i + length < pointers.size() && in_fork(i + length) &&
           pointers[i + length] == uint32_t{pointers[i]} + length)
      ++length;
    run(i, pointers[i], length);
    i += length;
  }
}

}  // namespace

SalvagedFork ReadForkSalvaging(const Volume& volume, const Fork& fork, bool keep) {
  SalvagedFork out;
  const std::vector<uint16_t> pointers =
      CheckedPointers(volume, fork, keep, out.unreadable);
  out.bytes.assign(std::max<std::size_t>(pointers.size() * kBlockSize, fork.eof), 0);
  ForEachRun(pointers, fork.eof, [&](std::size_t k, uint16_t first, std::size_t count) {
    ReadRunSalvaging(volume, first, static_cast<uint32_t>(count),
                     out.bytes.data() + k * kBlockSize, keep, out.unreadable);
  });
  out.bytes.resize(fork.eof);
  std::sort(out.unreadable.begin(), out.unreadable.end());
  return out;
}

std::vector<uint32_t> CopyForkTo(const Volume& volume, const Fork& fork, HostStream& file,
                                 bool keep) {
  if (!file.regular()) {
    // A device or a pipe takes the bytes in order, holes as zeros.
    SalvagedFork all = ReadForkSalvaging(volume, fork, keep);
    file.WriteAt(0, all.bytes.data(), all.bytes.size());
    return all.unreadable;
  }
  std::vector<uint32_t> unreadable;
  const std::vector<uint16_t> pointers = CheckedPointers(volume, fork, keep, unreadable);
  std::vector<uint8_t> buffer;
  uint64_t written = 0;  // where the bytes written end
  ForEachRun(pointers, fork.eof, [&](std::size_t k, uint16_t first, std::size_t count) {
    const uint64_t offset = uint64_t{k} * kBlockSize;
    const uint64_t bytes =
        std::min<uint64_t>(uint64_t{count} * kBlockSize, fork.eof - offset);
    written = offset + bytes;
    // The kernel's copy costs more to set up than a small run's read and
    // write.
    if (bytes >= kKernelCopyFrom && file.native_handle() >= 0 &&
        volume.CopyOut(first, bytes, file.native_handle(), offset) ==
            BlockDevice::Copy::kDone)
      return;
    for (uint64_t done = 0; done < bytes; done += kChunk) {
      const uint64_t chunk = std::min(kChunk, bytes - done);
      const auto blocks = static_cast<uint32_t>((chunk + kBlockSize - 1) / kBlockSize);
      if (buffer.size() < uint64_t{blocks} * kBlockSize)
        buffer.resize(blocks * kBlockSize);
      ReadRunSalvaging(volume, static_cast<uint16_t>(first + done / kBlockSize), blocks,
                       buffer.data(), keep, unreadable);
      file.WriteAt(offset + done, buffer.data(), static_cast<std::size_t>(chunk));
    }
  });
  // Holes at the end (and blocks that could not be read), and an EOF past
  // the blocks the index names, read as zero bytes.
  if (written < fork.eof) file.Truncate(fork.eof);
  std::sort(unreadable.begin(), unreadable.end());
  return unreadable;
}

// Where an entry goes out: the data file and, in NAPS form, the resource
// fork's file, as absolute paths; `shown` is the data file's path in the
// folder as typed, for the lines written. `known_free`: a look found the
// names free.
struct Exporter::Names {
  std::string shown;
  std::string data;
  std::optional<std::string> resource;
  bool known_free = false;
};

Exporter::Exporter(Console& console, HostSystem& host, const Volume& volume,
                   const ExportOptions& options)
    : console_(console), host_(host), volume_(volume), options_(options) {}

std::string UnreadableLine(const std::string& shown, std::vector<uint32_t> blocks) {
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  return shown + ": " + DescribeRuns(RunsOf(blocks)) + " could not be read: " +
         (blocks.size() == 1 ? "zeros in its place." : "zeros in their place.");
}

void Exporter::ReportUnreadable(const DirEntry& entry,
                                const std::vector<uint32_t>& blocks) {
  console_.WriteText(UnreadableLine(VisibleImageText(MixedName(entry)), blocks));
  console_.WriteLineEnd();
}

std::vector<const BlockDevice*> Exporter::OpenImages() const {
  std::vector<const BlockDevice*> images = options_.open_images;
  images.push_back(&volume_.device());
  return images;
}

namespace {

// A folder's path without a "/" at its end (but "/" itself).
std::string FolderKey(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void Exporter::FolderReady(const std::string& folder, bool made) {
  ready_folders_[FolderKey(folder)].made = made;
}

bool Exporter::InReadyFolder(const std::string& path) const {
  const std::size_t slash = path.find_last_of('/');
  return slash != std::string::npos &&
         ready_folders_.count(FolderKey(path.substr(0, slash + 1))) > 0;
}

bool Exporter::WriteFork(const DirEntry& entry, const Fork& fork, const std::string& path,
                         bool known_free) {
  std::unique_ptr<HostOutput> output;
  if (HostOutput::Begin(console_, host_, OpenImages(), path, output, known_free,
                        InReadyFolder(path)) != HostOutput::Start::kReady)
    return false;
  const std::vector<uint32_t> unreadable =
      CopyForkTo(volume_, fork, output->stream(), options_.keep_unreadable);
  output->Commit();
  if (!unreadable.empty()) ReportUnreadable(entry, unreadable);
  return true;
}

template <typename Produce>
bool Exporter::WriteBytes(const DirEntry& entry, const std::string& path, bool known_free,
                          Produce&& produce) {
  std::vector<uint32_t> unreadable;
  // The bytes first, so that a file that can't be read makes no host file.
  const std::vector<uint8_t> bytes = produce(unreadable);
  std::unique_ptr<HostOutput> output;
  if (HostOutput::Begin(console_, host_, OpenImages(), path, output, known_free,
                        InReadyFolder(path)) != HostOutput::Start::kReady)
    return false;
  output->stream().WriteAt(0, bytes.data(), bytes.size());
  output->Commit();
  if (!unreadable.empty()) ReportUnreadable(entry, unreadable);
  return true;
}

namespace {

// The entry's modification date as the host file's.
void KeepModificationTime(HostSystem& host, const std::string& path,
                          const DirEntry& entry) {
  if (auto seconds = HostTimeOfStamp(entry.last_mod())) host.SetModified(path, *seconds);
}

// A file exported to keep what ProDOS knows of it: the modification date,
// and no write permission when its write bit is clear.
void KeepAttributes(HostSystem& host, const std::string& path, const DirEntry& entry) {
  KeepModificationTime(host, path, entry);
  if ((entry.access() & kAccessWrite) == 0) host.SetReadOnly(path);
}

}  // namespace

bool Exporter::NamesFor(const DirEntry& entry, const FileForks& forks, ExportForm form,
                        const Folder& folder, Names& names) {
  const auto ready = ready_folders_.find(FolderKey(folder.path));
  ReadyFolder* made =
      ready != ready_folders_.end() && ready->second.made ? &ready->second : nullptr;
  auto taken = [&](const std::string& name) {
    if (made) return made->names.count(name) > 0;
    return host_.Look(JoinHostPath(folder.path, name)).has_value();
  };
  std::string name;
  switch (form) {
    case ExportForm::kPlain:
    case ExportForm::kText:
    case ExportForm::kBasicListing:
    case ExportForm::kPicture: {
      const char* extension = form == ExportForm::kPlain     ? ""
                              : form == ExportForm::kPicture ? "png"
                                                             : "txt";
      if (options_.long_names) {
        // A name taken is asked about when it is written.
        name = LongHostNameFor(MixedName(entry), entry.file_type(), extension);
        break;
      }
      auto derived = HostNameFor(entry.name(), entry.file_type(), taken, extension);
      if (!derived) return false;
      name = *derived;
      names.known_free = true;
      if (made) made->names.insert(name);
      break;
    }
    case ExportForm::kNaps:
      name = NapsName(MixedName(entry), entry.file_type(), entry.aux_type(), false);
      if (forks.resource) {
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
  return true;
}

namespace {

// A BASIC program as the lines of its listing, control characters as the
// pictures that stand for them (so that each line stays one line).
std::vector<uint8_t> ListingText(const DirEntry& entry, const std::vector<uint8_t>& program) {
  return ListingFileText(entry.file_type() == kIntegerBasicType
                             ? ListIntegerBasic(program)
                             : ListApplesoft(program, entry.aux_type()));
}

}  // namespace

bool Exporter::ExportPlain(const DirEntry& entry, const FileForks& forks,
                           const Names& names) {
  const bool written = WriteFork(entry, forks.data, names.data, names.known_free);
  if (forks.resource && forks.resource->eof > 0) {
    console_.WriteText("The resource fork is left out: export -p or -a keeps it.");
    console_.WriteLineEnd();
  }
  return written;
}

bool Exporter::ExportNaps(const DirEntry& entry, const FileForks& forks,
                          const Names& names) {
  if (!WriteFork(entry, forks.data, names.data, names.known_free)) return false;
  KeepAttributes(host_, names.data, entry);
  if (names.resource && forks.resource &&
      WriteFork(entry, *forks.resource, *names.resource, false)) {
    KeepAttributes(host_, *names.resource, entry);
  }
  return true;
}

bool Exporter::ExportConverted(const DirEntry& entry, const FileForks& forks,
                               ExportForm form, const Names& names) {
  return WriteBytes(entry, names.data, names.known_free,
                    [&](std::vector<uint32_t>& unreadable) {
                      SalvagedFork fork =
                          ReadForkSalvaging(volume_, forks.data, options_.keep_unreadable);
                      unreadable = fork.unreadable;
                      return form == ExportForm::kText ? ProdosTextToHost(fork.bytes)
                                                       : ListingText(entry, fork.bytes);
                    });
}

bool Exporter::ExportAppleSingle(const DirEntry& entry, const FileForks& forks,
                                 const Names& names) {
  const bool keep = options_.keep_unreadable;
  const bool written =
      WriteBytes(entry, names.data, false, [&](std::vector<uint32_t>& unreadable) {
        AppleSingle file;
        file.name = MixedName(entry);
        SalvagedFork data = ReadForkSalvaging(volume_, forks.data, keep);
        file.data = std::move(data.bytes);
        unreadable = data.unreadable;
        if (forks.resource) {
          SalvagedFork resource = ReadForkSalvaging(volume_, *forks.resource, keep);
          file.resource = std::move(resource.bytes);
          unreadable.insert(unreadable.end(), resource.unreadable.begin(),
                            resource.unreadable.end());
        }
        file.access = entry.access();
        file.file_type = entry.file_type();
        file.aux_type = entry.aux_type();
        file.created = entry.creation();
        file.modified = entry.last_mod();
        return WriteAppleSingle(file);
      });
  if (written) KeepModificationTime(host_, names.data, entry);
  return written;
}

bool Exporter::ExportPicture(const DirEntry& entry, const Names& names) {
  const bool written = WriteBytes(entry, names.data, names.known_free,
                                  [&](std::vector<uint32_t>& unreadable) {
                                    unreadable = picture_->unreadable;
                                    return std::move(picture_->png);
                                  });
  for (const std::string& fault : picture_->faults) {
    console_.WriteText(VisibleImageText(MixedName(entry)) + ": " + fault);
    console_.WriteLineEnd();
  }
  if (written) ++pictures_;
  return written;
}

void Exporter::ExportIn(const DirEntry& entry, const FileForks& forks, ExportForm form,
                        const Names& names) {
  bool written = false;
  switch (form) {
    case ExportForm::kPlain:
      written = ExportPlain(entry, forks, names);
      break;
    case ExportForm::kNaps:
      written = ExportNaps(entry, forks, names);
      break;
    case ExportForm::kText:
    case ExportForm::kBasicListing:
      written = ExportConverted(entry, forks, form, names);
      break;
    case ExportForm::kAppleSingle:
      written = ExportAppleSingle(entry, forks, names);
      break;
    case ExportForm::kPicture:
      written = ExportPicture(entry, names);
      break;
  }
  if (written) ++exported_;
}

ExportForm Exporter::Prepare(const DirEntry& entry, const FileForks& forks) {
  picture_.reset();
  if (options_.form != ExportForm::kPicture) return options_.form;
  const Fork& fork = forks.data;
  const auto kind = RecognisePicture(entry.file_type(), entry.aux_type(), fork.eof);
  if (!kind) return ExportForm::kPlain;
  SalvagedFork bytes = ReadForkSalvaging(volume_, fork, options_.keep_unreadable);
  if (!DrawPicture(bytes.bytes, *kind, options_.monochrome, drawn_))
    return ExportForm::kPlain;
  picture_ =
      PictureOut{png_writer_.Encode(drawn_.raster), drawn_.faults, bytes.unreadable};
  return ExportForm::kPicture;
}

void Exporter::ExportFile(const DirEntry& entry, const std::string& typed) {
  Names names;
  const std::string expanded = ExpandHostPath(host_, typed);
  try {
    // The entry's forks, read once for everything below.
    const FileForks forks = ReadFileForks(volume_, entry);
    const ExportForm form = Prepare(entry, forks);
    if (options_.form == ExportForm::kPicture && form != ExportForm::kPicture) {
      ReportError(console_, VisibleImageText(MixedName(entry)) + ": not a picture");
      return;
    }
    // A name that ends with "/" is a folder, made when it is missing.
    if (!typed.empty() && typed.back() == '/') EnsureHostFolder(host_, expanded);
    if (typed.empty() || IsHostFolder(host_, expanded)) {
      if (!NamesFor(entry, forks, form, Folder{typed, expanded}, names)) {
        ReportError(console_, kNoFreeHostName);
        return;
      }
    } else {
      names.shown = typed;
      names.data = expanded;
      if (form == ExportForm::kNaps && forks.resource)
        names.resource = ExpandHostPath(host_, typed + "r");
    }
    const int before = exported_;
    ExportIn(entry, forks, form, names);
    // Where it went, the derived name above all, which is never typed.
    if (exported_ > before) {
      console_.WriteText(VisibleImageText(MixedName(entry)) + " -> " +
                         VisibleHostText(names.shown));
      console_.WriteLineEnd();
    }
  } catch (const VolumeError& error) {
    ++not_readable_;
    ReportError(console_,
                VisibleImageText(MixedName(entry)) + ": " + DescribeVolumeError(error));
  }
}

void Exporter::ExportDirectory(uint16_t directory, const std::string& prodos_path,
                               const Folder& folder, bool recursive, ChainGuard& seen) {
  std::vector<std::pair<std::string, uint16_t>> subdirectories;
  const WalkEnd end = ForEachEntry(volume_, directory, [&](const EntryRef& ref) {
    const DirEntry& entry = ref.entry;
    if (IsDirectoryEntry(entry) && recursive) {
      subdirectories.emplace_back(MixedName(entry), entry.key_pointer());
      return false;
    }
    if (!IsFileEntry(entry)) return false;
    const std::string name = VisibleImageText(prodos_path + MixedName(entry));
    try {
      Names names;
      const FileForks forks = ReadFileForks(volume_, entry);
      const ExportForm form = Prepare(entry, forks);
      if (!NamesFor(entry, forks, form, folder, names)) {
        ReportError(console_, kNoFreeHostName);
        return false;
      }
      if (recursive) {
        console_.WriteText(name + " -> " + names.shown);
      } else {
        console_.WriteText("Exporting... " + names.shown);
      }
      console_.WriteLineEnd();
      ExportIn(entry, forks, form, names);
    } catch (const VolumeError& error) {
      // The rest of the tree goes on.
      ++not_readable_;
      ReportError(console_, name + ": " + DescribeVolumeError(error));
    }
    return false;
  });
  if (end == WalkEnd::kDamaged) ReportError(console_, kDirectoryDamaged);
  for (const auto& [name, key] : subdirectories) {
    if (!seen.Enter(key)) {  // outside the volume, or reached before
      ReportError(console_, kDirectoryDamaged);
      continue;
    }
    const std::string sub_name = HostFolderNameFor(name);
    const Folder sub{JoinHostPath(folder.typed, sub_name),
                     JoinHostPath(folder.path, sub_name)};
    // A link where the folder would be leads out of the tree the export
    // was given: nothing goes through it.
    const auto there = host_.Look(sub.path);
    if (there && there->link) {
      ReportError(console_, VisibleHostText(sub.typed) +
                                " is a symbolic link: nothing is written through it");
      continue;
    }
    EnsureHostFolder(host_, sub.path);
    FolderReady(sub.path, !there);
    try {
      ExportDirectory(key, prodos_path + name + "/", sub, true, seen);
    } catch (const VolumeError& error) {
      ReportError(console_, VisibleImageText(prodos_path + name) + ": " +
                                DescribeVolumeError(error));
    }
  }
}

void Exporter::ExportTree(uint16_t directory, const std::string& typed, bool recursive) {
  const Folder folder{typed, ExpandHostPath(host_, typed)};
  // Made or checked once for all its files.
  const bool made = !host_.Look(folder.path);
  EnsureHostFolder(host_, folder.path);
  FolderReady(folder.path, made);
  ChainGuard seen(volume_.total_blocks());
  seen.Enter(directory);
  ExportDirectory(directory, "", folder, recursive, seen);
}

std::string ExportSummary(int exported, int not_readable, const int* pictures) {
  std::string line =
      std::to_string(exported) + (exported == 1 ? " file" : " files") + " exported";
  if (pictures != nullptr)
    line += ", " + std::to_string(*pictures) +
            (*pictures == 1 ? " picture" : " pictures") + " as PNG";
  if (not_readable > 0) line += ", " + std::to_string(not_readable) + " not readable";
  return line + ".";
}

void Exporter::ReportSummary() {
  console_.WriteText(ExportSummary(exported_, not_readable_,
                                  options_.form == ExportForm::kPicture ? &pictures_ : nullptr));
  console_.WriteLineEnd();
}

}  // namespace prodos
