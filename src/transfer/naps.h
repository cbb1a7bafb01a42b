// NAPS host names ("NuLib2 attribute preservation strings"), as CiderPress
// II and NuLib2 write them and cadius in upper case: the ProDOS name, "#",
// the file type in 2 and the aux type in 4 hex digits, "r" for a resource
// fork; characters a host name can't hold as "%" and two hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace prodos {

// "HELLO#040000", "Helvetica#c80000r".
std::string NapsName(const std::string& name, uint8_t file_type, uint16_t aux_type,
                     bool resource);

// "/", "%", control bytes and bytes from 128 up as "%xx"; "%" as "%%".
std::string EscapeNapsName(const std::string& name);
// "%%" as "%", "%xx" as that byte, "%00" dropped; a "%" that starts
// neither stays as it stands.
std::string UnescapeNapsName(const std::string& name);

struct NapsTag {
  std::string name;  // before the "#", unescaped
  uint8_t file_type = 0;
  uint16_t aux_type = 0;
  bool resource = false;
  std::string base;       // the host name up to the end of the hex digits
  std::string extension;  // what follows the tag ("" or from a ".")
};
// The tag of a host file name: the last "#", exactly 6 hex digits in either
// case, an optional "r" (or "R"), then the end or a "." and a host
// extension. std::nullopt for any other name, and for an empty name before
// the "#".
std::optional<NapsTag> ParseNaps(const std::string& host_name);

}  // namespace prodos
