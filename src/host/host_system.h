// Everything the shell asks of the host's files and folders, behind one
// interface: the POSIX host for the program, an in-memory host for tests
// (host/memory_host.h) that fails on request. A host call that fails
// throws HostError with the path and the errno value; the command that
// made it reports it and the session goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace prodos {

struct HostError {
  std::string path;  // as the call was given it (absolute)
  int error = 0;     // an errno value
};

// "out/HELLO.BAS: No such file or directory": the path shown from the
// current folder when it lies inside it.
std::string DescribeHostError(const HostError& error, const std::string& current_folder);
// A host path as messages show it: from the current folder when it lies
// inside it.
std::string ShownHostPath(const std::string& path, const std::string& current_folder);

// One look at a host name (lstat, then stat through a link).
struct HostEntry {
  std::string name;  // the last component
  uint64_t size = 0;
  uint64_t device = 0, inode = 0;
  bool folder = false;
  bool regular = false;    // an ordinary file
  bool link = false;       // a symbolic link; the rest describes what it names
  bool dangling = false;   // a link that leads nowhere (the rest is the link's own)
  bool read_only = false;  // no write bit in the mode at all
  int64_t modified = 0;    // seconds
  // The modification time to the nanosecond, where the host keeps it: what
  // tells that another program wrote the file.
  int64_t modified_ns = 0;
};

// An open host file.
class HostStream {
 public:
  virtual ~HostStream() = default;
  // `size` bytes at `offset`; fewer only at the end of the file.
  virtual std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t size) = 0;
  // All `size` bytes or a HostError (a full disk is ENOSPC).
  virtual void WriteAt(uint64_t offset, const void* buffer, std::size_t size) = 0;
  virtual uint64_t Size() = 0;
  virtual void Truncate(uint64_t size) = 0;
  // The bytes reach the disk (before a rename makes them the file).
  virtual void Sync() = 0;
  // A hint: the bytes written at [offset, offset + size) may start on
  // their way to the disk now, so that a later Sync() waits less.
  virtual void StartWriteBack(uint64_t offset, uint64_t size) {
    (void)offset;
    (void)size;
  }
  virtual void Close() = 0;
  // An advisory lock without waiting; false when another holder conflicts.
  virtual bool TryLock(bool exclusive) = 0;
  // Device and inode of the file opened.
  virtual uint64_t device() const = 0;
  virtual uint64_t inode() const = 0;
  // Whether the file is an ordinary file (not a device or a pipe).
  virtual bool regular() const = 0;
  // A POSIX descriptor the kernel can copy from or to, or -1.
  virtual int native_handle() const { return -1; }
};

class HostSystem {
 public:
  virtual ~HostSystem() = default;

  // std::nullopt when there is no such name (or it can't be looked at).
  virtual std::optional<HostEntry> Look(const std::string& path) = 0;
  // Every name of a folder but "." and "..", looked at; a folder that can't
  // be read throws.
  virtual std::vector<HostEntry> List(const std::string& folder) = 0;
  // The names alone, none looked at (as List, without a look at each).
  virtual std::vector<std::string> ListNames(const std::string& folder);

  enum class Access { kRead, kReadWrite };
  // An existing file. kReadWrite over a file without write permission
  // throws EACCES, whoever runs the program.
  virtual std::unique_ptr<HostStream> Open(const std::string& path, Access access) = 0;
  // A new file; nullptr when the name is taken.
  virtual std::unique_ptr<HostStream> CreateNew(const std::string& path) = 0;
  // An existing file that is not an ordinary one (a device, a pipe with a
  // reader) opened for writing without being emptied; also one that is.
  virtual std::unique_ptr<HostStream> OpenToWrite(const std::string& path) = 0;
  // Gives `from` the name `to` in one step: replacing what `to` names, or
  // (without `replace`) only when `to` names nothing; false then when it does.
  virtual bool Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // A new file in `folder` that has no name yet (Linux's O_TMPFILE): no
  // other program sees it until LinkUnnamed names it, and it goes by itself
  // when dropped unnamed. nullptr where the folder's file system can't make
  // one (the caller then writes under a temporary name).
  virtual std::unique_ptr<HostStream> CreateUnnamed(const std::string& folder) {
    (void)folder;
    return nullptr;
  }
  // Gives `file`, open still and made by CreateUnnamed, the name `path` in
  // one step; false when the name is taken.
  virtual bool LinkUnnamed(HostStream& file, const std::string& path);
  // The two names, both taken, swap the files they lead to in one step;
  // false where the host can't (or `b` names nothing), nothing changed then.
  virtual bool Exchange(const std::string& a, const std::string& b) {
    (void)a;
    (void)b;
    return false;
  }
  // A rename in `folder` reaches the disk (the folder's own entries synced);
  // a host that can't is no error.
  virtual void SyncFolder(const std::string& folder) { (void)folder; }
  // The path with every link resolved; std::nullopt when it leads nowhere.
  virtual std::optional<std::string> RealPath(const std::string& path) = 0;
  virtual void Remove(const std::string& path) = 0;
  // One folder; false when the name is taken already.
  virtual bool MakeFolder(const std::string& path) = 0;
  virtual void SetModified(const std::string& path, int64_t seconds) = 0;
  // Takes away every write bit (the host's "read-only").
  virtual void SetReadOnly(const std::string& path) = 0;
  // The permission bits of `from` given to `to` (a file that replaces it).
  virtual void CopyPermissions(const std::string& from, const std::string& to) = 0;

  virtual std::string CurrentFolder() = 0;
  virtual std::string HomeFolder() = 0;
};

// The host the program runs on.
HostSystem& PosixHost();

// Whether a path names an existing folder.
bool IsHostFolder(HostSystem& host, const std::string& absolute);

// An absolute path: the current folder in front of a relative one, "~" as
// the home folder, "." and ".." resolved, case kept; a trailing "/" stays.
std::string ExpandHostPath(HostSystem& host, const std::string& typed);

// Makes every missing folder of an absolute folder path, outside in; a file
// in the way throws ENOTDIR.
void EnsureHostFolder(HostSystem& host, const std::string& folder);

}  // namespace prodos
