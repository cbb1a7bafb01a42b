#include "host/host_system.h"

#include <errno.h>

#include <cstring>

#include "host/host_path.h"

namespace prodos {

std::vector<std::string> HostSystem::ListNames(const std::string& folder) {
  std::vector<std::string> names;
  for (HostEntry& entry : List(folder)) names.push_back(std::move(entry.name));
  return names;
}

bool HostSystem::LinkUnnamed(HostStream& file, const std::string& path) {
  (void)file;
  throw HostError{path, EINVAL};  // no host makes an unnamed file without this
}

std::string ShownHostPath(const std::string& path, const std::string& current_folder) {
  const std::string inside = current_folder == "/" ? "/" : current_folder + "/";
  if (path.size() > inside.size() && path.compare(0, inside.size(), inside) == 0)
    return path.substr(inside.size());
  return path;
}

std::string DescribeHostError(const HostError& error, const std::string& current_folder) {
  return ShownHostPath(error.path, current_folder) + ": " + std::strerror(error.error);
}

bool IsHostFolder(HostSystem& host, const std::string& absolute) {
  auto entry = host.Look(absolute);
  return entry && entry->folder;
}

std::string ExpandHostPath(HostSystem& host, const std::string& typed) {
  // The folders are asked for only when the path needs them.
  std::string normal = typed;
  for (char& c : normal) {
    if (c == '\\') c = '/';
  }
  const bool home = !normal.empty() && normal[0] == '~' &&
                    (normal.size() == 1 || normal[1] == '/');
  const bool relative = !home && !NamesDrive(normal) && (normal.empty() || normal[0] != '/');
  return ExpandHostPathFrom(typed, relative ? host.CurrentFolder() : "/",
                            home ? host.HomeFolder() : "");
}

void EnsureHostFolder(HostSystem& host, const std::string& folder) {
  if (folder.empty() || NamesDrive(folder)) return;
  std::string path;
  std::size_t at = 0;
  while (at < folder.size()) {
    std::size_t slash = folder.find('/', at + 1);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    at = slash;
    if (path.empty() || path == "/") continue;
    if (auto entry = host.Look(path)) {
      if (!entry->folder) throw HostError{path, ENOTDIR};
      continue;
    }
    if (!host.MakeFolder(path) && !IsHostFolder(host, path))
      throw HostError{path, ENOTDIR};
  }
}

}  // namespace prodos
