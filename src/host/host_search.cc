#include "host/host_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "host/host_file.h"
#include "host/host_path.h"

namespace prodos {

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  // Iterative matcher with one backtrack point for the last "*".
  std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<HostEntry> LookAtHostFile(const std::string& path) {
  struct stat info {};
  if (path.empty() || !HostCanName(path) || lstat(path.c_str(), &info) != 0)
    return std::nullopt;
  const bool link = S_ISLNK(info.st_mode);
  if (link && stat(path.c_str(), &info) != 0) return std::nullopt;  // a link to nothing
  HostEntry entry;
  entry.link = link;
  entry.name = LastComponent(path);
  entry.size = static_cast<uint64_t>(info.st_size);
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  entry.folder = S_ISDIR(info.st_mode);
  entry.modified = info.st_mtime;
  entry.attributes = AttributesOf(entry.name, info);
  return entry;
}

std::vector<HostEntry> FindHostEntries(const std::string& pattern, bool folders) {
  std::vector<HostEntry> found;
  auto slash = pattern.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  std::string wanted = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (wanted.empty() || !HostCanName(pattern)) return found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == ".." || !WildcardMatch(wanted, name)) continue;
    auto entry = LookAtHostFile(folder + (folder.back() == '/' ? "" : "/") + name);
    if (!entry || (entry->attributes & kAttrSystem)) continue;
    if (entry->folder && !folders) continue;
    found.push_back(std::move(*entry));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return found;
}

std::vector<std::string> FindHostFiles(const std::string& pattern, bool folders) {
  std::vector<std::string> names;
  for (auto& entry : FindHostEntries(pattern, folders))
    names.push_back(std::move(entry.name));
  return names;
}

std::vector<std::string> HostFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (!HostCanName(folder)) return names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* item = readdir(dir)) names.emplace_back(item->d_name);
  closedir(dir);
  return names;
}

}  // namespace prodos
