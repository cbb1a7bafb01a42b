#include "dos/dos_catalog.h"

#include <cstdio>

#include "dos/dos_convert.h"
#include "dos/dos_writer.h"
#include "host/visible_text.h"

namespace prodos {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "$%0*X", digits, value);
  return text;
}

std::string ThreeDigits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03u", value % 1000);
  return text;
}

}  // namespace

std::string CatalogLine(const DosEntry& entry) {
  std::string line;
  line.push_back(entry.locked() ? '*' : ' ');
  line.push_back(entry.type_letter());
  line += " " + ThreeDigits(entry.sectors()) + " ";
  return line + VisibleImageText(entry.name());
}

std::vector<std::string> CatalogLines(const DosVolume& volume) {
  std::vector<std::string> lines = {"DISK VOLUME " + ThreeDigits(volume.volume_number()),
                                    ""};
  for (const DosEntry& entry : volume.files()) lines.push_back(CatalogLine(entry));
  return lines;
}

DosLongForm LongFormOf(const DosVolume& volume, const DosEntry& entry) {
  DosLongForm form;
  form.name = VisibleImageText(entry.name());
  form.type_letter = entry.type_letter();
  form.type_byte = entry.type_byte();
  form.locked = entry.locked();
  form.sectors = entry.sectors();
  form.ts_list = entry.ts_list();
  form.deleted = entry.deleted();
  const DosAsProdos file = ReadAsProdos(volume, entry, true);
  form.prodos_name = file.name;
  form.prodos_type = file.contents.file_type;
  form.prodos_aux = file.contents.aux_type;
  if (file.complete()) form.length = static_cast<uint32_t>(file.contents.data.size());
  if (entry.type() == kDosBinary) form.load_address = file.contents.aux_type;
  if (form.deleted) {
    const DosRecovery recovery = CheckRecovery(volume, entry);
    form.recoverable = recovery.possible;
    form.why_not = recovery.why;
  }
  return form;
}

std::vector<std::pair<std::string, std::string>> LongFormFields(const DosLongForm& form) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"Name", form.name},
      {"DOS type",
       std::string(1, form.type_letter) + " (" + Hex(form.type_byte & 0x7F, 2) + ")"},
      {"ProDOS type", Hex(form.prodos_type, 2) + " aux " + Hex(form.prodos_aux, 4)},
      {"Locked", form.locked ? "yes" : "no"},
      {"Sectors", std::to_string(form.sectors)},
      {"Length", form.length ? std::to_string(*form.length) : "unreadable"},
  };
  if (form.load_address) fields.push_back({"Load address", Hex(*form.load_address, 4)});
  fields.push_back({"T/S list", SectorName(form.ts_list)});
  if (form.deleted)
    fields.push_back({"Can come back", form.recoverable ? "yes" : "no: " + form.why_not});
  return fields;
}

}  // namespace prodos
