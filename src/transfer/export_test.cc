#include "transfer/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "host/clock.h"
#include "host/memory_host.h"
#include "test_support.h"
#include "transfer/apple_single.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;

class ExportTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    testing::FilesFixture().WriteTo(Path("files.po"));
    image_before_ = ReadFileBytes(Path("files.po"));
  }
  testing::RunResult Run(const std::vector<std::string>& lines) {
    auto all = lines;
    all.push_back("exit");
    return RunShell(all, {"files.po"});
  }
  std::vector<uint8_t> image_before_;
};

TEST_F(ExportTest, EveryShapeComesOutByteForByte) {
  const char* names[] = {"SEED0", "SEED100", "SAP1000", "TREE200K", "SPARSE", "TREEHOLE"};
  std::vector<std::string> lines;
  for (const char* name : names)
    lines.push_back(std::string("export ") + name + " " + name + ".out");
  auto result = Run(lines);
  EXPECT_EQ(result.status, 0) << result.output;
  for (const char* name : names) {
    EXPECT_EQ(ReadFileBytes(Path(std::string(name) + ".out")),
              testing::ExpectedFilesFixtureBytes(name))
        << name;
  }
  EXPECT_EQ(ReadFileBytes(Path("files.po")), image_before_);  // export only reads
}

// Where the image's blocks cannot be copied inside the kernel (here a
// device in memory; a DOS-order image on disk), the bytes go through a
// buffer: the same bytes, holes and all.
TEST_F(ExportTest, ForksCopiedByHandComeOutTheSame) {
  testing::TestVolume volume = testing::AttachMemory(testing::FilesFixture().bytes());
  for (const char* name :
       {"SEED0", "SEED100", "SAP1000", "TREE200K", "SPARSE", "TREEHOLE"}) {
    const DirEntry entry = testing::EntryIn(volume, name).entry;
    {
      auto file = PosixHost().CreateNew(Path("out"));
      ASSERT_TRUE(file);
      EXPECT_TRUE(CopyForkTo(volume, ForkOf(entry), *file, false).empty());
      file->Close();
    }
    EXPECT_EQ(ReadFileBytes(Path("out")), testing::ExpectedFilesFixtureBytes(name))
        << name;
    std::filesystem::remove(Path("out"));
  }
}

TEST_F(ExportTest, APointerOf65535IsOutsideTheVolume) {
  // 65535 is also what stands for a pointer that could not be read: one
  // that says it is reported as the block it names.
  testing::FixtureVolume v(1600, "V");
  const DirEntry file =
      v.AddFile(testing::FixtureVolume::kRoot, "ODD", 6, testing::Pattern(3000, 4));
  BlockBuffer index = v.Block(file.key_pointer());
  SetIndexPointer(index, 2, 0xFFFF);
  v.SetBlock(file.key_pointer(), index);
  v.WriteTo(Path("odd.po"));
  const auto result =
      RunShell({"export ODD odd.bin", "export -k ODD kept.bin", "exit"}, {"odd.po"});
  EXPECT_NE(result.output.find("Error: ODD: block 65535 lies outside the volume\n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(Path("odd.bin")));
  EXPECT_EQ(ReadFileBytes(Path("kept.bin")).size(), 3000u);
}

// With -k or without, a block that can't be read is named by the number
// the volume gives it, the same in both messages.
TEST_F(ExportTest, UnreadableBlocksAreNumberedAsTheVolumeNumbersThem) {
  struct Case {
    const char* what;
    std::size_t size;  // of the file: a sapling, or a tree past 128 KB
    int slot;          // of the pointer changed in its key block
    int block;         // what it is set to; -1 for its own key block
    const char* error;
    const char* kept;
  } kCases[] = {
      {"past the volume", 3000, 2, 40000, "block 40000 lies outside the volume",
       "block 40000 could not be read: zeros in its place."},
      {"its own index block", 3000, 1, -1, "can't be read", "could not be read"},
      {"a tree's index block past the volume", 200000, 0, 3000,
       "block 3000 lies outside the volume",
       "block 3000 could not be read: zeros in its place."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::FixtureVolume v(1600, "V");
    const DirEntry file =
        v.AddFile(testing::FixtureVolume::kRoot, "ODD", 6, testing::Pattern(c.size, 4));
    const uint16_t key = file.key_pointer();
    const uint16_t to = c.block < 0 ? key : static_cast<uint16_t>(c.block);
    BlockBuffer index = v.Block(key);
    SetIndexPointer(index, c.slot, to);
    v.SetBlock(key, index);
    v.WriteTo(Path("odd.po"));
    const auto result =
        RunShell({"export ODD odd.bin", "export -k ODD kept.bin", "exit"}, {"odd.po"});
    const std::string number = std::to_string(to);
    const std::string error = c.block < 0 ? "block " + number + " " + c.error : c.error;
    const std::string kept = c.block < 0 ? "block " + number + " " + c.kept : c.kept;
    EXPECT_NE(result.output.find("Error: ODD: " + error), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("ODD: " + kept), std::string::npos) << result.output;
    EXPECT_EQ(ReadFileBytes(Path("kept.bin")).size(), c.size);
    std::filesystem::remove(Path("kept.bin"));
  }
}

TEST_F(ExportTest, DerivedNameAndNumbering) {
  auto result = Run({"export sap1000", "export SAP1000", "sap1000"});
  EXPECT_EQ(ReadFileBytes(Path("SAP1000.BIN")),
            testing::ExpectedFilesFixtureBytes("SAP1000"));
  EXPECT_EQ(ReadFileBytes(Path("SAP10000.BIN")),
            testing::ExpectedFilesFixtureBytes("SAP1000"));
  EXPECT_EQ(ReadFileBytes(Path("SAP10001.BIN")),
            testing::ExpectedFilesFixtureBytes("SAP1000"));
  EXPECT_EQ(result.output.find("Overwrite"), std::string::npos);
}

TEST_F(ExportTest, TypedHostNamesAreKeptWholeAndFoldersMade) {
  auto result = Run({"export SEED100 out/sub/hello_world.text"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFileBytes(Path("out/sub/hello_world.text")),
            testing::ExpectedFilesFixtureBytes("SEED100"));
}

TEST_F(ExportTest, OverwriteAnswers) {
  const std::pair<const char*, bool> answers[] = {
      {"y", true}, {"Y", true},  {"j", true},  {"J", true}, {"s", true},
      {"S", true}, {"n", false}, {"x", false}, {"", false}, {"yes", true}};
  for (auto [answer, yes] : answers) {
    testing::WriteFileBytes(Path("target"), {1, 2, 3});
    auto result = Run({"export SEED100 target", answer});
    EXPECT_NE(result.output.find("File exists. Overwrite? " + std::string(answer) + "\n"),
              std::string::npos);
    const std::vector<uint8_t> untouched = {1, 2, 3};
    EXPECT_EQ(ReadFileBytes(Path("target")),
              yes ? testing::ExpectedFilesFixtureBytes("SEED100") : untouched)
        << "answer '" << answer << "'";
  }
}

TEST_F(ExportTest, RefusalsCreateNothing) {
  auto result = Run({"export NOSUCH", "export SUBDIR", "export ODD odd.out", "FILES",
                     "export SEED100 files.po", "export SEED100 " + Path("files.po")});
  EXPECT_EQ(result.status, 4);
  EXPECT_NE(result.output.find("Command: export NOSUCH\nError: NOSUCH: File not found\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: export SUBDIR\nError: SUBDIR: Not a file!\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: export ODD odd.out\nError: ODD: Not a file!\n\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: FILES\nError: FILES: Not a file!\n\n"),
            std::string::npos);
  EXPECT_NE(
      result.output.find(
          "Command: export SEED100 files.po\nError: Can't overwrite the open disk!\n\n"),
      std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("SUBDIR.DIR")));
  EXPECT_FALSE(std::filesystem::exists(Path("odd.out")));
  EXPECT_EQ(ReadFileBytes(Path("files.po")), image_before_);
}

TEST_F(ExportTest, WildcardCharactersAndLinksInHostPathsAreAskedAbout) {
  // "?" and "*" in a folder's name are plain characters: the file there is
  // asked about, and the open image refused. A link that leads nowhere is
  // asked about too, not written through.
  std::filesystem::create_directory(Path("q?*"));
  std::filesystem::rename(Path("files.po"), Path("q?*/files.po"));
  testing::WriteFileBytes(Path("q?*/keep"), {1, 2, 3});
  symlink("elsewhere", Path("q?*/link").c_str());
  auto result = RunShell({"export SEED100 " + Path("q?*/keep"), "n",
                          "export SEED100 " + Path("q?*/files.po"),
                          "export SEED100 " + Path("q?*/link"), "n", "exit"},
                         {Path("q?*/files.po")});
  EXPECT_EQ(result.status, 4);  // the refusal of the open disk is an error
  EXPECT_NE(result.output.find("keep\nFile exists. Overwrite? n\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Error: Can't overwrite the open disk!"),
            std::string::npos);
  EXPECT_NE(result.output.find("link\nFile exists. Overwrite? n\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("q?*/keep")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadFileBytes(Path("q?*/files.po")), image_before_);
  EXPECT_FALSE(std::filesystem::exists(Path("q?*/elsewhere")));
}

TEST_F(ExportTest, ExportDirectoryWritesEveryFileOnce) {
  testing::BrowseFixture().WriteTo(Path("work.po"));
  auto result =
      RunShell({"exportdir", "exportdir 'out/with blank'", "exit"}, {"work.po"});
  EXPECT_NE(result.output.find(
                "Exporting... HELLO.TXT\nExporting... LETTER1.TXT\n"
                "Exporting... LETTER2.TXT\n3 files exported.\nCommand: exportdir"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("LETTER2.TXT")), testing::Pattern(30, 4));
  EXPECT_FALSE(std::filesystem::exists(Path("GAMES.DIR")));
  // Into a folder, made when missing.
  EXPECT_NE(result.output.find("Exporting... out/with blank/HELLO.TXT\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("out/with blank/LETTER2.TXT")), testing::Pattern(30, 4));
}

TEST_F(ExportTest, ExportDirectoryWritesThroughNoLinkToAFolder) {
  testing::BrowseFixture().WriteTo(Path("work.po"));
  std::filesystem::create_directories(Path("out"));
  std::filesystem::create_directories(Path("elsewhere"));
  symlink(Path("elsewhere").c_str(), Path("out/GAMES").c_str());
  auto result = RunShell({"exportdir -r out", "exit"}, {"work.po"});
  EXPECT_NE(result.output.find("Error: out/GAMES is a symbolic link: nothing is written "
                               "through it"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(std::filesystem::is_empty(Path("elsewhere")));
  // The rest of the tree goes out.
  EXPECT_EQ(ReadFileBytes(Path("out/LETTER2.TXT")), testing::Pattern(30, 4));
  EXPECT_TRUE(std::filesystem::exists(Path("out/BASIC")));
  EXPECT_EQ(result.status, 4);
}

TEST_F(ExportTest, SameBaseNamesAreNumbered) {
  testing::FixtureVolume v(280, "V");
  v.AddFile(2, "LONGNAME.A", 4, testing::Pattern(3, 1));
  v.AddFile(2, "LONGNAMEB", 4, testing::Pattern(3, 2));
  v.WriteTo(Path("v.po"));
  RunShell({"exportdir", "exit"}, {"v.po"});
  EXPECT_EQ(ReadFileBytes(Path("LONGNAME.TXT")), testing::Pattern(3, 1));
  EXPECT_EQ(ReadFileBytes(Path("LONGNAM0.TXT")), testing::Pattern(3, 2));
}

TEST_F(ExportTest, SameBaseNamesAreNumberedInAFolderTheExportMakesAndAgainLater) {
  testing::FixtureVolume v(280, "V");
  const uint16_t sub = v.AddSubdir(2, "SUB");
  v.AddFile(sub, "LONGNAME.A", 4, testing::Pattern(3, 1));
  v.AddFile(sub, "LONGNAMEB", 4, testing::Pattern(3, 2));
  v.WriteTo(Path("v.po"));
  // The folders are new: the names given in them are the only ones there.
  RunShell({"exportdir -r out", "exit"}, {"v.po"});
  EXPECT_EQ(ReadFileBytes(Path("out/SUB/LONGNAME.TXT")), testing::Pattern(3, 1));
  EXPECT_EQ(ReadFileBytes(Path("out/SUB/LONGNAM0.TXT")), testing::Pattern(3, 2));
  // Again into the same folders, which hold those names now: new ones.
  RunShell({"exportdir -r out", "exit"}, {"v.po"});
  EXPECT_EQ(ReadFileBytes(Path("out/SUB/LONGNAME.TXT")), testing::Pattern(3, 1));
  EXPECT_EQ(ReadFileBytes(Path("out/SUB/LONGNAM1.TXT")), testing::Pattern(3, 1));
  EXPECT_EQ(ReadFileBytes(Path("out/SUB/LONGNAM2.TXT")), testing::Pattern(3, 2));
}

TEST_F(ExportTest, HostFailuresAreReportedAndTheSessionGoesOn) {
  testing::WriteFileBytes(Path("blocked"), {});
  auto blocked = Run({"export SEED100 blocked/x.txt", "export SEED100 ok.txt"});
  EXPECT_EQ(blocked.status, 4);
  EXPECT_NE(blocked.output.find("Error: blocked: Not a directory\n"), std::string::npos)
      << blocked.output;
  EXPECT_EQ(ReadFileBytes(Path("ok.txt")), testing::ExpectedFilesFixtureBytes("SEED100"));
  // A NUL byte would end the name early for the host: "a" would be
  // written in place of the name typed. No host name holds one.
  using namespace std::string_literals;
  for (const std::string& line : {"export SEED100 a\0b"s, "exportdir a\0b"s}) {
    auto nul = Run({line});
    EXPECT_EQ(nul.status, 4) << nul.output;
    EXPECT_FALSE(std::filesystem::exists(Path("a")));
  }
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;

// What a round trip must keep of a file.
struct Kept {
  std::string name;
  uint16_t case_bits;
  uint8_t storage_kind;  // extended or not
  uint8_t type;
  uint16_t aux;
  uint8_t access;
  uint32_t created, modified;
  std::vector<uint8_t> data;
  std::optional<std::vector<uint8_t>> resource;
};

std::vector<Kept> FilesOf(const std::vector<uint8_t>& image) {
  testing::TestVolume volume = testing::AttachMemory(image);
  std::vector<Kept> files;
  ForEachEntry(volume, kRootBlock, [&](const EntryRef& ref) {
    const DirEntry& e = ref.entry;
    Kept kept{
        e.name(),      CaseBits(e),  static_cast<uint8_t>(e.storage_type() == 5 ? 5 : 1),
        e.file_type(), e.aux_type(), e.access(),
        e.creation(),  e.last_mod(), {},
        std::nullopt};
    const FileForks forks = ReadFileForks(volume, e);
    kept.data = ReadForkBytes(volume, forks.data);
    if (forks.resource) kept.resource = ReadForkBytes(volume, *forks.resource);
    files.push_back(kept);
    return false;
  });
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return files;
}

class RoundTripTest : public testing::TempFolderTest {};

TEST_F(RoundTripTest, NapsAndAppleSingleKeepEverything) {
  const uint32_t when = EncodeDateTime({1991, 7, 4, 18, 45});
  const uint32_t later = EncodeDateTime({2024, 12, 24, 9, 30});
  // NAPS keeps one date, the host file's modification time; AppleSingle
  // keeps both.
  for (bool naps : {true, false}) {
    SCOPED_TRACE(naps ? "NAPS" : "AppleSingle");
    FixtureVolume v(1600, "SRC");
    auto options = [&](uint8_t access, uint16_t aux, const std::string& mixed) {
      testing::FileOptions o;
      o.access = access;
      o.aux_type = aux;
      o.created = when;
      o.modified = naps ? when : later;
      o.case_bits = CaseBitsFor(mixed);
      return o;
    };
    v.AddFile(2, "README", 0x04, Pattern(300, 1), options(0xE3, 0, "ReadMe"));
    v.AddFile(2, "F1.BIN", 0x06, Pattern(5000, 2), options(0x21, 0x0803, "F1.BIN"));
    v.AddFile(2, "PRODOS", 0xFF, Pattern(200000, 3), options(0xE3, 0x2000, "PRODOS"));
    auto sparse = options(0xE3, 0, "Sparse.Data");
    sparse.holes = {1, 2};
    v.AddFile(2, "SPARSE.DATA", 0x06, Pattern(3000, 4), sparse);
    v.AddExtendedFile(2, "GSHK", 0xB3, Pattern(2000, 5), Pattern(900, 6),
                      options(0xE3, 0xDB07, "GSHK"));
    v.AddExtendedFile(2, "HELVETICA", 0xC8, {}, Pattern(3000, 7),
                      options(0xE3, 0, "Helvetica"));
    v.WriteTo(Path("src.po"));
    auto out = testing::RunShell({naps ? "exportdir -p out" : "exportdir -a out", "exit"},
                                 {"src.po"});
    ASSERT_EQ(out.status, 0) << out.output;
    FixtureVolume(1600, "DST").WriteTo(Path("dst.po"));
    auto in = testing::RunShell({"import out/*", "exit"}, {"dst.po"});
    ASSERT_EQ(in.status, 0) << in.output;
    EXPECT_EQ(in.output.find("Error"), std::string::npos) << in.output;

    const auto before = FilesOf(v.bytes());
    const auto after = FilesOf(ReadFileBytes(Path("dst.po")));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].name);
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_EQ(after[i].case_bits, before[i].case_bits);
      EXPECT_EQ(after[i].storage_kind, before[i].storage_kind);
      EXPECT_EQ(after[i].type, before[i].type);
      EXPECT_EQ(after[i].aux, before[i].aux);
      EXPECT_EQ(after[i].access, before[i].access);
      EXPECT_EQ(after[i].created, before[i].created);
      EXPECT_EQ(after[i].modified, before[i].modified);
      EXPECT_EQ(after[i].data, before[i].data);
      EXPECT_EQ(after[i].resource, before[i].resource);
    }
    EXPECT_TRUE(testing::CheckVolume(ReadFileBytes(Path("dst.po"))).empty())
        << ::testing::PrintToString(testing::CheckVolume(ReadFileBytes(Path("dst.po"))));
    std::filesystem::remove_all(Path("out"));
  }
}

TEST_F(RoundTripTest, NapsNamesAndTheirFiles) {
  FixtureVolume v(1600, "SRC");
  testing::FileOptions locked;
  locked.access = 0x21;
  locked.case_bits = CaseBitsFor("Hello");
  v.AddFile(2, "HELLO", 0x04, Pattern(10), locked);
  v.AddExtendedFile(2, "FONT", 0xC8, Pattern(20), Pattern(30));
  DirEntry undated = v.AddFile(2, "UNDATED", 0x06, Pattern(5));
  for (std::size_t pos = 4; pos + 39 <= 511; pos += 39) {
    if (DirEntry::At(v.Block(2), pos).name() == "UNDATED") {
      std::fill_n(v.At(2, pos + 24), 4, 0);  // no creation date
      std::fill_n(v.At(2, pos + 33), 4, 0);  // and no modification date
    }
  }
  (void)undated;
  v.WriteTo(Path("src.po"));
  std::filesystem::create_directory(Path("out"));
  const int64_t now = std::time(nullptr);
  auto result = testing::RunShell(
      {"export -p HELLO out", "export -p FONT out", "export -p UNDATED out",
       "export FONT plain", "export -a FONT out", "exit"},
      {"src.po"});
  EXPECT_NE(
      result.output.find("Command: export FONT plain\n"
                         "The resource fork is left out: export -p or -a keeps it.\n"),
      std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("out/Hello#040000")), Pattern(10));
  EXPECT_EQ(ReadFileBytes(Path("out/FONT#c80000")), Pattern(20));
  EXPECT_EQ(ReadFileBytes(Path("out/FONT#c80000r")), Pattern(30));
  EXPECT_EQ(ReadFileBytes(Path("plain")), Pattern(20));
  EXPECT_TRUE(HasAppleSingleMagic(ReadFileBytes(Path("out/FONT.as"))));
  struct stat info {};
  ASSERT_EQ(stat(Path("out/Hello#040000").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);  // its write bit is clear: no write permission
  EXPECT_EQ(HostModificationTime(Path("out/Hello#040000")),
            HostTimeOf(testing::kFixtureDate));
  ASSERT_EQ(stat(Path("out/UNDATED#060000").c_str(), &info), 0);
  EXPECT_GE(info.st_mtime, now - 5);  // no date: the time of the export
}

TEST_F(RoundTripTest, ImportRecognisesTheFormsAndPassesOverBadOnes) {
  std::filesystem::create_directory(Path("in"));
  testing::WriteFileBytes(Path("in/ALONE#c80000r"),
                          Pattern(40));  // a resource fork alone
  testing::WriteFileBytes(Path("in/textfile#040000.txt"), Pattern(8));
  testing::WriteFileBytes(Path("in/broken.as"), {0x00, 0x05, 0x16, 0x00, 0, 2, 0, 0});
  testing::WriteFileBytes(Path("in/plain.txt"), Pattern(3));
  // An AppleSingle file kept on a disk as one ($E0/$0001), out with -p: its
  // name's tag says what it is, whatever its bytes begin with.
  const std::vector<uint8_t> kept = {0x00, 0x05, 0x16, 0x00, 0, 2, 0, 0, 1, 2, 3};
  testing::WriteFileBytes(Path("in/KEPT#e00001"), kept);
  FixtureVolume(1600, "DST").WriteTo(Path("dst.po"));
  auto result = testing::RunShell({"import in/*", "dir", "exit"}, {"dst.po"});
  EXPECT_NE(result.output.find("Importing... broken.as\nError: Bad AppleSingle file!\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(" ALONE           $C8"), std::string::npos);
  EXPECT_NE(result.output.find(" textfile        TXT"),
            std::string::npos);  // its case kept
  EXPECT_NE(result.output.find(" PLAIN.TXT       TXT"), std::string::npos);
  EXPECT_NE(result.output.find(" KEPT            SHK"), std::string::npos)
      << result.output;
  const auto files = FilesOf(ReadFileBytes(Path("dst.po")));
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "ALONE");
  EXPECT_EQ(files[0].storage_kind, 5);
  EXPECT_TRUE(files[0].data.empty());
  EXPECT_EQ(files[0].resource, Pattern(40));
  EXPECT_EQ(files[1].name, "KEPT");
  EXPECT_EQ(files[1].data, kept);
  EXPECT_TRUE(testing::CheckVolume(ReadFileBytes(Path("dst.po"))).empty());
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

class TextConversionTest : public testing::TempFolderTest {};

TEST_F(TextConversionTest, TextAndBasicOutAndTextBackIn) {
  FixtureVolume v(280, "V");
  const std::vector<uint8_t> apple_text = {'O', 'N', 'E', 0x0D, 0xD4, 0xD7, 0xCF, 0x8D};
  v.AddFile(2, "NOTE", 0x04, apple_text);
  testing::FileOptions at_0801;
  at_0801.aux_type = 0x0801;
  v.AddFile(2, "PROG", 0xFC, {0x07, 0x08, 10, 0, 0xBA, 0, 0, 0}, at_0801);
  v.AddFile(2, "BIN", 0x06, {1});
  v.WriteTo(Path("v.po"));
  testing::WriteFileBytes(Path("lf.txt"), {'a', '\n', 'b', '\n'});
  testing::WriteFileBytes(Path("crlf.txt"), {'a', '\r', '\n', 'b'});
  auto result = testing::RunShell(
      {"export -t NOTE", "export -b PROG", "export -b BIN", "import -t lf.txt",
       "import -t crlf.txt", "export -t LF.TXT lf.back", "exit"},
      {"v.po"});
  EXPECT_EQ(ReadFileBytes(Path("NOTE.txt")),
            (std::vector<uint8_t>{'O', 'N', 'E', '\n', 'T', 'W', 'O', '\n'}));
  EXPECT_EQ(
      ReadFileBytes(Path("PROG.txt")),
      (std::vector<uint8_t>{'1', '0', ' ', ' ', 'P', 'R', 'I', 'N', 'T', ' ', '\n'}));
  EXPECT_NE(result.output.find("Command: export -b BIN\nError: Not a BASIC program!\n"),
            std::string::npos)
      << result.output;
  // The round trip gives the same bytes back; on the volume the text has
  // carriage returns, and its converted size.
  EXPECT_EQ(ReadFileBytes(Path("lf.back")), ReadFileBytes(Path("lf.txt")));
  const auto files = FilesOf(ReadFileBytes(Path("v.po")));
  for (const auto& file : files) {
    if (file.name == "CRLF.TXT") {
      EXPECT_EQ(file.data, (std::vector<uint8_t>{'a', '\r', 'b'}));
      EXPECT_EQ(file.type, 0x04);
    }
    if (file.name == "LF.TXT") {
      EXPECT_EQ(file.data, (std::vector<uint8_t>{'a', '\r', 'b', '\r'}));
    }
  }
}

}  // namespace
}  // namespace prodos

namespace prodos {
namespace {

TEST_F(ExportTest, LongNamesKeepTheWholeNameBothWays) {
  testing::FixtureVolume v(280, "V");
  v.AddFile(2, "SAMPLE.TEXT", 4, testing::Pattern(30, 1));
  v.WriteTo(Path("v.po"));
  testing::WriteFileBytes(Path("averyverylongname.txt"), testing::Pattern(5, 2));
  TestScreen screen;
  screen.SetAnswer('n');
  const auto result = RunShell(screen,
                               {"names", "names long", "export SAMPLE.TEXT",
                                "export SAMPLE.TEXT", "import averyverylongname.txt",
                                "names short", "export SAMPLE.TEXT", "names sideways", "exit"},
                               {"v.po"});
  EXPECT_NE(result.output.find("Command: names\nNames short: "), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Command: names long\nNames long: "), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("SAMPLE.TEXT.TXT")), testing::Pattern(30, 1));
  // Taken: asked about, never numbered.
  EXPECT_NE(result.output.find("Command: export SAMPLE.TEXT\nFile exists. Overwrite? n"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(Path("SAMPLE.TEXT0.TXT")));
  // Short again: the 8.3 name.
  EXPECT_EQ(ReadFileBytes(Path("SAMPLETE.TXT")), testing::Pattern(30, 1));
  EXPECT_NE(result.output.find("Error: Usage: names [long|short]"), std::string::npos);
  testing::TestVolume volume = testing::OpenImagePath(Path("v.po"), true);
  const DirEntry in = testing::EntryIn(volume, "AVERYVERYLONGNA").entry;
  EXPECT_EQ(in.file_type(), 0x04);  // typed by its extension as ever
  EXPECT_EQ(CaseBits(in), CaseBitsFor("averyverylongna"));
}

}  // namespace
}  // namespace prodos
