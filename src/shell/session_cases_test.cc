// What the session says, case by case: each typed line and the exact lines
// it gives (typing slips that are no way out, names that stay unique, error
// lines that name what they are about, exports that say where they went,
// patterns in dir, image names of no format, why a volume is read-only).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/binary2.h"
#include "test_support.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;

class SessionCasesTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    FixtureVolume alpha(280, "ALPHA");
    alpha.AddFile(FixtureVolume::kRoot, "HELLO", 4, Pattern(100, 1));
    alpha.AddFile(FixtureVolume::kRoot, "HELLO.TOO", 4, Pattern(10, 2));
    alpha.AddFile(FixtureVolume::kRoot, "OTHER", 6, Pattern(10, 3));
    alpha.WriteTo(Path("a.po"));
    FixtureVolume(280, "BETA").WriteTo(Path("b.po"));
    Binary2Entry entry;
    entry.name = "NOTE";
    entry.file_type = 4;
    entry.data = Pattern(20, 4);
    testing::WriteFileBytes(Path("files.bny"), WriteBinary2({entry}));
  }
  // The lines the typed line gives, between its echo and the next prompt.
  std::string After(const std::vector<std::string>& before, const std::string& line) {
    // Each case from the same folder: no export of an earlier one left.
    for (const auto& file : std::filesystem::directory_iterator(folder_)) {
      if (file.path().extension() == ".TXT") std::filesystem::remove(file.path());
    }
    std::vector<std::string> lines = before;
    lines.push_back(line);
    lines.push_back("volumes");  // the session goes on
    auto result = testing::RunShell(lines, {"a.po"});
    const std::string echo = "Command: " + line + "\n";
    const std::size_t from = result.output.rfind(echo);
    if (from == std::string::npos) return "(no echo) " + result.output;
    const std::size_t to = result.output.find("Command: ", from + echo.size());
    return result.output.substr(from + echo.size(),
                                to == std::string::npos ? std::string::npos
                                                        : to - from - echo.size());
  }
};

TEST_F(SessionCasesTest, EachLineAndWhatItSays) {
  const struct {
    std::vector<std::string> before;
    std::string line;
    std::string says;
  } cases[] = {
      // A slip of the keyboard is no way out: exit and quit take no words.
      {{}, "ex HELLO", "Error: Usage: exit [-f]\n\n"},
      {{}, "q x", "Error: Usage: exit [-f]\n\n"},
      {{}, "exit anything", "Error: Usage: exit [-f]\n\n"},
      // Two open volumes never share a name.
      {{"open b.po"}, "rename / ALPHA", "Error: A volume named /ALPHA is open already\n\n"},
      {{}, "open b.po AS ALPHA",
       "Error: A volume named /ALPHA is open already: open b.po AS NEWNAME\n\n"},
      // Error lines name what they are about.
      {{}, "cd NOPE1", "Error: NOPE1: Directory not found\n\n"},
      {{}, "export NOPE2", "Error: NOPE2: File not found\n\n"},
      {{}, "open games.po", "Error: games.po: file do not exit.\n\n"},
      {{}, "frob", "Error: frob: Unknown command.\n\n"},
      // Every export says where it went.
      {{}, "export HELLO", "HELLO -> HELLO.TXT\n"},
      {{"export HELLO"}, "HELLO", "HELLO -> HELLO0.TXT\n"},
      // Patterns and single entries in dir.
      {{}, "dir HELLO*",
       "\n HELLO           TXT    1 15-03-2024 14:05  15-03-2024 14:05       100 $0000\n"
       " HELLO.TOO       TXT    1 15-03-2024 14:05  15-03-2024 14:05        10 $0000\n\n"},
      {{}, "dir NOPE*", "Error: NOPE*: File not found\n\n"},
      // A name of no image format writes nothing.
      {{}, "newvol r.img",
       "Error: r.img: no image format has that name. It must end in .po, .hdv, .2mg, .do, "
       ".dsk, .woz, .nib, .dc42 (also .dc, .image) or .sdk, with .gz after it or not.\n\n"},
      // Why a volume is read-only; an archive of files is named as one.
      {{}, "open -r b.po",
       "\n/BETA            Access:+d+n-a+w+r (read-only: opened with -r)\n\n"},
      {{}, "open files.bny",
       "Error: Binary II file archive, not a disk: import it into a volume\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(After(c.before, c.line), c.says) << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("r.img")));
}

TEST_F(SessionCasesTest, OneLongEntryAndTheWayOutStillWorks) {
  const std::string long_form = After({}, "dir -l HELLO");
  EXPECT_NE(long_form.find("FileName     : HELLO          \n"), std::string::npos)
      << long_form;
  EXPECT_EQ(long_form.find("HELLO.TOO"), std::string::npos);
  // exit alone, and its prefix alone, still end the session.
  for (const char* word : {"exit", "e", "quit", "q"}) {
    auto result = testing::RunShell({word, "dir"}, {"a.po"});
    EXPECT_EQ(result.status, 0) << word;
    EXPECT_EQ(result.output.find("Command: dir"), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace prodos
