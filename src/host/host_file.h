// Host files and folders over POSIX. A failing operation ends the program
// through HostIoStop with the DOS error number mapped from errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/stop.h"

namespace prodos {

// DOS error numbers as the messages show them.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosBadHandle = 6;
inline constexpr int kDosInvalidAccess = 12;
inline constexpr int kDosInvalidDrive = 15;

int DosErrorFromErrno(int error);

// Attribute bits as DOS has them.
inline constexpr unsigned kAttrReadOnly = 0x01;
inline constexpr unsigned kAttrHidden = 0x02;
inline constexpr unsigned kAttrSystem = 0x04;
inline constexpr unsigned kAttrFolder = 0x10;
inline constexpr unsigned kAttrArchive = 0x20;

// Read-only: no write bit in the mode at all, whoever runs the program.
// Hidden: a name that begins with ".". Archive: every regular file (nothing
// here records a backup). Anything neither a regular file nor a folder is a
// system file.
bool GetHostAttributes(const std::string& name, unsigned& attributes);
// The same from what stat found of a file named `base_name`.
unsigned AttributesOf(const std::string& base_name, const struct stat& info);

// Empty names do not exist; otherwise whether the host knows the name
// (folders count, and symbolic links, also those that lead nowhere). "*" and
// "?" are ordinary characters.
bool HostFileExists(const std::string& name);

class HostFile {
 public:
  enum class Mode { kRead, kReadWrite };

  HostFile() = default;
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // An existing file. Read-write is refused (error 5) for a read-only file.
  static HostFile Open(const std::string& name, Mode mode, IoSite site);
  // An existing regular file, for reading, that a look at it found: one
  // system call.
  static HostFile OpenRegularToRead(const std::string& name, IoSite site);
  // A new file that must not exist yet; std::nullopt when it does.
  static std::optional<HostFile> CreateNew(const std::string& name, IoSite site);
  // An existing file for reading and writing; std::nullopt when the host
  // will not let it be written (a read-only file or file system), while any
  // other failure ends the program.
  static std::optional<HostFile> OpenForWriting(const std::string& name, IoSite site);
  // A new or emptied file; refused (error 5) over a read-only file.
  static HostFile Create(const std::string& name, IoSite site);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // One positioned system call; returns the count transferred, which is
  // below `size` only at the end of the file (reads) or on a full disk
  // (writes). A host error ends the program.
  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t size, IoSite site) const;
  std::size_t WriteAt(uint64_t offset, const void* buffer, std::size_t size,
                      IoSite site) const;
  // One positioned read, whatever it brings (a short count at the end of
  // the file, as ever).
  std::size_t ReadOnce(uint64_t offset, void* buffer, std::size_t size, IoSite site) const;
  uint64_t Size(IoSite site) const;
  void Truncate(uint64_t size, IoSite site) const;
  // Takes an advisory lock without waiting, exclusive or shared; false
  // when another program holds one that conflicts.
  bool TryLock(bool exclusive = true) const;
  // Same device and inode as this file.
  bool SameFileAs(const std::string& name) const;
  void Close(IoSite site);

 private:
  HostFile(int fd, const struct stat& info);
  int fd_ = -1;
  dev_t device_ = 0;  // of the file opened, for SameFileAs
  ino_t inode_ = 0;
};

}  // namespace prodos
