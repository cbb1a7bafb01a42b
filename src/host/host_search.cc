#include "host/host_search.h"

#include <dirent.h>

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

std::vector<std::string> FindHostFiles(const std::string& pattern, bool folders) {
  std::vector<std::string> found;
  auto slash = pattern.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  std::string wanted = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (wanted.empty()) return found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == ".." || !WildcardMatch(wanted, name)) continue;
    unsigned attributes = 0;
    if (!GetHostAttributes(folder + (folder.back() == '/' ? "" : "/") + name,
                           attributes)) {
      continue;
    }
    if (attributes & kAttrSystem) continue;
    if ((attributes & kAttrFolder) && !folders) continue;
    found.push_back(name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace prodos
