#include "host/host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "host/host_path.h"

namespace prodos {

int DosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EBADF:
      return kDosBadHandle;
    case EINVAL:
      return kDosInvalidAccess;
    default:  // EACCES, EPERM, EROFS, EISDIR, EEXIST, ETXTBSY and the rest
      return kDosAccessDenied;
  }
}

namespace {

// A name the host cannot take names no file there.
void CheckName(const std::string& name, IoSite site) {
  if (!HostCanName(name)) HostIoStop(kDosPathNotFound, site);
}

bool IsReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Files are opened without waiting (a named pipe with no one at the other
// end would hold the shell for ever: it fails instead), then used as usual.
// Returns what the opened file is.
struct stat Blocking(int fd) {
  struct stat info {};
  fstat(fd, &info);
  if (!S_ISREG(info.st_mode)) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return info;
}

}  // namespace

unsigned AttributesOf(const std::string& base, const struct stat& info) {
  unsigned attributes = 0;
  if (IsReadOnly(info)) attributes |= kAttrReadOnly;
  if (!base.empty() && base[0] == '.' && base != "." && base != "..")
    attributes |= kAttrHidden;
  if (S_ISDIR(info.st_mode)) {
    attributes |= kAttrFolder;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;
  }
  return attributes;
}

bool GetHostAttributes(const std::string& name, unsigned& attributes) {
  attributes = 0;
  struct stat info {};
  if (name.empty() || !HostCanName(name) || stat(name.c_str(), &info) != 0) return false;
  attributes = AttributesOf(LastComponent(name), info);
  return true;
}

bool HostFileExists(const std::string& name) {
  // "*" and "?" are ordinary characters in a host name here, also in the
  // folders of a path; a symbolic link exists even when what it names does
  // not, so that nothing is written through it unasked.
  if (name.empty() || !HostCanName(name)) return false;
  struct stat info {};
  return lstat(name.c_str(), &info) == 0;
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

HostFile::HostFile(int fd, const struct stat& info)
    : fd_(fd), device_(info.st_dev), inode_(info.st_ino) {}

HostFile::HostFile(HostFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

HostFile HostFile::Open(const std::string& name, Mode mode, IoSite site) {
  CheckName(name, site);
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) HostIoStop(DosErrorFromErrno(errno), site);
  if (S_ISDIR(info.st_mode)) HostIoStop(kDosAccessDenied, site);
  if (mode == Mode::kReadWrite && IsReadOnly(info)) HostIoStop(kDosAccessDenied, site);
  int flags = (mode == Mode::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(name.c_str(), flags);
  if (fd < 0) HostIoStop(DosErrorFromErrno(errno), site);
  return HostFile(fd, Blocking(fd));
}

HostFile HostFile::OpenRegularToRead(const std::string& name, IoSite site) {
  // Without waiting, should a named pipe have taken the file's place since
  // the look at it; a regular file reads the same either way.
  CheckName(name, site);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) HostIoStop(DosErrorFromErrno(errno), site);
  HostFile file;
  file.fd_ = fd;
  return file;
}

std::optional<HostFile> HostFile::CreateNew(const std::string& name, IoSite site) {
  CheckName(name, site);
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::nullopt;
    HostIoStop(DosErrorFromErrno(errno), site);
  }
  HostFile file;
  file.fd_ = fd;
  return file;
}

std::optional<HostFile> HostFile::OpenForWriting(const std::string& name, IoSite site) {
  CheckName(name, site);
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) HostIoStop(DosErrorFromErrno(errno), site);
  if (S_ISDIR(info.st_mode)) HostIoStop(kDosAccessDenied, site);
  if (IsReadOnly(info)) return std::nullopt;
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)
      return std::nullopt;
    HostIoStop(DosErrorFromErrno(errno), site);
  }
  return HostFile(fd, Blocking(fd));
}

HostFile HostFile::Create(const std::string& name, IoSite site) {
  CheckName(name, site);
  struct stat info {};
  if (stat(name.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode) || IsReadOnly(info)) HostIoStop(kDosAccessDenied, site);
  }
  int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) HostIoStop(DosErrorFromErrno(errno), site);
  return HostFile(fd, Blocking(fd));
}

std::size_t HostFile::ReadAt(uint64_t offset, void* buffer, std::size_t size,
                             IoSite site) const {
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t n = pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      HostIoStop(DosErrorFromErrno(errno), site);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t HostFile::WriteAt(uint64_t offset, const void* buffer, std::size_t size,
                              IoSite site) const {
  std::size_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < size) {
    ssize_t n = pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // a short write
      HostIoStop(DosErrorFromErrno(errno), site);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t HostFile::ReadOnce(uint64_t offset, void* buffer, std::size_t size,
                               IoSite site) const {
  for (;;) {
    ssize_t n = pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) HostIoStop(DosErrorFromErrno(errno), site);
  }
}

uint64_t HostFile::Size(IoSite site) const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) HostIoStop(DosErrorFromErrno(errno), site);
  return static_cast<uint64_t>(info.st_size);
}

void HostFile::Truncate(uint64_t size, IoSite site) const {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
    HostIoStop(DosErrorFromErrno(errno), site);
}

bool HostFile::TryLock(bool exclusive) const {
  return flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

bool HostFile::SameFileAs(const std::string& name) const {
  struct stat mine {
  }, theirs{};
  if (fd_ < 0 || !HostCanName(name) || fstat(fd_, &mine) != 0 ||
      stat(name.c_str(), &theirs) != 0)
    return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void HostFile::Close(IoSite site) {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) HostIoStop(DosErrorFromErrno(errno), site);
}

}  // namespace prodos
