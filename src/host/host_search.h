// Wildcard search of host files. The pattern's last component holds the
// wildcards: "*" any run, "?" one character, letters in either case, and
// "*.*" every name. Matches come sorted by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace prodos {

bool WildcardMatch(const std::string& pattern, const std::string& name);

// A host file as one look at it (stat) finds it.
struct HostEntry {
  std::string name;  // without folder
  uint64_t size = 0;
  uint64_t device = 0, inode = 0;
  bool folder = false;
  bool link = false;        // a symbolic link; the rest describes what it names
  unsigned attributes = 0;  // as GetHostAttributes gives them
  int64_t modified = 0;     // seconds
};
// One look at a host file; std::nullopt when there is none.
std::optional<HostEntry> LookAtHostFile(const std::string& path);

// The ordinary and hidden files in the pattern's folder that match, and
// with `folders` the folders too, sorted by name; system files never match.
std::vector<HostEntry> FindHostEntries(const std::string& pattern, bool folders = false);
// Their names.
std::vector<std::string> FindHostFiles(const std::string& pattern, bool folders = false);

// The names a folder holds (an empty set when it can't be read).
std::vector<std::string> HostFolderNames(const std::string& folder);

}  // namespace prodos
