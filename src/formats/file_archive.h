// Archives of files seen without their format: ShrinkIt (NuFX, also in a
// `.bxy` Binary II wrapper or a `.sea`) and Binary II (`.bny`, `.bqy`),
// read into ProDOS files; files written as a ShrinkIt archive.
//
// Names in an archive are outside input: their bytes are kept as they
// are (the caller checks them), but a name that would climb out of the
// folder it is unpacked into (an empty part, ".", "..", a leading or
// trailing separator) gives no path, only a problem.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/nufx.h"

namespace prodos {

struct ArchivedFile {
  std::string name;               // as stored, for messages
  std::vector<std::string> path;  // the name split at its separator
  uint8_t access = 0xE3;
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  uint32_t created = 0;  // ProDOS date word low, time word high; 0 = none
  uint32_t modified = 0;
  std::optional<std::vector<uint8_t>> data, resource;
  std::optional<std::array<uint8_t, 32>> finder_info;  // from the option list
  bool is_directory = false;
  std::string problem;  // non-empty: not unpacked, and why
};

struct ArchiveContents {
  std::vector<ArchivedFile> files;
  std::vector<std::string> problems;
  bool is_disk = false;  // a ShrinkIt disk image was found (not among the files)
};

enum class ArchiveKind { kNone, kNuFx, kBinary2 };

// NuFX wherever FindNuFx finds it, else Binary II, else nothing.
ArchiveKind DetectArchive(std::span<const uint8_t> bytes);

ArchiveContents ReadFileArchive(std::span<const uint8_t> bytes);

// The same a file at a time, for an import that holds one file's forks at
// once (the archive's bytes must outlive the reader). The problems found
// before any file is unpacked (damage between records, a record header
// that can't be trusted, a disk image among the files, records missing)
// come first; those of each file's threads with it, from Next.
class FileArchiveReader {
 public:
  explicit FileArchiveReader(std::span<const uint8_t> bytes);
  ~FileArchiveReader();

  const std::vector<std::string>& problems() const { return problems_; }
  size_t files() const { return files_; }  // how many Next will give
  bool is_disk() const { return is_disk_; }

  // The next file with its forks (with `problem` set, not unpacked), and
  // in `problems` those not already reported; std::nullopt after the last.
  std::optional<ArchivedFile> Next(std::vector<std::string>& problems);

 private:
  void Report(const std::string& problem, std::vector<std::string>& to);

  std::span<const uint8_t> bytes_;
  std::vector<std::string> problems_;
  std::vector<std::string> reported_;
  size_t files_ = 0;
  bool is_disk_ = false;
  size_t next_ = 0;
  NuArchive archive_;                        // ShrinkIt: the records, read one by one
  std::unique_ptr<NuLzwExpander> expander_;  // null until a file is unpacked
  std::vector<ArchivedFile> ready_;          // Binary II: read whole
};

// One version 3 record a file (its path joined with ':'), LZW/2 threads.
// Directories are not written: the names of their files hold them.
// `archived` is the archive's date (ProDOS form; 0 = none).
std::vector<uint8_t> WriteFileArchive(const std::vector<ArchivedFile>& files,
                                      uint32_t archived = 0);

// The same a file at a time, each packed as it comes: only the archive
// grows in memory.
class FileArchiveWriter {
 public:
  explicit FileArchiveWriter(uint32_t archived = 0);
  // A directory is passed over; a file given as an rvalue gives up its
  // forks instead of having them copied.
  void Add(const ArchivedFile& file);
  void Add(ArchivedFile&& file);
  // The archive, its master header filled in.
  std::vector<uint8_t> Finish();

 private:
  NuDateTime when_;
  NuFxWriter writer_;
};

// Directories an archived path may hold, a directory's own record or a
// file's: as deep as an archive of a volume's files goes. A deeper one is
// no path (a small archive could ask for a tree of thousands).
inline constexpr std::size_t kMaxArchiveDepth = 64;

// The parts of `name` split at `separator` (none: one part); empty, with
// the reason in `problem`, when a part is empty, "." or "..", or when
// there are more parts than a file's path holds (kMaxArchiveDepth
// directories and the file).
std::vector<std::string> SplitArchivePath(const std::string& name, uint8_t separator,
                                          std::string* problem);

}  // namespace prodos
