#include "shell/command_table.h"

#include <string_view>

namespace prodos {

CommandCode LookupCommand(std::string& word) {
  for (char& c : word) LowerChar(c);
  if (word.empty()) return kNoCommand;
  for (const auto& row : kCommandTable) {
    if (word == row.name) return row.code;
  }
  for (const auto& row : kCommandTable) {
    if (!row.whole_name_only && std::string_view(row.name).starts_with(word))
      return row.code;
  }
  return kNoCommand;
}

}  // namespace prodos
