// Wildcard search of host files. The pattern's last component holds the
// wildcards: "*" any run, "?" one character, letters in either case, and
// "*.*" every name. Matches come sorted by name.
#pragma once

#include <string>
#include <vector>

namespace prodos {

bool WildcardMatch(const std::string& pattern, const std::string& name);

// Names (without folder) of the ordinary and hidden files in the pattern's
// folder that match, and with `folders` the folders too; system files never
// match.
std::vector<std::string> FindHostFiles(const std::string& pattern, bool folders = false);

}  // namespace prodos
