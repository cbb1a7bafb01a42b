#include "transfer/host_names.h"

#include <errno.h>
#include <sys/stat.h>

#include "display/format.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/stop.h"

namespace prodos {

std::optional<std::string> HostNameFor(const std::string& prodos_name, uint8_t file_type,
                                       const std::string& folder,
                                       const std::string& extension_name) {
  const std::string place =
      folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return HostNameFor(
      prodos_name, file_type,
      [&](const std::string& name) { return HostFileExists(place + name); },
      extension_name);
}

std::optional<std::string> HostNameFor(
    const std::string& prodos_name, uint8_t file_type,
    const std::function<bool(const std::string&)>& taken,
    const std::string& extension_name) {
  std::string base;
  for (char c : Bounded(prodos_name, kProdosNameMax)) {
    if (c == '.') continue;
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    base.push_back(plain ? c : '_');  // never a separator or control character
  }
  base = Bounded(base, kHostBaseMax);
  if (base.empty()) base = "_";
  const std::string extension =
      "." + (extension_name.empty() ? FileTypeName(file_type) : extension_name);

  std::string candidate = base + extension;
  if (!taken(candidate)) return candidate;
  // Numbered names: one digit first, then two, and so on, the base cut so
  // that name and number keep to 8 characters.
  uint64_t first = 0, limit = 10;
  for (std::size_t digits = 1; digits <= kHostBaseMax; ++digits) {
    std::string prefix = base.substr(0, std::min(base.size(), kHostBaseMax - digits));
    for (uint64_t number = first; number < limit; ++number) {
      candidate = prefix + std::to_string(number) + extension;
      if (!taken(candidate)) return candidate;
    }
    first = limit;
    limit *= 10;
  }
  return std::nullopt;
}

std::string HostFolderNameFor(const std::string& prodos_name) {
  std::string name;
  for (char c : prodos_name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 (c >= '0' && c <= '9') || c == '.';
    name.push_back(plain ? c : '_');
  }
  // Never "", "." or "..": a folder of its own inside the one we write to.
  if (name.find_first_not_of('.') == std::string::npos) name = "_" + name;
  return name;
}

void EnsureHostFolder(const std::string& folder) {
  if (NamesDrive(folder)) HostIoStop(kDosInvalidDrive, IoSite::kFolderEnter);
  if (!HostCanName(folder)) HostIoStop(kDosPathNotFound, IoSite::kFolderMake);
  struct stat whole {};
  if (stat(folder.c_str(), &whole) == 0 && S_ISDIR(whole.st_mode)) return;  // all there
  std::string path;
  std::size_t start = 0;
  while (start < folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    std::string component = folder.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    path += "/" + component;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (mkdir(path.c_str(), 0777) != 0)
      HostIoStop(DosErrorFromErrno(errno), IoSite::kFolderMake);
  }
}

}  // namespace prodos
