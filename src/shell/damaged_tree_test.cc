// A tree cut short: an image that ends before one of its directories. Every
// command that walks a tree takes each directory as it reads it, names the
// one it can't read in its place, and goes on with the rest.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/file_archive.h"
#include "test_support.h"
#include "volume/fork.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;

class DamagedTreeTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    FixtureVolume v(1600, "CUT");
    v.AddFile(FixtureVolume::kRoot, "A.TXT", 4, Pattern(100, 1));
    const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
    v.AddFile(sub, "B.TXT", 4, Pattern(700, 2));
    v.AddFile(FixtureVolume::kRoot, "BIG.BIN", 6, Pattern(300000, 3));
    late_ = v.AddSubdir(sub, "LATE");
    v.AddFile(late_, "C.TXT", 4, Pattern(10, 4));
    std::vector<uint8_t> image = v.bytes();
    ASSERT_GT(late_, 560);
    image.resize(550 * 512);  // LATE and the end of BIG.BIN lie past the end
    testing::WriteFileBytes(Path("cut.po"), image);
    FixtureVolume(1600, "DST").WriteTo(Path("dst.po"));
  }
  std::string Damaged() const {
    return "directory damaged: block " + std::to_string(late_) +
           " lies past the end of the image";
  }
  uint16_t late_ = 0;
};

TEST_F(DamagedTreeTest, DirListsEveryReadableDirectoryAndNamesTheOther) {
  const auto run = testing::RunShell({"dir -r", "exit"}, {"cut.po"});
  EXPECT_NE(run.output.find(" A.TXT "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("/CUT/SUB\n B.TXT "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Error: /CUT/SUB/LATE: " + Damaged()), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("FILES: 3  DIRECTORIES: 2"), std::string::npos);
  EXPECT_EQ(run.status, 4);
}

TEST_F(DamagedTreeTest, DirJsonMarksTheDamagedOneWithItsReason) {
  const auto run = testing::RunShell({"dir -r -j", "exit"}, {"cut.po"});
  EXPECT_NE(run.output.find("\"path\":\"/CUT/SUB\",\"entries\":[{\"name\":\"B.TXT\""),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("{\"path\":\"/CUT/SUB/LATE\",\"entries\":[],\"damaged\":true,"
                            "\"reason\":\"block " +
                            std::to_string(late_) + " lies past the end of the image\"}"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\"name\":\"A.TXT\""), std::string::npos);
}

TEST_F(DamagedTreeTest, AnArchiveOfTheTreeHoldsEveryReadableFile) {
  const auto run = testing::RunShell({"exportdir -s -r out.shk", "exit"}, {"cut.po"});
  EXPECT_NE(run.output.find("Error: SUB/LATE: " + Damaged()), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("2 files archived in out.shk, 1 not readable"),
            std::string::npos)
      << run.output;
  const std::vector<uint8_t> archive = testing::ReadFileBytes(Path("out.shk"));
  FileArchiveReader reader(archive);
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> problems;
  while (auto next = reader.Next(problems)) {
    std::string name;
    for (const std::string& part : next->path) name += (name.empty() ? "" : "/") + part;
    files[name] = next->data.value_or(std::vector<uint8_t>{});
  }
  EXPECT_EQ(files["A.TXT"], Pattern(100, 1));
  EXPECT_EQ(files["SUB/B.TXT"], Pattern(700, 2));
  EXPECT_EQ(files.count("BIG.BIN"), 0u);
}

TEST_F(DamagedTreeTest, CopyTakesWhatReadsAndKeepsTheRestWithZeros) {
  const auto run = testing::RunShell({"copy -r /CUT/SUB /DST", "copy /CUT/BIG.BIN /DST",
                                      "copy -k /CUT/BIG.BIN /DST", "exit"},
                                     {"cut.po", "dst.po"});
  EXPECT_NE(run.output.find("Error: SUB/LATE: " + Damaged()), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: BIG.BIN: block 550 lies past the end of the image\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("0 files copied, 1 not readable."), std::string::npos);
  EXPECT_NE(run.output.find("could not be read: zeros in their place."),
            std::string::npos);
  EXPECT_NE(run.output.find("Copied /CUT/BIG.BIN to /DST/BIG.BIN"), std::string::npos);
  testing::TestVolume dst = testing::OpenImagePath(Path("dst.po"), true);
  const EntryRef b =
      testing::EntryIn(dst, "B.TXT", testing::EntryIn(dst, "SUB").entry.key_pointer());
  EXPECT_EQ(ReadForkBytes(dst, ForkOf(b.entry)), Pattern(700, 2));
  // The blocks that could be read came over as they were, the rest as zeros.
  const std::vector<uint8_t> big =
      ReadForkBytes(dst, ForkOf(testing::EntryIn(dst, "BIG.BIN").entry));
  ASSERT_EQ(big.size(), 300000u);
  const std::vector<uint8_t> whole = Pattern(300000, 3);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 512, whole.begin()));
  EXPECT_EQ(big.back(), 0);
}

// Zeros stand in only for a fork's data: an extended file that can't be
// read whole is not made at all.
TEST_F(DamagedTreeTest, CopyKeepingZerosMakesNoExtendedFileItCantRead) {
  FixtureVolume v(1600, "EXT");
  v.AddFile(FixtureVolume::kRoot, "PAD", 6, Pattern(300000, 5));
  v.AddExtendedFile(FixtureVolume::kRoot, "FORKED", 0xB3, Pattern(700, 4),
                    Pattern(1300, 5), {});
  std::vector<uint8_t> image = v.bytes();
  image.resize(550 * 512);  // the forks lie past the end
  testing::WriteFileBytes(Path("ext.po"), image);
  const auto run =
      testing::RunShell({"copy -k /EXT/FORKED /DST", "exit"}, {"ext.po", "dst.po"});
  EXPECT_NE(run.output.find("Error: FORKED: block "), std::string::npos) << run.output;
  testing::TestVolume dst = testing::OpenImagePath(Path("dst.po"), true);
  EntryRef made;
  EXPECT_EQ(FindEntryIn(dst, kRootBlock, "FORKED", made, nullptr, HeaderMatch::kNever),
            FindResult::kNotFound);
}

}  // namespace
}  // namespace prodos
