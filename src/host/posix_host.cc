// The host the program runs on, over POSIX calls.
#include <dirent.h>
#include <stdio.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/host_path.h"
#include "host/host_system.h"

namespace prodos {
namespace {

[[noreturn]] void Fail(const std::string& path, int error = errno) {
  throw HostError{path, error};
}

// POSIX calls end a name at its first NUL byte and would act on a shorter
// name than the one given: such a name names nothing here.
void CheckName(const std::string& path) {
  if (path.empty() || !HostCanName(path)) Fail(path, ENOENT);
}

HostEntry EntryOf(const std::string& path, const struct stat& info) {
  HostEntry entry;
  entry.name = LastComponent(path);
  entry.size = static_cast<uint64_t>(info.st_size);
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  entry.folder = S_ISDIR(info.st_mode);
  entry.regular = S_ISREG(info.st_mode);
  entry.read_only = (info.st_mode & 0222) == 0;
  entry.modified = info.st_mtime;
  entry.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                      info.st_mtim.tv_nsec;
  return entry;
}

class PosixStream : public HostStream {
 public:
  // `fresh`: an ordinary file just made, nothing to look at.
  PosixStream(std::string path, int fd, bool fresh = false)
      : path_(std::move(path)), fd_(fd) {
    struct stat info {};
    if (!fresh && fstat(fd_, &info) == 0) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
      regular_ = S_ISREG(info.st_mode);
    }
    // Opened without waiting (a pipe with no one at the other end would hold
    // the shell for ever: it fails instead); used as usual from here on.
    if (!regular_) {
      const int flags = fcntl(fd_, F_GETFL);
      if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  ~PosixStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t size) override {
    std::size_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < size) {
      const ssize_t n = regular_ ? pread(fd_, bytes + done, size - done,
                                         static_cast<off_t>(offset + done))
                                 : read(fd_, bytes + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(path_);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void WriteAt(uint64_t offset, const void* buffer, std::size_t size) override {
    std::size_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < size) {
      // A device or a pipe takes bytes in order, with no place to seek to.
      const ssize_t n = regular_ ? pwrite(fd_, bytes + done, size - done,
                                          static_cast<off_t>(offset + done))
                                 : write(fd_, bytes + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(path_);
      }
      if (n == 0) Fail(path_, ENOSPC);
      done += static_cast<std::size_t>(n);
    }
  }

  uint64_t Size() override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) Fail(path_);
    return static_cast<uint64_t>(info.st_size);
  }

  void Truncate(uint64_t size) override {
    if (!regular_) return;  // a device keeps what it was sent
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail(path_);
  }

  void Sync() override {
    if (regular_ && fsync(fd_) != 0 && errno != EINVAL) Fail(path_);
  }

  void StartWriteBack(uint64_t offset, uint64_t size) override {
    // Only a hint: a host that can't is no error.
    if (regular_)
      sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
  }

  void Close() override {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) Fail(path_);
  }

  bool TryLock(bool exclusive) override {
    return flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  }
  uint64_t device() const override { return device_; }
  uint64_t inode() const override { return inode_; }
  bool regular() const override { return regular_; }
  int native_handle() const override { return fd_; }

 private:
  std::string path_;
  int fd_;
  uint64_t device_ = 0, inode_ = 0;
  bool regular_ = true;
};

class Posix : public HostSystem {
 public:
  std::optional<HostEntry> Look(const std::string& path) override {
    struct stat info {};
    if (path.empty() || !HostCanName(path) || lstat(path.c_str(), &info) != 0)
      return std::nullopt;
    if (!S_ISLNK(info.st_mode)) return EntryOf(path, info);
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
      HostEntry entry = EntryOf(path, info);
      entry.link = entry.dangling = true;
      entry.regular = false;
      return entry;
    }
    HostEntry entry = EntryOf(path, target);
    entry.link = true;
    return entry;
  }

  std::vector<std::string> ListNames(const std::string& folder) override {
    CheckName(folder);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) Fail(folder);
    std::vector<std::string> names;
    while (dirent* item = readdir(dir)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(dir);
    return names;
  }

  std::vector<HostEntry> List(const std::string& folder) override {
    std::vector<HostEntry> entries;
    for (const std::string& name : ListNames(folder)) {
      if (auto entry = Look(JoinHostPath(folder, name))) entries.push_back(*entry);
    }
    return entries;
  }

  std::unique_ptr<HostStream> Open(const std::string& path, Access access) override {
    CheckName(path);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) Fail(path);
    if (S_ISDIR(info.st_mode)) Fail(path, EISDIR);
    // Like the DOS attribute: a file with no write bit is read-only for
    // every user, root included.
    if (access == Access::kReadWrite && (info.st_mode & 0222) == 0) Fail(path, EACCES);
    const int flags =
        (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) Fail(path);
    return std::make_unique<PosixStream>(path, fd);
  }

  std::unique_ptr<HostStream> CreateNew(const std::string& path) override {
    CheckName(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return nullptr;
      Fail(path);
    }
    return std::make_unique<PosixStream>(path, fd);
  }

  std::unique_ptr<HostStream> CreateUnnamed(const std::string& folder) override {
    CheckName(folder);
    const int fd = ::open(folder.empty() ? "/" : folder.c_str(),
                          O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A file system (or kernel) that has no unnamed files; an older
      // kernel takes the flag for O_DIRECTORY and says EISDIR.
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return nullptr;
      Fail(folder);
    }
    return std::make_unique<PosixStream>(folder, fd, true);
  }

  bool LinkUnnamed(HostStream& file, const std::string& path) override {
    CheckName(path);
    const int fd = file.native_handle();
    if (fd < 0) Fail(path, EBADF);
    // By the descriptor itself, which older kernels allow only to a
    // privileged user (ENOENT otherwise); then through /proc.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == ENOENT || errno == EPERM) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
          0)
        return true;
    }
    if (errno == EEXIST) return false;
    Fail(path);
  }

  bool Exchange(const std::string& a, const std::string& b) override {
    CheckName(a);
    CheckName(b);
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
      return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOENT)
      return false;
    Fail(b);
  }

  std::unique_ptr<HostStream> OpenToWrite(const std::string& path) override {
    CheckName(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) Fail(path);
    return std::make_unique<PosixStream>(path, fd);
  }

  void SyncFolder(const std::string& folder) override {
    const int fd = ::open(folder.empty() ? "/" : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    CheckName(from);
    CheckName(to);
    if (replace) {
      if (::rename(from.c_str(), to.c_str()) != 0) Fail(to);
      return true;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) Fail(to);
    // A file system that can't promise it: a link made and the old name
    // dropped does the same.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return false;
      Fail(to);
    }
    ::unlink(from.c_str());
    return true;
  }

  std::optional<std::string> RealPath(const std::string& path) override {
    if (path.empty() || !HostCanName(path)) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result = real;
    std::free(real);
    return result;
  }

  void Remove(const std::string& path) override {
    CheckName(path);
    if (::unlink(path.c_str()) != 0) Fail(path);
  }

  bool MakeFolder(const std::string& path) override {
    CheckName(path);
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    Fail(path);
  }

  void SetModified(const std::string& path, int64_t seconds) override {
    CheckName(path);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail(path);
  }

  void SetReadOnly(const std::string& path) override {
    CheckName(path);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) Fail(path);
    if (chmod(path.c_str(), info.st_mode & ~0222) != 0) Fail(path);
  }

  void CopyPermissions(const std::string& from, const std::string& to) override {
    CheckName(from);
    CheckName(to);
    struct stat info {};
    if (stat(from.c_str(), &info) != 0) Fail(from);
    if (chmod(to.c_str(), info.st_mode & 07777) != 0) Fail(to);
  }

  std::string CurrentFolder() override { return GetCurrentFolder(); }

  std::string HomeFolder() override {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
  }
};

}  // namespace

HostSystem& PosixHost() {
  static Posix host;  // stateless: every call goes to the kernel
  return host;
}

}  // namespace prodos
