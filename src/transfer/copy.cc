#include "transfer/copy.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "display/messages.h"
#include "display/scan_report.h"
#include "host/visible_text.h"
#include "transfer/export.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"
#include "write/file_system.h"

namespace prodos {
namespace {

// Deeper than any real volume goes: a damaged one that loops stops here.
constexpr int kMaxDepth = 64;

// The active entries of a directory, in their order: read whole before
// anything of them is copied. A chain that loops or a block that can't be
// read ends them (kDamaged), with the error's words in `why`.
std::vector<EntryRef> EntriesOf(const Volume& volume, uint16_t directory, WalkEnd& end,
                                std::string* why = nullptr) {
  std::vector<EntryRef> entries;
  try {
    end = ForEachEntry(volume, directory, [&](const EntryRef& ref) {
      entries.push_back(ref);
      return false;
    });
    if (end == WalkEnd::kDamaged && why != nullptr) *why = kDirectoryDamaged;
  } catch (const VolumeError& error) {
    end = WalkEnd::kDamaged;
    if (why != nullptr) *why = "directory damaged: " + DescribeVolumeError(error);
  }
  return entries;
}

// A file entry's forks as the sources of the new file's forks, with the
// new file's fields from the entry.
struct FileCopy {
  NewFile file;
  std::unique_ptr<VolumeForkSource> data;
  std::unique_ptr<VolumeForkSource> resource;
};
FileCopy PrepareCopy(const Volume& from, const DirEntry& entry, const std::string& name,
                     uint16_t case_bits) {
  FileCopy copy;
  const FileForks forks = ReadFileForks(from, entry);
  copy.data = std::make_unique<VolumeForkSource>(from, forks.data);
  if (entry.storage_type() == kExtended) {
    // A resource fork of no storage type a fork has: an empty one.
    copy.resource = std::make_unique<VolumeForkSource>(
        from, forks.resource.value_or(Fork{kSeedling, 0, 0}));
    copy.file.resource = copy.resource.get();
    copy.file.finder_info = forks.finder_info;
  }
  copy.file.name = name;
  copy.file.case_bits = case_bits;
  copy.file.file_type = entry.file_type();
  copy.file.aux_type = entry.aux_type();
  copy.file.access = entry.access();
  copy.file.created = entry.creation();
  copy.file.modified = entry.last_mod();
  return copy;
}

uint32_t BlocksBelow(const Volume& from, const DirEntry& entry, bool recursive,
                     int depth) {
  if (IsFileEntry(entry)) {
    try {
      const FileCopy copy = PrepareCopy(from, entry, entry.name(), 0);
      return FileSystem::BlocksForFile(copy.file, *copy.data);
    } catch (const VolumeError&) {
      // Copied with zeros where it can't be read (copy -k), or passed over:
      // room for what its entry says it holds.
      return entry.storage_type() == kExtended ? entry.blocks_used()
                                               : ShapeOf(entry.eof()).blocks_used;
    }
  }
  if (!IsDirectoryEntry(entry) || !recursive || depth > kMaxDepth) return 0;
  WalkEnd end;
  const std::vector<EntryRef> entries =
      EntriesOf(from, entry.key_pointer(), end);  // as far as it reads
  uint32_t blocks = FileSystem::BlocksForDirectory(static_cast<uint32_t>(entries.size()));
  for (const EntryRef& ref : entries)
    blocks += BlocksBelow(from, ref.entry, true, depth + 1);
  return blocks;
}

bool DestroyableBelow(const Volume& volume, const DirEntry& entry,
                      const std::string& path, std::string& locked, int depth) {
  if ((entry.access() & kAccessDestroy) == 0 || depth > kMaxDepth) {
    locked = path;
    return false;
  }
  if (!IsDirectoryEntry(entry)) return true;
  WalkEnd end;
  for (const EntryRef& ref : EntriesOf(volume, entry.key_pointer(), end)) {
    const std::string below =
        path + "/" + MixedCaseName(ref.entry.name(), CaseBits(ref.entry));
    if (!DestroyableBelow(volume, ref.entry, below, locked, depth + 1)) return false;
  }
  return true;
}

WriteResult FreeBelow(FileSystem& file_system, const EntryRef& ref, int depth) {
  if (IsDirectoryEntry(ref.entry)) {
    if (depth > kMaxDepth) return WriteResult::kDamaged;
    WalkEnd end;
    for (const EntryRef& inside :
         EntriesOf(file_system.volume(), ref.entry.key_pointer(), end)) {
      const WriteResult result = FreeBelow(file_system, inside, depth + 1);
      if (result != WriteResult::kDone) return result;
    }
    if (end == WalkEnd::kDamaged) return WriteResult::kDamaged;
  }
  return file_system.FreeEntry(ref);
}

}  // namespace

uint32_t BlocksToCopy(const Volume& from, const DirEntry& entry, bool recursive) {
  return BlocksBelow(from, entry, recursive, 0);
}

bool AllDestroyable(const Volume& volume, const DirEntry& entry, std::string& locked) {
  return DestroyableBelow(volume, entry, "", locked, 0);
}

WriteResult FreeTree(FileSystem& file_system, const EntryRef& ref) {
  return FreeBelow(file_system, ref, 0);
}

void Copier::Fail(const std::string& shown, const std::string& why) {
  ReportError(console_, shown.empty() ? why : VisibleImageText(shown) + ": " + why);
}

bool Copier::Copy(const EntryRef& source, uint16_t into, const std::string& name,
                  uint16_t case_bits, const std::string& shown) {
  return CopyAt(source, into, name, case_bits, shown, 0);
}

bool Copier::CopyAt(const EntryRef& source, uint16_t into, const std::string& name,
                    uint16_t case_bits, const std::string& shown, int depth) {
  try {
    if (IsFileEntry(source.entry))
      return CopyFile(source.entry, into, name, case_bits, shown);
    if (IsDirectoryEntry(source.entry) && recursive_)
      return CopyDirectory(source.entry, into, name, case_bits, shown, depth);
    Fail(shown,
         IsDirectoryEntry(source.entry) ? "A directory: use copy -r" : "Not a file!");
  } catch (const VolumeError& error) {
    Fail(shown.empty() ? MixedCaseName(source.entry.name(), CaseBits(source.entry))
                       : shown,
         DescribeVolumeError(error));
  }
  return false;
}

bool Copier::CopyFile(const DirEntry& entry, uint16_t into, const std::string& name,
                      uint16_t case_bits, const std::string& shown) {
  try {
    FileCopy copy = PrepareCopy(from_, entry, name, case_bits);
    return PlaceFile(copy.file, *copy.data, into, name, shown);
  } catch (const VolumeError& error) {
    // Nothing of it was written: the new file's blocks went back.
    if (!keep_ || entry.storage_type() == kExtended) {
      ++not_readable_;
      Fail(shown.empty() ? MixedCaseName(entry.name(), CaseBits(entry)) : shown,
           DescribeVolumeError(error));
      return false;
    }
  }
  // copy -k: the bytes that can be read, zeros for the rest, as export -k.
  const SalvagedFork salvaged = ReadForkSalvaging(from_, ForkOf(entry), true);
  NewFile file;
  file.name = name;
  file.case_bits = case_bits;
  file.file_type = entry.file_type();
  file.aux_type = entry.aux_type();
  file.access = entry.access();
  file.created = entry.creation();
  file.modified = entry.last_mod();
  BytesSource bytes(salvaged.bytes);
  FindZeroBlocks(bytes);
  console_.WriteText(UnreadableLine(
      VisibleImageText(shown.empty() ? MixedCaseName(entry.name(), CaseBits(entry)) : shown),
      salvaged.unreadable));
  console_.WriteLineEnd();
  return PlaceFile(file, bytes, into, name, shown);
}

bool Copier::PlaceFile(const NewFile& file, ForkSource& data, uint16_t into,
                       const std::string& name, const std::string& shown) {
  EntryRef there;
  const FindResult found =
      FindEntryIn(to_.volume(), into, name, there, nullptr, HeaderMatch::kNever);
  WriteResult result;
  if (found == FindResult::kFound) {
    if (!IsFileEntry(there.entry)) {
      Fail(shown, WriteError(WriteResult::kExists));
      return false;
    }
    if (!console_.AskYes("File exists. Overwrite? ")) {
      ++declined_;
      return false;
    }
    result = to_.ReplaceFile(there, file, data);
  } else {
    result = to_.CreateFile(into, file, data);
  }
  if (result != WriteResult::kDone) {
    Fail(shown, WriteError(result));
    return false;
  }
  ++files_;
  return true;
}

bool Copier::CopyDirectory(const DirEntry& entry, uint16_t into, const std::string& name,
                           uint16_t case_bits, const std::string& shown, int depth) {
  if (depth > kMaxDepth) {
    Fail(shown, kDirectoryDamaged);
    return false;
  }
  WalkEnd end;
  std::string why;
  const std::vector<EntryRef> entries = EntriesOf(from_, entry.key_pointer(), end, &why);
  // A damaged directory is named in its place; what it holds as far as it
  // reads is copied all the same.
  if (end == WalkEnd::kDamaged)
    Fail(shown.empty() ? MixedCaseName(entry.name(), CaseBits(entry)) : shown, why);
  // A directory of that name there already: the entries join it.
  EntryRef made;
  bool created = false;
  const WriteResult result =
      to_.MakeOrFindDirectory(into, {name, case_bits, entry.creation()}, made, created);
  if (result != WriteResult::kDone) {
    Fail(shown, WriteError(result));
    return false;
  }
  if (created) {
    ++directories_;
    // Its access and last date as they were.
    if (made.entry.access() != entry.access() ||
        made.entry.last_mod() != entry.last_mod()) {
      EntryChange change;
      change.access = entry.access();
      change.modified = entry.last_mod();
      to_.Update(made, change);
    }
  }
  const uint16_t key = made.entry.key_pointer();
  bool whole = end != WalkEnd::kDamaged;
  for (const EntryRef& ref : entries) {
    const std::string below =
        (shown.empty() ? MixedCaseName(entry.name(), CaseBits(entry)) : shown) + "/" +
        MixedCaseName(ref.entry.name(), CaseBits(ref.entry));
    if (!CopyAt(ref, key, ref.entry.name(), CaseBits(ref.entry), below, depth + 1))
      whole = false;
  }
  return whole;
}

}  // namespace prodos
