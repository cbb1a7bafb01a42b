#include "transfer/host_names.h"

#include "display/format.h"
#include "host/bounded.h"
#include "host/host_path.h"

namespace prodos {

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

std::string LongHostNameFor(const std::string& shown_name, uint8_t file_type,
                            const std::string& extension_name) {
  std::string name;
  for (char c : Bounded(shown_name, kProdosNameMax)) {
    // A ProDOS name holds letters, digits and dots; anything else a damaged
    // entry holds never becomes a separator or a control character.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '.';
    name.push_back(plain ? c : '_');
  }
  if (name.empty() || name[0] == '.') name = "_" + name;
  return name + "." + (extension_name.empty() ? FileTypeName(file_type) : extension_name);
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

}  // namespace prodos
