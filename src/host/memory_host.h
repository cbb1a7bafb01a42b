// A host kept in memory, for tests: folders, ordinary files, devices that
// swallow what they are sent, and links, with failures on request (a call
// that fails with an errno value, a disk that fills up, names too long),
// so that export, import and completion can be tested against every host
// failure without root and without touching a real folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_system.h"

namespace prodos {

class MemoryHost : public HostSystem {
 public:
  MemoryHost();

  // Setting the scene. Paths are absolute; folders on the way are made.
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::vector<uint8_t> bytes, bool read_only = false,
               int64_t modified = 0);
  // A character device such as /dev/null: takes writes, keeps nothing.
  void AddDevice(const std::string& path);
  void AddLink(const std::string& path, const std::string& target);
  void SetCurrentFolder(const std::string& path) { current_ = path; }

  // Failures. The `call`-th host call from now (1 = the next) throws `error`.
  void FailCall(uint64_t call, int error);
  // Every call on `path` (or a name inside it) throws `error`.
  void FailPath(const std::string& path, int error);
  // Writes beyond this many bytes in all (from now) fail with ENOSPC, the
  // bytes up to the limit landing first.
  void LimitSpace(uint64_t bytes);
  // A stop, as a killed program's: the `change`-th change of the files from
  // now (a write, a new file, a rename, a removal, a new folder, new
  // times or permissions) does not land, and it and every call after it
  // throw Stopped, until Resume().
  struct Stopped {};
  void StopAtChange(uint64_t change) {
    stop_at_ = changes_ + change;
    stopped_ = false;
  }
  void Resume() {
    stop_at_ = 0;
    stopped_ = false;
  }
  // The changes made so far.
  uint64_t changes() const { return changes_; }
  // Names with a component longer than this fail with ENAMETOOLONG.
  void LimitNameLength(std::size_t length) { name_max_ = length; }
  // A file system without unnamed files (CreateUnnamed gives nullptr) or
  // without the exchange of two names (Exchange gives false): the ways
  // a host file is written elsewhere.
  void LeaveOutUnnamedFiles() { unnamed_files_ = false; }
  void LeaveOutExchange() { exchange_ = false; }

  // What happened.
  bool Exists(const std::string& path) const;
  bool IsFolder(const std::string& path) const;
  std::optional<std::vector<uint8_t>> Bytes(const std::string& path) const;
  bool IsReadOnly(const std::string& path) const;
  int64_t Modified(const std::string& path) const;
  // The paths of every file, sorted.
  std::vector<std::string> Files() const;
  uint64_t calls() const { return calls_; }
  uint64_t device_bytes() const { return device_bytes_; }

  // HostSystem.
  std::optional<HostEntry> Look(const std::string& path) override;
  std::vector<HostEntry> List(const std::string& folder) override;
  std::unique_ptr<HostStream> Open(const std::string& path, Access access) override;
  std::unique_ptr<HostStream> CreateNew(const std::string& path) override;
  std::unique_ptr<HostStream> OpenToWrite(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to, bool replace) override;
  std::unique_ptr<HostStream> CreateUnnamed(const std::string& folder) override;
  bool LinkUnnamed(HostStream& file, const std::string& path) override;
  bool Exchange(const std::string& a, const std::string& b) override;
  void SyncFolder(const std::string& folder) override { Call(folder); }
  std::optional<std::string> RealPath(const std::string& path) override;
  void Remove(const std::string& path) override;
  bool MakeFolder(const std::string& path) override;
  void SetModified(const std::string& path, int64_t seconds) override;
  void SetReadOnly(const std::string& path) override;
  void CopyPermissions(const std::string& from, const std::string& to) override;
  std::string CurrentFolder() override { return current_; }
  std::string HomeFolder() override { return "/home/user"; }

 private:
  friend class MemoryStream;
  // A write through a stream of the file with this inode.
  void Wrote(uint64_t inode);
  enum class Kind { kFolder, kFile, kDevice, kLink };
  struct Node {
    Kind kind = Kind::kFile;
    std::shared_ptr<std::vector<uint8_t>> bytes;  // shared with open streams
    bool read_only = false;
    int64_t modified = 0;
    uint64_t inode = 0;
    std::string target;  // a link's
    // Counts the writes to the file: its modification time to the
    // nanosecond, as far as a reader can tell.
    int64_t writes = 0;
  };
  uint64_t changes_ = 0;
  uint64_t stop_at_ = 0;
  bool stopped_ = false;

  // Counts the call and throws what was asked for it.
  void Call(const std::string& path);
  // A call that changes the files: counted, and where the stop is, stopped.
  void Change(const std::string& path);
  // Where a path leads, links followed (up to a few); nullptr for nothing.
  Node* Find(const std::string& path, bool follow = true);
  const Node* Find(const std::string& path, bool follow = true) const;
  std::string Resolve(const std::string& path, bool follow) const;
  // The parent folder must be there.
  void NeedParent(const std::string& path);
  // Counts bytes written; throws ENOSPC past the limit after `fits` landed.
  uint64_t Room(uint64_t wanted);
  HostEntry EntryOf(const std::string& path, const Node& node) const;

  std::map<std::string, Node> nodes_;
  // Files made by CreateUnnamed and not linked yet, by inode.
  std::map<uint64_t, Node> unnamed_;
  bool unnamed_files_ = true;
  bool exchange_ = true;
  std::string current_ = "/work";
  uint64_t calls_ = 0;
  uint64_t fail_at_ = 0;
  int fail_error_ = 0;
  std::map<std::string, int> failing_paths_;
  std::optional<uint64_t> space_;
  std::size_t name_max_ = 255;
  uint64_t next_inode_ = 1;
  uint64_t device_bytes_ = 0;
};

}  // namespace prodos
