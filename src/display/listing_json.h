// The -j forms of dir, stat, check and volumes: one JSON document each,
// every field as the volume holds it, dates in ISO 8601 (or null).
#pragma once

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/json.h"
#include "volume/structures.h"
#include "volume/volume_scan.h"

namespace prodos {

class Volume;

// "2024-03-15T14:05", or std::nullopt for no date.
std::optional<std::string> IsoDate(uint32_t value);

// One entry: name as shown and raw, case bits, kind, type and its name,
// aux, access, blocks, the EOF of each fork, both dates, key block.
void WriteEntryJson(JsonWriter& json, const Volume& volume, const DirEntry& entry);

// dir -j: the directory of `key` (with `tree`, every directory below it,
// each as it is read), each under its full path (`path_of`) with its
// entries and whether it is damaged (a chain that loops, a block that can't
// be read: the entries read before it, and "reason"), then the volume's
// block totals, and the files and directories counted.
std::string DirectoryJson(const Volume& volume, uint16_t key, bool tree,
                          const std::function<std::string(uint16_t directory)>& path_of);

// stat -j.
std::string BitmapJson(const Volume& volume, const std::string& name, bool read_only);

// check -j: the notes (problems and notices apart), leaks, lost
// structures.
std::string ScanJson(const VolumeScan& scan);

}  // namespace prodos
