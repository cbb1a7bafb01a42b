// Host failures met by the commands that reach the host, through the host
// kept in memory: no real file, no root, no system path. Every failure is
// one error line, the session goes on, and nothing is left half written or
// lost on the host.
#include <gtest/gtest.h>

#include <errno.h>

#include <functional>

#include "host/memory_host.h"
#include "test_support.h"

namespace prodos {
namespace {

using testing::FilesFixture;

struct Outcome {
  int status;
  std::string output;
};

// The FILES fixture as /work/files.po of a fresh host, opened, then `lines`.
Outcome RunOn(MemoryHost& host, const std::vector<std::string>& lines, char answer = 0) {
  if (!host.Exists("/work/files.po")) host.AddFile("/work/files.po", FilesFixture().bytes());
  TestScreen screen;
  if (answer != 0) screen.SetAnswer(answer);
  std::vector<std::string> script = lines;
  script.push_back("stat");  // the session goes on after the failure
  script.push_back("exit");
  auto result = testing::RunShell(screen, script, {"files.po"}, testing::FixedClock, host);
  return {result.status, result.output};
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

// What no failure may leave: a file under a temporary name, or anything
// under the name the command was writing.
void ExpectNothingHalfWritten(const MemoryHost& host, const std::string& target) {
  for (const std::string& file : host.Files()) {
    EXPECT_EQ(file.find(".part"), std::string::npos) << file;
  }
  if (!target.empty()) {
    EXPECT_FALSE(host.Exists(target)) << target;
  }
}

TEST(HostFailuresTest, EachIsOneErrorLineAndTheSessionGoesOn) {
  struct Case {
    const char* what;
    std::function<void(MemoryHost&)> setup;
    std::string line;
    std::string error;   // the error line, whole
    std::string target;  // a file that must not be there after it
  };
  const Case cases[] = {
      {"export: a file in the path",
       [](MemoryHost& host) { host.AddFile("/work/out", {1}); },
       "export SEED100 out/seed.txt", "Error: out: Not a directory", "/work/out/seed.txt"},
      {"export: permission", [](MemoryHost& host) { host.FailPath("/work/locked", EACCES); },
       "export SEED100 locked/seed.txt", "Error: locked/seed.txt: Permission denied",
       "/work/locked/seed.txt"},
      {"export: full disk", [](MemoryHost& host) { host.LimitSpace(300); },
       "export SAP1000 sap.bin", "Error: sap.bin: No space left on device", "/work/sap.bin"},
      {"export: name too long", [](MemoryHost& host) { host.LimitNameLength(12); },
       "export SEED100 averyverylongname.txt",
       "Error: averyverylongname.txt: File name too long", ""},
      {"export: missing folder that can't be made",
       [](MemoryHost& host) { host.FailPath("/work/gone", ENOENT); },
       "export SEED100 gone/seed.txt", "Error: gone/seed.txt: No such file or directory",
       "/work/gone/seed.txt"},
      {"exportdir: a file in the path",
       [](MemoryHost& host) { host.AddFile("/work/out", {1}); }, "exportdir out/sub",
       "Error: out: Not a directory", ""},
      {"exportdir: full disk", [](MemoryHost& host) { host.LimitSpace(1500); },
       "exportdir backup", "Error: backup/TREE200K.BIN: No space left on device",
       "/work/backup/TREE200K.BIN"},
      {"exportdir: permission", [](MemoryHost& host) { host.FailPath("/work/ro", EACCES); },
       "exportdir ro", "Error: ro: Permission denied", ""},
      {"import: permission",
       [](MemoryHost& host) {
         host.AddFile("/work/in/a.txt", {1, 2, 3});
         host.FailPath("/work/in/a.txt", EACCES);
       },
       "import in/a.txt", "Error: in/a.txt: Permission denied", ""},
      {"import: name too long",
       [](MemoryHost& host) { host.LimitNameLength(10); }, "import in/averylongname.txt",
       "Error: in/averylongname.txt: File name too long", ""},
      {"open: permission",
       [](MemoryHost& host) {
         host.AddFile("/work/other.po", FilesFixture().bytes());
         host.FailPath("/work/other.po", EACCES);
       },
       "close\nopen other.po\nopen files.po", "Error: other.po: Permission denied", ""},
      {"open: name too long", [](MemoryHost& host) { host.LimitNameLength(12); },
       "close\nopen averyverylongname.po\nopen files.po",
       "Error: averyverylongname.po: File name too long", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryHost host;
    host.AddFile("/work/files.po", FilesFixture().bytes());
    c.setup(host);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= c.line.size();) {
      const std::size_t end = std::min(c.line.find('\n', at), c.line.size());
      lines.push_back(c.line.substr(at, end - at));
      at = end + 1;
    }
    const Outcome run = RunOn(host, lines);
    EXPECT_EQ(run.status, 4) << run.output;
    EXPECT_EQ(Count(run.output, "Error: "), 1) << run.output;
    EXPECT_NE(run.output.find(c.error + "\n\nCommand: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Command: stat\n"), std::string::npos);
    ExpectNothingHalfWritten(host, c.target);
    // The image itself is as it was.
    EXPECT_EQ(*host.Bytes("/work/files.po"), FilesFixture().bytes());
  }
}

TEST(HostFailuresTest, ExportWritesIntoDevicesAndThroughLinksAndReplacesOnlyWhole) {
  const std::vector<uint8_t> old_bytes = {9, 9, 9};
  // A device takes the bytes and stays; nothing replaces it.
  {
    MemoryHost host;
    host.AddDevice("/work/null");
    const Outcome run = RunOn(host, {"export SAP1000 null"}, 'y');
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.device_bytes(), 1000u);
    EXPECT_TRUE(host.Exists("/work/null"));
    EXPECT_FALSE(host.Bytes("/work/null"));  // still a device, not a file
  }
  // A link is written through: the file it leads to gets the bytes.
  {
    MemoryHost host;
    host.AddFile("/work/real.bin", old_bytes);
    host.AddLink("/work/link.bin", "real.bin");
    const Outcome run = RunOn(host, {"export SEED100 link.bin"}, 'y');
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.Bytes("/work/real.bin"), testing::ExpectedFilesFixtureBytes("SEED100"));
    EXPECT_TRUE(host.Exists("/work/link.bin"));
  }
  // An existing file is replaced only by a whole copy: a failure halfway
  // leaves it as it was.
  {
    MemoryHost host;
    host.AddFile("/work/old.bin", old_bytes, false, 1234);
    host.LimitSpace(600);
    const Outcome run = RunOn(host, {"export SAP1000 old.bin"}, 'y');
    EXPECT_EQ(run.status, 4) << run.output;
    EXPECT_EQ(host.Bytes("/work/old.bin"), old_bytes);
    EXPECT_EQ(host.Modified("/work/old.bin"), 1234);
    ExpectNothingHalfWritten(host, "");
  }
  // Declined, nothing is touched; agreed, the whole new copy is there.
  {
    MemoryHost host;
    host.AddFile("/work/old.bin", old_bytes, true);
    Outcome run = RunOn(host, {"export SEED100 old.bin"}, 'n');
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host.Bytes("/work/old.bin"), old_bytes);
    run = RunOn(host, {"export SEED100 old.bin"}, 'y');
    EXPECT_EQ(host.Bytes("/work/old.bin"), testing::ExpectedFilesFixtureBytes("SEED100"));
    EXPECT_TRUE(host.IsReadOnly("/work/old.bin"));  // its permissions kept
  }
}

TEST(HostFailuresTest, SalvageKeepsWhatCanBeRead) {
  // The FILES volume cut after block 300: TREE200K's data runs past it.
  std::vector<uint8_t> cut = FilesFixture().bytes();
  cut.resize(300 * 512);
  MemoryHost host;
  host.AddFile("/work/files.po", cut);
  Outcome run = RunOn(host, {"exportdir out", "exportdir -k kept"});
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_NE(run.output.find("Error: TREE200K: block 300 lies past the end of the image"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("3 files exported, 3 not readable.\n"), std::string::npos);
  EXPECT_NE(run.output.find("6 files exported.\n"), std::string::npos);
  for (const char* name : {"SEED0", "SEED100", "SAP1000"}) {
    EXPECT_EQ(host.Bytes("/work/out/" + std::string(name) + ".BIN"),
              testing::ExpectedFilesFixtureBytes(name))
        << name;
  }
  EXPECT_FALSE(host.Exists("/work/out/TREE200K.BIN"));  // nothing half written
  // -k: the blocks that could be read as they are, the others zeros.
  const auto tree = host.Bytes("/work/kept/TREE200K.BIN");
  ASSERT_TRUE(tree);
  const std::vector<uint8_t> whole = testing::ExpectedFilesFixtureBytes("TREE200K");
  ASSERT_EQ(tree->size(), whole.size());
  std::size_t same = 0, zeros = 0;
  for (std::size_t block = 0; block * 512 < whole.size(); ++block) {
    const std::size_t end = std::min(whole.size(), (block + 1) * 512);
    const bool equal = std::equal(tree->begin() + block * 512, tree->begin() + end,
                                  whole.begin() + block * 512);
    const bool zero = std::all_of(tree->begin() + block * 512, tree->begin() + end,
                                  [](uint8_t b) { return b == 0; });
    same += equal;
    zeros += zero && !equal;
    EXPECT_TRUE(equal || zero) << block;
  }
  EXPECT_GT(same, 200u);
  EXPECT_GT(zeros, 50u);
  // Numbered as the volume numbers them, as the error without -k was.
  EXPECT_NE(run.output.find("TREE200K: blocks 300-405 could not be read: zeros in their "
                            "place.\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("SPARSE: block 406 could not be read: zeros in its place.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace prodos
