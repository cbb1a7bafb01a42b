#include "shell/help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "formats/image_table.h"
#include "test_support.h"

namespace prodos {
namespace {

class HelpFormatsTest : public testing::TempFolderTest {};

TEST_F(HelpFormatsTest, TheFormatsComeFromTheirTable) {
  auto result = testing::RunShell({"help convert", "help open", "help newvol"});
  // Word for word and line for line as before the lists were made.
  EXPECT_NE(result.output.find(
                "convert NEWFILE\n"
                "  Write the whole volume into a new image file of the format its name\n"
                "  gives: .po or .hdv (the blocks as they are), .2mg, .do or .dsk (DOS\n"
                "  order, 140K), .woz (140K, 400K or 800K), .nib (140K), .dc42 (400K or\n"
                "  800K), .sdk (a ShrinkIt disk archive); .gz after any of them\n"
                "  compresses it. An existing file is replaced only when you say so,\n"
                "  never an open image.\n"
                "  Example: convert /tmp/games.woz\n\n"),
            std::string::npos)
      << result.output;
  std::string joined;  // each command's lines as one paragraph
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 72u) << line;
    joined += line.starts_with("  ") ? line.substr(1) : "\n" + line;
  }
  EXPECT_NE(joined.find(" Open a disk image: " + ReadFormatsText() +
                        "; the content decides. A NAME without"),
            std::string::npos)
      << joined;
  EXPECT_NE(joined.find("(the format from the name: " + ShortFormatsText() +
                        "; 1600 blocks, or " + SmallFormatsText() + "; named BLANK)"),
            std::string::npos)
      << joined;
  EXPECT_NE(joined.find("open it beside the others. An existing file is never "
                        "replaced. Example: newvol /tmp/b.po 1600 BACKUP"),
            std::string::npos)
      << joined;
}

}  // namespace
}  // namespace prodos
