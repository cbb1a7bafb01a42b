// What the listing commands show of a DOS disk: the catalog as DOS 3.3's
// CATALOG prints it, each file's long form, the deleted files, the JSON
// forms, and what check found and mended.
#pragma once

#include <string>
#include <vector>

#include "dos/dos_volume.h"
#include "dos/dos_writer.h"
#include "host/console.h"

namespace prodos {

// "DISK VOLUME 254", an empty line, a line a file; a screen at a time.
void ListDosCatalog(Console& console, const DosVolume& volume);
// The CATALOG lines of the entries given (a pattern's), without the heading.
void ListDosEntries(Console& console, const std::vector<const DosEntry*>& entries);
// Each entry's long form, labelled, an empty line between them.
void ListDosLongForms(Console& console, const DosVolume& volume,
                      const std::vector<const DosEntry*>& entries);
// dir -d: the deleted entries, each as CATALOG would show it, and whether
// it can come back.
void ListDosDeleted(Console& console, const DosVolume& volume);

// dir -j and stat -j of a DOS disk, `name` as full paths call it.
std::string DosCatalogJson(const DosVolume& volume, const std::string& name);
std::string DosStatJson(const DosVolume& volume, const std::string& name, bool read_only);
// check -j.
std::string DosScanJson(const DosVolume& volume);

// check: every problem on a line of its own, the sectors marked used that
// no file names, then a summary line.
void ShowDosScanReport(Console& console, const DosVolume& volume);
// check fix: what the repair changed.
void ShowDosRepair(Console& console, const DosRepair& repair);

// stat's lines of a DOS disk.
void ShowDosStat(Console& console, const DosVolume& volume);

}  // namespace prodos
