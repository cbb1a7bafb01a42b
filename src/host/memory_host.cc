#include "host/memory_host.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "host/host_path.h"

namespace prodos {
namespace {

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Normal(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

class MemoryStream : public HostStream {
 public:
  MemoryStream(MemoryHost& host, std::string path, MemoryHost::Node& node, bool writable)
      : host_(host),
        path_(std::move(path)),
        bytes_(node.bytes),
        device_(node.kind == MemoryHost::Kind::kDevice),
        writable_(writable),
        inode_(node.inode) {}

  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t size) override {
    host_.Call(path_);
    if (device_ || offset >= bytes_->size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_->size() - offset);
    std::memcpy(buffer, bytes_->data() + offset, n);
    return n;
  }
  void WriteAt(uint64_t offset, const void* buffer, std::size_t size) override {
    host_.Change(path_);
    if (!writable_) throw HostError{path_, EBADF};
    const uint64_t fits = host_.Room(size);
    if (device_) {
      host_.device_bytes_ += fits;
    } else {
      if (bytes_->size() < offset + fits) bytes_->resize(offset + fits, 0);
      if (fits > 0) {
        std::memcpy(bytes_->data() + offset, buffer, fits);
        host_.Wrote(inode_);
      }
    }
    if (fits < size) throw HostError{path_, ENOSPC};
  }
  uint64_t Size() override { return device_ ? 0 : bytes_->size(); }
  void Truncate(uint64_t size) override {
    host_.Change(path_);
    if (!device_) bytes_->resize(size, 0);
    host_.Wrote(inode_);
  }
  void Sync() override { host_.Call(path_); }
  void Close() override { host_.Call(path_); }
  bool TryLock(bool) override { return true; }
  uint64_t device() const override { return 1; }
  uint64_t inode() const override { return inode_; }
  bool regular() const override { return !device_; }

 private:
  MemoryHost& host_;
  std::string path_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  bool device_;
  bool writable_;
  uint64_t inode_;
};

MemoryHost::MemoryHost() {
  nodes_["/"] = Node{Kind::kFolder, nullptr, false, 0, next_inode_++, ""};
  AddFolder(current_);
}

void MemoryHost::AddFolder(const std::string& raw) {
  const std::string path = Normal(raw);
  if (path != "/" && !Exists(ParentOf(path))) AddFolder(ParentOf(path));
  nodes_[path] = Node{Kind::kFolder, nullptr, false, 0, next_inode_++, ""};
}

void MemoryHost::AddFile(const std::string& path, std::vector<uint8_t> bytes,
                         bool read_only, int64_t modified) {
  if (!Exists(ParentOf(path))) AddFolder(ParentOf(path));
  nodes_[Normal(path)] =
      Node{Kind::kFile, std::make_shared<std::vector<uint8_t>>(std::move(bytes)), read_only,
           modified, next_inode_++, ""};
}

void MemoryHost::AddDevice(const std::string& path) {
  if (!Exists(ParentOf(path))) AddFolder(ParentOf(path));
  nodes_[Normal(path)] = Node{Kind::kDevice, std::make_shared<std::vector<uint8_t>>(), false,
                              0, next_inode_++, ""};
}

void MemoryHost::AddLink(const std::string& path, const std::string& target) {
  if (!Exists(ParentOf(path))) AddFolder(ParentOf(path));
  nodes_[Normal(path)] = Node{Kind::kLink, nullptr, false, 0, next_inode_++, target};
}

void MemoryHost::FailCall(uint64_t call, int error) {
  fail_at_ = calls_ + call;
  fail_error_ = error;
}

void MemoryHost::FailPath(const std::string& path, int error) {
  failing_paths_[Normal(path)] = error;
}

void MemoryHost::LimitSpace(uint64_t bytes) { space_ = bytes; }

void MemoryHost::Change(const std::string& path) {
  Call(path);
  ++changes_;
  if (stop_at_ != 0 && changes_ >= stop_at_) {
    stopped_ = true;
    throw Stopped{};
  }
}

void MemoryHost::Call(const std::string& path) {
  if (stopped_) throw Stopped{};
  ++calls_;
  if (fail_at_ != 0 && calls_ == fail_at_) {
    fail_at_ = 0;
    throw HostError{path, fail_error_};
  }
  for (const auto& [failing, error] : failing_paths_) {
    if (path == failing ||
        (path.size() > failing.size() && path.compare(0, failing.size(), failing) == 0 &&
         path[failing.size()] == '/'))
      throw HostError{path, error};
  }
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > name_max_) throw HostError{path, ENAMETOOLONG};
    start = end + 1;
  }
}

uint64_t MemoryHost::Room(uint64_t wanted) {
  if (!space_) return wanted;
  const uint64_t fits = std::min(wanted, *space_);
  *space_ -= fits;
  return fits;
}

std::string MemoryHost::Resolve(const std::string& raw, bool follow) const {
  std::string path = Normal(raw);
  for (int hops = 0; hops < 8; ++hops) {
    // A link on the way (or at the end, when followed) is replaced by its target.
    bool changed = false;
    std::size_t at = 1;
    while (at <= path.size()) {
      std::size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      const std::string prefix = path.substr(0, end);
      auto found = nodes_.find(prefix);
      const bool last = end == path.size();
      if (found != nodes_.end() && found->second.kind == Kind::kLink && (!last || follow)) {
        std::string target = found->second.target;
        if (target.empty() || target[0] != '/') target = ParentOf(prefix) + "/" + target;
        path = ExpandHostPathFrom(target + path.substr(end), "/", "");
        path = Normal(path);
        changed = true;
        break;
      }
      at = end + 1;
    }
    if (!changed) return path;
  }
  return path;
}

MemoryHost::Node* MemoryHost::Find(const std::string& path, bool follow) {
  auto found = nodes_.find(Resolve(path, follow));
  return found == nodes_.end() ? nullptr : &found->second;
}
const MemoryHost::Node* MemoryHost::Find(const std::string& path, bool follow) const {
  auto found = nodes_.find(Resolve(path, follow));
  return found == nodes_.end() ? nullptr : &found->second;
}

void MemoryHost::NeedParent(const std::string& path) {
  const Node* parent = Find(ParentOf(Normal(path)));
  if (parent == nullptr) throw HostError{path, ENOENT};
  if (parent->kind != Kind::kFolder) throw HostError{path, ENOTDIR};
}

bool MemoryHost::Exists(const std::string& path) const {
  return Find(path, false) != nullptr;
}
bool MemoryHost::IsFolder(const std::string& path) const {
  const Node* node = Find(path);
  return node != nullptr && node->kind == Kind::kFolder;
}
std::optional<std::vector<uint8_t>> MemoryHost::Bytes(const std::string& path) const {
  const Node* node = Find(path);
  if (node == nullptr || node->kind != Kind::kFile) return std::nullopt;
  return *node->bytes;
}
bool MemoryHost::IsReadOnly(const std::string& path) const {
  const Node* node = Find(path);
  return node != nullptr && node->read_only;
}
int64_t MemoryHost::Modified(const std::string& path) const {
  const Node* node = Find(path);
  return node != nullptr ? node->modified : 0;
}
std::vector<std::string> MemoryHost::Files() const {
  std::vector<std::string> files;
  for (const auto& [path, node] : nodes_) {
    if (node.kind == Kind::kFile) files.push_back(path);
  }
  return files;
}

void MemoryHost::Wrote(uint64_t inode) {
  for (auto& [path, node] : nodes_) {
    if (node.inode == inode) ++node.writes;
  }
}

HostEntry MemoryHost::EntryOf(const std::string& path, const Node& node) const {
  HostEntry entry;
  entry.name = LastComponent(Normal(path));
  entry.folder = node.kind == Kind::kFolder;
  entry.regular = node.kind == Kind::kFile;
  entry.size = node.bytes && node.kind == Kind::kFile ? node.bytes->size() : 0;
  entry.device = 1;
  entry.inode = node.inode;
  entry.read_only = node.read_only;
  entry.modified = node.modified;
  entry.modified_ns = node.modified * 1'000'000'000 + node.writes;
  return entry;
}

std::optional<HostEntry> MemoryHost::Look(const std::string& path) {
  Call(path);
  const Node* own = Find(path, false);
  if (own == nullptr) return std::nullopt;
  if (own->kind != Kind::kLink) return EntryOf(path, *own);
  const Node* target = Find(path, true);
  HostEntry entry = target != nullptr ? EntryOf(path, *target) : EntryOf(path, *own);
  entry.link = true;
  entry.dangling = target == nullptr;
  if (entry.dangling) entry.regular = false;
  return entry;
}

std::vector<HostEntry> MemoryHost::List(const std::string& raw) {
  Call(raw);
  const std::string folder = Resolve(raw, true);
  const Node* node = Find(folder);
  if (node == nullptr) throw HostError{raw, ENOENT};
  if (node->kind != Kind::kFolder) throw HostError{raw, ENOTDIR};
  std::vector<HostEntry> entries;
  const std::string inside = folder == "/" ? "/" : folder + "/";
  for (auto it = nodes_.lower_bound(inside); it != nodes_.end(); ++it) {
    if (it->first.compare(0, inside.size(), inside) != 0) break;
    if (it->first.find('/', inside.size()) != std::string::npos) continue;
    if (auto entry = Look(it->first)) entries.push_back(*entry);
  }
  return entries;
}

std::unique_ptr<HostStream> MemoryHost::Open(const std::string& path, Access access) {
  Call(path);
  NeedParent(path);
  Node* node = Find(path);
  if (node == nullptr) throw HostError{path, ENOENT};
  if (node->kind == Kind::kFolder) throw HostError{path, EISDIR};
  if (access == Access::kReadWrite && node->read_only) throw HostError{path, EACCES};
  return std::make_unique<MemoryStream>(*this, path, *node, access == Access::kReadWrite);
}

std::unique_ptr<HostStream> MemoryHost::CreateNew(const std::string& path) {
  Change(path);
  NeedParent(path);
  if (Find(path, false) != nullptr) return nullptr;
  Node& node = nodes_[Resolve(path, false)];
  node = Node{Kind::kFile, std::make_shared<std::vector<uint8_t>>(), false, 0,
              next_inode_++, ""};
  return std::make_unique<MemoryStream>(*this, path, node, true);
}

std::unique_ptr<HostStream> MemoryHost::OpenToWrite(const std::string& path) {
  Call(path);
  NeedParent(path);
  Node* node = Find(path);
  if (node == nullptr) throw HostError{path, ENOENT};
  if (node->kind == Kind::kFolder) throw HostError{path, EISDIR};
  if (node->read_only) throw HostError{path, EACCES};
  return std::make_unique<MemoryStream>(*this, path, *node, true);
}

bool MemoryHost::Rename(const std::string& from, const std::string& to, bool replace) {
  Call(from);
  Change(to);
  NeedParent(to);
  const std::string source = Resolve(from, false);
  auto found = nodes_.find(source);
  if (found == nodes_.end()) throw HostError{from, ENOENT};
  if (!replace && Find(to, false) != nullptr) return false;
  Node moved = found->second;
  nodes_.erase(found);
  nodes_[Resolve(to, false)] = moved;
  return true;
}

std::unique_ptr<HostStream> MemoryHost::CreateUnnamed(const std::string& folder) {
  if (!unnamed_files_) {
    Call(folder);
    return nullptr;
  }
  Change(folder);
  const Node* parent = Find(folder);
  if (parent == nullptr) throw HostError{folder, ENOENT};
  if (parent->kind != Kind::kFolder) throw HostError{folder, ENOTDIR};
  const uint64_t inode = next_inode_++;
  Node& node = unnamed_[inode];
  node = Node{Kind::kFile, std::make_shared<std::vector<uint8_t>>(), false, 0, inode, ""};
  return std::make_unique<MemoryStream>(*this, folder, node, true);
}

bool MemoryHost::LinkUnnamed(HostStream& file, const std::string& path) {
  Change(path);
  NeedParent(path);
  auto found = unnamed_.find(file.inode());
  if (found == unnamed_.end()) throw HostError{path, EINVAL};
  if (Find(path, false) != nullptr) return false;
  nodes_[Resolve(path, false)] = found->second;
  unnamed_.erase(found);
  return true;
}

bool MemoryHost::Exchange(const std::string& a, const std::string& b) {
  Call(a);
  if (!exchange_) {
    Call(b);
    return false;
  }
  Change(b);
  auto first = nodes_.find(Resolve(a, false));
  auto second = nodes_.find(Resolve(b, false));
  if (first == nodes_.end()) throw HostError{a, ENOENT};
  if (second == nodes_.end()) return false;
  std::swap(first->second, second->second);
  return true;
}

std::optional<std::string> MemoryHost::RealPath(const std::string& path) {
  Call(path);
  const std::string real = Resolve(path, true);
  if (nodes_.count(real) == 0) return std::nullopt;
  return real;
}

void MemoryHost::Remove(const std::string& path) {
  Change(path);
  auto found = nodes_.find(Resolve(path, false));
  if (found == nodes_.end()) throw HostError{path, ENOENT};
  if (found->second.kind == Kind::kFolder) throw HostError{path, EISDIR};
  nodes_.erase(found);
}

bool MemoryHost::MakeFolder(const std::string& path) {
  Change(path);
  NeedParent(path);
  if (Find(path, false) != nullptr) return false;
  nodes_[Resolve(path, false)] = Node{Kind::kFolder, nullptr, false, 0, next_inode_++, ""};
  return true;
}

void MemoryHost::SetModified(const std::string& path, int64_t seconds) {
  Change(path);
  Node* node = Find(path);
  if (node == nullptr) throw HostError{path, ENOENT};
  node->modified = seconds;
}

void MemoryHost::SetReadOnly(const std::string& path) {
  Change(path);
  Node* node = Find(path);
  if (node == nullptr) throw HostError{path, ENOENT};
  node->read_only = true;
}

void MemoryHost::CopyPermissions(const std::string& from, const std::string& to) {
  Change(to);
  const Node* source = Find(from);
  Node* target = Find(to);
  if (source == nullptr) throw HostError{from, ENOENT};
  if (target == nullptr) throw HostError{to, ENOENT};
  target->read_only = source->read_only;
}

}  // namespace prodos
