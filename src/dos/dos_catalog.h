// What a listing of a DOS volume shows: the lines DOS 3.3's CATALOG
// prints, and each file's long form. The lines are console-safe already
// (control and high characters of names in the visible-text form), so the
// shell only prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_volume.h"

namespace prodos {

// "DISK VOLUME 254", an empty line, then a line for each file.
std::vector<std::string> CatalogLines(const DosVolume& volume);
// "*A 002 HELLO": "*" for a locked file or a blank, the type letter, a
// blank, the sector count in three digits (modulo 1000), a blank, the name
// as stored, its trailing blanks cut. A deleted entry's line the same,
// without the byte that holds its old track.
std::string CatalogLine(const DosEntry& entry);

// A file's long form (deleted ones too).
struct DosLongForm {
  std::string name;         // console-safe, as CATALOG shows it
  std::string prodos_name;  // what a copy to ProDOS calls it (mixed case)
  char type_letter = 'T';
  uint8_t type_byte = 0;    // lock bit included
  uint8_t prodos_type = 0;  // what it converts to
  uint16_t prodos_aux = 0;
  bool locked = false;
  uint16_t sectors = 0;                  // as its entry says
  std::optional<uint32_t> length;        // bytes on the ProDOS side; none when unreadable
  std::optional<uint16_t> load_address;  // B files
  DosTs ts_list;
  bool deleted = false;
  bool recoverable = false;  // deleted: its sectors are still free
  std::string why_not;       // deleted and not recoverable: why
};
DosLongForm LongFormOf(const DosVolume& volume, const DosEntry& entry);

// The long form as labelled fields, in order: ("Name", "HELLO"),
// ("DOS type", "A ($02)"), ("ProDOS type", "$FC aux $0801"), ("Locked",
// "no"), ("Sectors", "2"), ("Length", "120"), ("Load address", "$2000"),
// ("T/S list", "T18 S15"), and for a deleted file ("Can come back", ...).
std::vector<std::pair<std::string, std::string>> LongFormFields(const DosLongForm& form);

}  // namespace prodos
