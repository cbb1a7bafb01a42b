#include "shell/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace prodos {
namespace {

using testing::RunShell;

TEST(InterpreterTest, StartsWithTheBannerAndEndsWithStatusZero) {
  TestScreen screen;
  auto result = RunShell(screen, {"quit"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(screen.Clears(), 1);
  EXPECT_EQ(result.output, std::string(kBanner) + "\n\nCommand: quit\n");
}

TEST(InterpreterTest, EndOfInputActsAsExit) {
  auto result = RunShell({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, std::string(kBanner) + "\n\nCommand: \n");
}

TEST(InterpreterTest, GuardsWithoutAnOpenImage) {
  auto result = RunShell({"dir", "close", "stat", "cd x", "export A", "exportdir",
                          "import", "foo", "", "   "});
  const char* disk_not_open = "Error: disk not open!\n\n";
  std::string expected = std::string(kBanner) + "\n\n";
  for (const char* typed :
       {"dir", "close", "stat", "cd x", "export A", "exportdir", "import"}) {
    expected += std::string("Command: ") + typed + "\n" + disk_not_open;
  }
  // A word that is no command is named; an empty line names nothing.
  expected += "Command: foo\nError: foo: Unknown command.\n\n";
  for (const char* typed : {"", "   "}) {
    expected += std::string("Command: ") + typed + "\nError: Unknown command.\n\n";
  }
  expected += "Command: \n";
  EXPECT_EQ(result.output, expected);
}

TEST(InterpreterTest, HelpGridCellsStartAtColumns1_21_41_61) {
  TestScreen screen;
  screen.QueueLine("HELP");
  Shell shell(screen, PosixHost());
  screen.QueueLine("e");
  shell.RunInterpreter({});
  // Banner, empty row, the prompt row, then the grid.
  EXPECT_EQ(screen.Row(4),
            "exit                quit                help                open $m");
  EXPECT_EQ(screen.Row(5),
            "close               dir -l              cat -l              ls -l");
  EXPECT_EQ(screen.Row(6),
            "catalog -l          cd [$p|..|/]        prefix $p           stat");
  EXPECT_EQ(screen.Row(7),
            "clrscr              cls                 home                export $p $m");
  EXPECT_EQ(screen.Row(8),
            "exportdir $m        import $m*.*        check [fix]         delete [-f] $p");
  EXPECT_EQ(screen.Row(9),
            "del [-f] $p         rename $p name      mkdir [-p] $p       create [-p] $p");
  EXPECT_EQ(
      screen.Row(10),
      "lock $p             unlock $p           settype $p type     show [-x|-r] $p");
  EXPECT_EQ(
      screen.Row(11),
      "type [-x|-r] $p     dump block          convert $m          copy [-r] $p dest");
  EXPECT_EQ(screen.Row(12),
            "cp [-r] $p dest     move [-r] $p dest   mv [-r] $p dest     volumes");
  EXPECT_EQ(
      screen.Row(13),
      "vols                newvol $m [n] [v]   undelete $p         touch $p [date]");
  EXPECT_EQ(screen.Row(14), "access $p dnbiwr    names [long|short]  restore $m");
  EXPECT_EQ(screen.Row(15), "$p = Prodos filename, $m = MsDos filename");
  EXPECT_EQ(screen.Row(16), "Type help COMMAND for more.");
  EXPECT_EQ(screen.Row(17), "");
  EXPECT_EQ(screen.Row(18), "Command: e");
}

TEST(InterpreterTest, HelpCellsNeverRunIntoEachOther) {
  // 20 columns a cell: a name and its hint keep to 18, two blanks between.
  for (const auto& row : kCommandTable) {
    EXPECT_LE(std::string(row.name).size() + 1 + std::string(row.hint).size(), 18u)
        << row.name;
  }
}

TEST(InterpreterTest, ClearScreenCommandsWorkWithoutAnImage) {
  TestScreen screen;
  RunShell(screen, {"home", "cls", "clrscr x"});
  EXPECT_EQ(screen.Clears(), 4);         // start-up and the three commands
  EXPECT_EQ(screen.Row(1), "Command:");  // the next prompt at the top left
}

TEST(InterpreterTest, MissingImageParameterReportsAndPrompts) {
  auto result = RunShell({"e"}, {"/nonexistent/nothing.po"});
  EXPECT_EQ(result.status, 4);  // the failed open is an error
  EXPECT_NE(result.output.find("file do not exit.\n\nCommand: e\n"),
            std::string::npos);
}

class ImplicitCommandTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::BrowseFixture().WriteTo(Path("work.po"));
  }
};

TEST_F(ImplicitCommandTest, SubdirectoryNameEntersItAndFileNameExportsIt) {
  auto result = RunShell({"games", "cd", "arcade", "cd", "cd /", "hello",
                          "letter.1 mine.txt", "nosuch", "open x", "e"},
                         {"work.po"});
  EXPECT_EQ(result.status, 4);  // "nosuch" and "open x" are errors
  EXPECT_NE(result.output.find("Command: cd\n/WORK/GAMES\n"), std::string::npos);
  EXPECT_NE(result.output.find("Command: cd\n/WORK/GAMES/ARCADE\n"), std::string::npos);
  EXPECT_NE(result.output.find("Command: nosuch\nError: nosuch: Unknown command.\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: open x\nError: x.hdv: file do not exit.\n\n"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFileBytes(Path("HELLO.TXT")), testing::Pattern(100));
  EXPECT_EQ(testing::ReadFileBytes(Path("mine.txt")), testing::Pattern(20, 3));
}

TEST_F(ImplicitCommandTest, CompletesCommandsProdosPathsAndHostPaths) {
  TestScreen screen;
  Shell shell(screen, PosixHost());
  using Names = std::vector<std::string>;
  auto complete = [&](const char* line, const char* word,
                      InputKind kind = InputKind::kCommand) {
    return shell.Completions(CompletionRequest{line, word, kind});
  };
  EXPECT_EQ(complete("", "cl").candidates, (Names{"close", "clrscr", "cls"}));
  EXPECT_TRUE(complete("cd ", "g").candidates.empty());  // no image open yet
  std::string tail = "work.po";
  std::string word = "open";
  shell.DispatchCommand(kOpenCode, word, tail);
  EXPECT_EQ(complete("cd ", "g").candidates, (Names{"GAMES/"}));
  EXPECT_EQ(complete("  prefix ", "B").candidates, (Names{"BASIC/"}));
  EXPECT_EQ(complete("exp ", "let").candidates, (Names{"LETTER.1", "LETTER.2"}));
  EXPECT_EQ(complete("", "he").candidates, (Names{"help", "HELLO"}));
  EXPECT_TRUE(complete("stat ", "g").candidates.empty());
  EXPECT_TRUE(complete("cd GAMES ", "x").candidates.empty());  // only the first argument
  // Name by name across "/", full pathnames too.
  EXPECT_EQ(complete("cd ", "GAMES/AR").candidates, (Names{"GAMES/ARCADE/"}));
  EXPECT_EQ(complete("dir -l ", "games/arcade/d").candidates,
            (Names{"games/arcade/DEEP/"}));
  EXPECT_EQ(complete("cd ", "/w").candidates, (Names{"/WORK/"}));
  EXPECT_EQ(complete("export ", "/WORK/GAMES/GAME1").candidates.size(), 7u);  // 1, 10-15
  // Host paths after the commands that take one, and at the prompts.
  std::filesystem::create_directory(Path("my folder"));
  testing::WriteFileBytes(Path("my folder/a b.txt"), {1});
  testing::WriteFileBytes(Path(".hidden"), {1});
  EXPECT_EQ(complete("export HELLO ", "my").candidates, (Names{"my folder/"}));
  EXPECT_TRUE(complete("export HELLO ", "my").host_paths);
  EXPECT_EQ(complete("import ", "my folder/").candidates, (Names{"my folder/a b.txt"}));
  EXPECT_EQ(complete("exportdir -r ", "m").candidates, (Names{"my folder/"}));
  EXPECT_EQ(complete("", "my f", InputKind::kHostPath).candidates, (Names{"my folder/"}));
  EXPECT_EQ(complete("import ", ".h").candidates, (Names{".hidden"}));
  const Names all = complete("import ", "").candidates;
  EXPECT_EQ(std::count(all.begin(), all.end(), ".hidden"), 0);
  EXPECT_TRUE(complete("export ", "my").candidates.empty());  // a ProDOS name goes first
  // After an option's value, the host path still comes.
  EXPECT_EQ(complete("restore ", "my").candidates, (Names{"my folder/"}));
  EXPECT_EQ(complete("restore -p 3 ", "my").candidates, (Names{"my folder/"}));
  EXPECT_EQ(complete("open -p 2 ", "my").candidates, (Names{"my folder/"}));
  EXPECT_EQ(complete("newvol --partitions cffa:4 ", "my").candidates,
            (Names{"my folder/"}));
  EXPECT_TRUE(complete("restore a.po ", "my").candidates.empty());
}

TEST_F(ImplicitCommandTest, LooksUpTheFirst15CharactersUpperCased) {
  testing::FixtureVolume v(280, "LONG");
  v.AddFile(testing::FixtureVolume::kRoot, "ABCDEFGHIJKLMNO", 0x04, testing::Pattern(5));
  v.WriteTo(Path("long.po"));
  auto result = RunShell({"abcdefghijklmnopq", "e"}, {"long.po"});
  EXPECT_EQ(testing::ReadFileBytes(Path("ABCDEFGH.TXT")), testing::Pattern(5));
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

TEST(ScriptOptionsTest, CommandsSplitAtSemicolonsAndLineEndsOutsideQuotes) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitCommands("cd GAMES; export HELLO"), (Lines{"cd GAMES", "export HELLO"}));
  EXPECT_EQ(SplitCommands("dir\nstat;;  "), (Lines{"dir", "stat"}));
  EXPECT_EQ(SplitCommands("export HELLO 'a;b.txt'; quit"),
            (Lines{"export HELLO 'a;b.txt'", "quit"}));
  EXPECT_TRUE(SplitCommands("").empty());
}

TEST(ScriptOptionsTest, AnAnswerGivenIsTakenWithoutReadingALine) {
  TestScreen screen;
  screen.QueueLine("n");
  screen.SetAnswer('y');
  EXPECT_EQ(screen.ReadAnswerChar(), 'y');
  EXPECT_EQ(screen.Transcript(), "y\n");
  EXPECT_EQ(screen.ReadLine(10), "n");  // the queued line is still there
}

class HelpTest : public testing::TempFolderTest {};

TEST_F(HelpTest, HelpOnOneCommand) {
  auto result = testing::RunShell({"help exp", "help del", "help nosuch", "help"});
  EXPECT_NE(
      result.output.find("Command: help exp\nexport [-p|-a|-t|-b|-g [-m]] [-k] PATH... [HOST]\n"),
      std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("  Example: export -p GAMES/PACMAN out/\n\nCommand: "),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: help del\ndelete [-f] PATH"), std::string::npos);
  EXPECT_NE(result.output.find("Command: help nosuch\nError: nosuch: Unknown command.\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Type help COMMAND for more.\n\nCommand: "),
            std::string::npos);
  // Every command of the table has its lines.
  for (const auto& row : kCommandTable) {
    TestScreen screen;
    Shell shell(screen, PosixHost());
    std::string word = "help";
    std::string tail = row.name;
    shell.DispatchCommand(kHelpCode, word, tail);
    EXPECT_EQ(screen.Transcript().find("Error"), std::string::npos) << row.name;
  }
}

TEST_F(HelpTest, ThePromptNamesTheDirectoryWhenAskedTo) {
  testing::BrowseFixture().WriteTo(Path("work.po"));
  TestScreen screen;
  for (const char* line : {"cd GAMES/ARCADE", "exit"}) screen.QueueLine(line);
  Shell shell(screen, PosixHost(), testing::FixedClock);
  Shell::Options options;
  options.prompt_path = true;
  shell.set_options(options);
  shell.RunInterpreter({"work.po"});
  EXPECT_NE(screen.Transcript().find("\n/WORK Command: cd GAMES/ARCADE\n"
                                     "/WORK/GAMES/ARCADE Command: exit\n"),
            std::string::npos)
      << screen.Transcript();
}

}  // namespace
}  // namespace prodos
