#include "transfer/archive.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "display/messages.h"
#include "formats/file_archive.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "volume/prodos_names.h"
#include "volume/volume.h"
#include "volume/walk.h"
#include "write/file_system.h"

namespace prodos {
namespace {

// An archive of a volume goes no deeper than an archive is read.
constexpr int kMaxDepth = static_cast<int>(kMaxArchiveDepth);
// A name from an archive as a ProDOS name with its lower-case letters in
// the case bits.
StoredName NameFrom(const std::string& archived) {
  return StoredNameOf(ProdosNameFrom(archived));
}

std::string JoinPath(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i > 0 ? "/" : "") + parts[i];
  return path;
}

// The directories of an archive's partial paths, made as they are met.
class ArchiveTree {
 public:
  ArchiveTree(Console& console, FileSystem& file_system, const Clock& clock,
              uint16_t root)
      : console_(console), file_system_(file_system), clock_(clock), root_(root) {}

  // The directory of the first `count` parts, made where missing (with the
  // attributes of `record` for the last one when it is that directory's own
  // record); std::nullopt, reported, when a part can't be one.
  std::optional<uint16_t> DirectoryOf(const std::vector<std::string>& parts,
                                      std::size_t count, const ArchivedFile* record) {
    uint16_t at = root_;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string key = UpperText(JoinPath(parts, i + 1));
      if (auto known = made_.find(key); known != made_.end()) {
        at = known->second;
        continue;
      }
      auto next = Enter(at, parts[i], i + 1 == count ? record : nullptr, parts, i + 1);
      if (!next) return std::nullopt;
      made_[key] = *next;
      at = *next;
    }
    return at;
  }

 private:
  std::optional<uint16_t> Enter(uint16_t at, const std::string& part,
                                const ArchivedFile* record,
                                const std::vector<std::string>& parts,
                                std::size_t count) {
    const StoredName name = NameFrom(part);
    NewDirectory wanted{name.name, name.case_bits, EncodeDateTime(clock_())};
    if (record != nullptr && record->created != 0) wanted.stamp = record->created;
    EntryRef made;
    bool created = false;
    const WriteResult result =
        file_system_.MakeOrFindDirectory(at, wanted, made, created);
    if (result != WriteResult::kDone) {
      ReportError(console_,
                  VisibleImageText(JoinPath(parts, count)) + ": " + WriteError(result));
      return std::nullopt;
    }
    if (!created) return made.entry.key_pointer();  // there already: its files join it
    if (record != nullptr) {
      EntryChange change;
      change.access = record->access;
      if (record->modified != 0) change.modified = record->modified;
      file_system_.Update(made, change);
    }
    return made.entry.key_pointer();
  }

  Console& console_;
  FileSystem& file_system_;
  const Clock& clock_;
  uint16_t root_;
  std::map<std::string, uint16_t> made_;
};

void ImportRecord(Console& console, FileSystem& file_system, uint16_t directory,
                  const ArchivedFile& record) {
  const StoredName name = NameFrom(record.path.back());
  NewFile file;
  file.name = name.name;
  file.case_bits = name.case_bits;
  // DIR is a directory's type: a file of it comes in as BIN.
  file.file_type = record.file_type == 0x0F ? 0x06 : record.file_type;
  file.aux_type = record.aux_type;
  file.access = record.access;
  // A record without a date comes in without one, as AppleSingle's does:
  // the import's time would pass for the file's own.
  file.created = record.created;
  file.modified = record.modified;
  static const std::vector<uint8_t> kNothing;
  // Blocks of zero bytes stay holes, as they were on the volume they left.
  BytesSource data(record.data ? *record.data : kNothing);
  FindZeroBlocks(data);
  std::optional<BytesSource> resource;
  if (record.resource) {
    resource.emplace(*record.resource);
    FindZeroBlocks(*resource);
    file.resource = &*resource;
    if (record.finder_info) file.finder_info = FinderInfoOf(*record.finder_info);
  }
  const WriteResult result = file_system.CreateFile(directory, file, data);
  if (result != WriteResult::kDone) ReportError(console, WriteError(result));
}

void CollectBelow(Console& console, const Volume& volume, uint16_t directory,
                  const std::vector<std::string>& path, bool recursive, int depth,
                  const std::function<void(ArchivedFile&&)>& take, int& not_readable) {
  ForEachEntry(volume, directory, [&](const EntryRef& ref) {
    const DirEntry& entry = ref.entry;
    std::vector<std::string> below = path;
    below.push_back(MixedCaseName(entry.name(), CaseBits(entry)));
    if (IsDirectoryEntry(entry)) {
      if (!recursive || depth >= kMaxDepth) return false;
      ArchivedFile folder;
      folder.name = JoinPath(below, below.size());
      folder.path = below;
      folder.is_directory = true;
      folder.access = entry.access();
      folder.file_type = 0x0F;
      folder.created = entry.creation();
      folder.modified = entry.last_mod();
      const std::string name = folder.name;
      take(std::move(folder));
      try {
        CollectBelow(console, volume, entry.key_pointer(), below, true, depth + 1, take,
                     not_readable);
      } catch (const VolumeError& error) {
        // What it held as far as it was read is in; the rest goes on.
        ReportError(console, VisibleImageText(name) + ": directory damaged: " +
                                 DescribeVolumeError(error));
      }
      return false;
    }
    if (!IsFileEntry(entry)) return false;
    ArchivedFile file;
    file.name = JoinPath(below, below.size());
    file.path = below;
    file.access = entry.access();
    file.file_type = entry.file_type();
    file.aux_type = entry.aux_type();
    file.created = entry.creation();
    file.modified = entry.last_mod();
    try {
      const FileForks forks = ReadFileForks(volume, entry);
      file.data = ReadForkBytes(volume, forks.data);
      if (entry.storage_type() == kExtended) {
        file.resource = forks.resource ? ReadForkBytes(volume, *forks.resource)
                                       : std::vector<uint8_t>();
        if (forks.finder_info) file.finder_info = FinderDataOf(*forks.finder_info);
      }
    } catch (const VolumeError& error) {
      ++not_readable;
      ReportError(console,
                  VisibleImageText(file.name) + ": " + DescribeVolumeError(error));
      return false;
    }
    take(std::move(file));
    return false;
  });
}

}  // namespace

bool LooksLikeFileArchive(std::span<const uint8_t> head) {
  return DetectArchive(head) != ArchiveKind::kNone;
}

bool ImportArchive(Console& console, FileSystem& file_system, const Clock& clock,
                   uint16_t directory, std::span<const uint8_t> bytes) {
  // A file at a time: only one file's forks are held beside the archive.
  FileArchiveReader reader(bytes);
  if (reader.files() == 0 && reader.problems().empty()) return false;
  if (reader.files() == 0 && reader.is_disk()) return false;
  for (const std::string& problem : reader.problems())
    ReportError(console, VisibleImageText(problem));
  ArchiveTree tree(console, file_system, clock, directory);
  std::vector<std::string> problems;
  while (std::optional<ArchivedFile> next = reader.Next(problems)) {
    for (const std::string& problem : problems)
      ReportError(console, VisibleImageText(problem));
    problems.clear();
    const ArchivedFile& record = *next;
    if (!record.problem.empty() || record.path.empty()) continue;  // reported
    console.WriteText("Importing... " +
                      VisibleImageText(JoinPath(record.path, record.path.size())) +
                      (record.is_directory ? "/" : ""));
    console.WriteLineEnd();
    if (record.is_directory) {
      tree.DirectoryOf(record.path, record.path.size(), &record);
      continue;
    }
    const auto into = tree.DirectoryOf(record.path, record.path.size() - 1, nullptr);
    if (into) ImportRecord(console, file_system, *into, record);
  }
  return true;
}

void ForEachArchiveFile(Console& console, const Volume& volume, uint16_t directory,
                        bool recursive, int& not_readable,
                        const std::function<void(ArchivedFile&&)>& take) {
  CollectBelow(console, volume, directory, {}, recursive, 0, take, not_readable);
}

}  // namespace prodos
