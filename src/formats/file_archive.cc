#include "formats/file_archive.h"

#include <algorithm>

#include "formats/binary2.h"
#include "formats/nufx.h"

namespace prodos {
namespace {

std::string TooDeep(const std::string& name) {
  return "Path deeper than " + std::to_string(kMaxArchiveDepth) +
         " directories in archive: " + name;
}

// A directory's record whose path (all directories) is deeper than a
// file's may be gives no path either.
void RefuseDeepDirectory(ArchivedFile& f) {
  if (f.path.size() <= kMaxArchiveDepth) return;
  f.path.clear();
  f.problem = TooDeep(f.name);
}

ArchivedFile FromRecord(NuRecord& r, size_t index) {
  ArchivedFile f;
  f.name = r.name;
  const std::string shown =
      r.name.empty() ? "(record " + std::to_string(index + 1) + ")" : r.name;
  f.access = static_cast<uint8_t>(r.access);
  f.file_type = static_cast<uint8_t>(r.file_type);
  f.aux_type = static_cast<uint16_t>(r.extra_type);
  f.created = r.created.ToProdos();
  f.modified = r.modified.ToProdos();
  if (r.option_list.size() >= 32) {
    f.finder_info.emplace();
    std::copy_n(r.option_list.begin(), 32, f.finder_info->begin());
  }
  if (r.damaged) {
    f.problem = "Bad ShrinkIt record: " + shown;
    return f;
  }
  f.path = SplitArchivePath(r.name, r.separator, &f.problem);
  if (!f.problem.empty()) return f;
  const bool has_data =
      std::any_of(r.threads.begin(), r.threads.end(),
                  [](const NuThread& t) { return t.thread_class == kNuClassData; });
  if (!has_data && (r.file_type == 0x0F || r.storage_type == 0x0D)) {
    f.is_directory = true;
    RefuseDeepDirectory(f);
    return f;
  }
  for (const auto* fork : {&r.data_fork, &r.resource_fork}) {
    if (*fork && !(*fork)->ok()) {
      const char* what = fork == &r.data_fork ? "data fork" : "resource fork";
      f.problem = (*fork)->unsupported ? shown + ": " + what + " " + (*fork)->error
                                       : "Bad ShrinkIt record: " + shown;
      return f;
    }
  }
  f.data = r.data_fork ? std::move(r.data_fork->data) : std::vector<uint8_t>();
  if (r.resource_fork) f.resource = std::move(r.resource_fork->data);
  return f;
}

std::string DiskProblem(const NuRecord& r, size_t index) {
  return (r.name.empty() ? "(record " + std::to_string(index + 1) + ")" : r.name) +
         ": a disk image, not a file";
}

ArchiveContents ReadNuFxFiles(std::span<const uint8_t> bytes) {
  ArchiveContents contents;
  NuArchive archive = ReadNuFx(bytes);
  contents.problems = archive.problems;
  for (size_t i = 0; i < archive.records.size(); ++i) {
    NuRecord& r = archive.records[i];
    if (r.is_disk) {
      contents.is_disk = true;
      contents.problems.push_back(DiskProblem(r, i));
      continue;
    }
    contents.files.push_back(FromRecord(r, i));
    const std::string& problem = contents.files.back().problem;
    if (!problem.empty() && std::find(contents.problems.begin(), contents.problems.end(),
                                      problem) == contents.problems.end()) {
      contents.problems.push_back(problem);
    }
  }
  return contents;
}

ArchiveContents ReadBinary2Files(std::span<const uint8_t> bytes) {
  ArchiveContents contents;
  Binary2Archive archive = ReadBinary2(bytes);
  contents.problems = archive.problems;
  for (Binary2Entry& e : archive.entries) {
    ArchivedFile f;
    f.name = e.name;
    f.access = e.access;
    f.file_type = e.file_type;
    f.aux_type = e.aux_type;
    f.created = e.created;
    f.modified = e.modified;
    f.is_directory = e.is_directory;
    // (A name of 64 bytes holds no path too deep.)
    f.path = SplitArchivePath(e.name, '/', &f.problem);
    if (f.problem.empty() && !e.is_directory) {
      if (e.unsqueezed) {
        if (e.unsqueezed->ok()) {
          f.data = std::move(e.unsqueezed->data);
        } else {
          f.problem = "Bad squeezed file: " + e.name + " (" + e.unsqueezed->error + ")";
        }
      } else {
        f.data = std::move(e.data);
      }
    }
    if (!f.problem.empty() &&
        std::find(contents.problems.begin(), contents.problems.end(), f.problem) ==
            contents.problems.end()) {
      contents.problems.push_back(f.problem);
    }
    contents.files.push_back(std::move(f));
  }
  return contents;
}

}  // namespace

std::vector<std::string> SplitArchivePath(const std::string& name, uint8_t separator,
                                          std::string* problem) {
  std::vector<std::string> parts;
  if (name.empty()) {
    *problem = "Nameless file in archive";
    return parts;
  }
  if (separator == 0) {
    parts.push_back(name);
  } else {
    size_t start = 0;
    while (true) {
      const size_t at = name.find(static_cast<char>(separator), start);
      parts.push_back(
          name.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
  }
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") {
      *problem = "Unsafe name in archive: " + name;
      return {};
    }
  }
  if (parts.size() > kMaxArchiveDepth + 1) {
    *problem = TooDeep(name);
    return {};
  }
  return parts;
}

ArchiveKind DetectArchive(std::span<const uint8_t> bytes) {
  if (FindNuFx(bytes)) return ArchiveKind::kNuFx;
  if (IsBinary2(bytes)) return ArchiveKind::kBinary2;
  return ArchiveKind::kNone;
}

ArchiveContents ReadFileArchive(std::span<const uint8_t> bytes) {
  switch (DetectArchive(bytes)) {
    case ArchiveKind::kNuFx:
      return ReadNuFxFiles(bytes);
    case ArchiveKind::kBinary2:
      return ReadBinary2Files(bytes);
    case ArchiveKind::kNone:
      break;
  }
  ArchiveContents contents;
  contents.problems.push_back("Not a ShrinkIt or Binary II archive");
  return contents;
}

FileArchiveReader::FileArchiveReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
  switch (DetectArchive(bytes)) {
    case ArchiveKind::kNuFx:
      // The records' layout now, their threads as each file is asked for.
      archive_ = ReadNuFx(bytes, false);
      problems_ = archive_.problems;
      for (size_t i = 0; i < archive_.records.size(); ++i) {
        const NuRecord& r = archive_.records[i];
        if (r.is_disk) {
          is_disk_ = true;
          problems_.push_back(DiskProblem(r, i));
        } else {
          ++files_;
        }
      }
      break;
    case ArchiveKind::kBinary2: {
      ArchiveContents contents = ReadBinary2Files(bytes);
      problems_ = std::move(contents.problems);
      ready_ = std::move(contents.files);
      files_ = ready_.size();
      break;
    }
    case ArchiveKind::kNone:
      problems_.push_back("Not a ShrinkIt or Binary II archive");
      break;
  }
  reported_ = problems_;
}

FileArchiveReader::~FileArchiveReader() = default;

void FileArchiveReader::Report(const std::string& problem, std::vector<std::string>& to) {
  if (problem.empty() ||
      std::find(reported_.begin(), reported_.end(), problem) != reported_.end())
    return;
  reported_.push_back(problem);
  to.push_back(problem);
}

std::optional<ArchivedFile> FileArchiveReader::Next(std::vector<std::string>& problems) {
  if (!ready_.empty()) {
    if (next_ >= ready_.size()) return std::nullopt;
    return std::move(ready_[next_++]);
  }
  while (next_ < archive_.records.size() && archive_.records[next_].is_disk) ++next_;
  if (next_ >= archive_.records.size()) return std::nullopt;
  const size_t index = next_++;
  NuRecord& r = archive_.records[index];
  if (!expander_) expander_ = std::make_unique<NuLzwExpander>();
  std::vector<std::string> found;
  UnpackNuRecord(bytes_, r, index, *expander_, found);
  for (const std::string& problem : found) Report(problem, problems);
  ArchivedFile file = FromRecord(r, index);
  Report(file.problem, problems);
  // What was not moved into the file goes with the record's turn.
  r.data_fork.reset();
  r.resource_fork.reset();
  return file;
}

std::vector<uint8_t> WriteFileArchive(const std::vector<ArchivedFile>& files,
                                      uint32_t archived) {
  FileArchiveWriter writer(archived);
  for (const ArchivedFile& f : files) writer.Add(f);
  return writer.Finish();
}

FileArchiveWriter::FileArchiveWriter(uint32_t archived)
    : when_(NuDateTime::FromProdos(archived)), writer_(when_) {}

void FileArchiveWriter::Add(const ArchivedFile& file) {
  if (file.is_directory) return;
  ArchivedFile copy = file;
  Add(std::move(copy));
}

void FileArchiveWriter::Add(ArchivedFile&& f) {
  if (f.is_directory) return;
  NuNewRecord r;
  for (size_t i = 0; i < f.path.size(); ++i) {
    if (i > 0) r.name += ':';
    r.name += f.path[i];
  }
  r.access = f.access;
  r.file_type = f.file_type;
  r.extra_type = f.aux_type;
  r.created = NuDateTime::FromProdos(f.created);
  r.modified = NuDateTime::FromProdos(f.modified);
  r.archived = when_;
  r.data_fork = f.data ? std::move(*f.data) : std::vector<uint8_t>();
  r.resource_fork = std::move(f.resource);
  if (f.finder_info) r.option_list.assign(f.finder_info->begin(), f.finder_info->end());
  writer_.Add(r);
}

std::vector<uint8_t> FileArchiveWriter::Finish() { return writer_.Finish(); }

}  // namespace prodos
