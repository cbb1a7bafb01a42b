#include "shell/command_table.h"

#include <gtest/gtest.h>

namespace prodos {
namespace {

TEST(LookupCommandTest, ExactNamesThenFirstPrefixInTableOrder) {
  const std::pair<const char*, CommandCode> cases[] = {
      {"e", kExitCode},
      {"ex", kExitCode},
      {"exi", kExitCode},
      {"q", kExitCode},
      {"qui", kExitCode},
      {"h", kHelpCode},
      {"hel", kHelpCode},
      {"ho", kClearCode},
      {"o", kOpenCode},
      {"c", kCloseCode},
      {"cl", kCloseCode},
      {"clos", kCloseCode},
      {"ca", kCatalogCode},
      {"cat", kCatalogCode},
      {"cata", kCatalogCode},
      {"clr", kClearCode},
      {"clrsc", kClearCode},
      {"cls", kClearCode},
      {"d", kCatalogCode},
      {"l", kCatalogCode},
      {"p", kChangeDirCode},
      {"cd", kChangeDirCode},
      {"s", kStatCode},
      {"exp", kExportCode},
      {"expor", kExportCode},
      {"export", kExportCode},
      {"exportd", kExportDirCode},
      {"exportdi", kExportDirCode},
      {"exportdir", kExportDirCode},
      {"i", kImportCode},
      {"exportdirx", kNoCommand},
      {"helpme", kNoCommand},
      {"catalogxyz", kNoCommand},
      {"", kNoCommand},
      {"x", kNoCommand},
      {"cd\tsub", kNoCommand},
  };
  for (const auto& [typed, code] : cases) {
    std::string word = typed;
    EXPECT_EQ(LookupCommand(word), code) << "word '" << typed << "'";
  }
}

TEST(LookupCommandTest, LowerCasesTheCallersWord) {
  std::string word = "HeLp";
  EXPECT_EQ(LookupCommand(word), kHelpCode);
  EXPECT_EQ(word, "help");
  word = "\xc4XIT";  // a byte from 128 up is not a letter
  EXPECT_EQ(LookupCommand(word), kNoCommand);
  EXPECT_EQ(word, "\xc4xit");
}

TEST(CommandTableTest, EveryFullNameSelectsItsOwnRow) {
  for (const auto& row : kCommandTable) {
    std::string word = row.name;
    EXPECT_EQ(LookupCommand(word), row.code) << row.name;
  }
}

}  // namespace
}  // namespace prodos
