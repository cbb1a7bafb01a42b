#include "device/image_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "volume/volume.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::ReadFileBytes;
using testing::RunShell;
using Bytes = std::vector<uint8_t>;

// The DOS 3.3 sectors of each ProDOS block of a track, as every Apple II
// disk tool lists them: written out here rather than derived, so the tests
// check the derivation.
constexpr int kKnownSectors[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8},
                                     {7, 6},  {5, 4},   {3, 2},   {1, 15}};

Bytes RawToDos(const Bytes& raw) {
  Bytes dos(kDiskIISize);
  for (int block = 0; block < 280; ++block) {
    for (int half = 0; half < 2; ++half) {
      int sector = (block / 8) * 16 + kKnownSectors[block % 8][half];
      std::memcpy(&dos[sector * 256], &raw[block * 512 + half * 256], 256);
    }
  }
  return dos;
}

Bytes DosToRaw(const Bytes& dos) {
  Bytes raw(kDiskIISize);
  for (int block = 0; block < 280; ++block) {
    for (int half = 0; half < 2; ++half) {
      int sector = (block / 8) * 16 + kKnownSectors[block % 8][half];
      std::memcpy(&raw[block * 512 + half * 256], &dos[sector * 256], 256);
    }
  }
  return raw;
}

const Bytes kTrailer = {'A', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', '.'};

// A 2MG file around `data` (format 0 DOS order, 1 ProDOS order) with a
// comment after the data.
Bytes Wrap2mg(const Bytes& data, uint32_t format) {
  auto header = Make2mgHeader(static_cast<uint16_t>(data.size() / 512), format);
  uint32_t comment_at = static_cast<uint32_t>(header.size() + data.size());
  for (int i = 0; i < 4; ++i) {
    header[32 + i] = static_cast<uint8_t>(comment_at >> (8 * i));
    header[36 + i] = static_cast<uint8_t>(kTrailer.size() >> (8 * i));
  }
  Bytes image(header.begin(), header.end());
  image.insert(image.end(), data.begin(), data.end());
  image.insert(image.end(), kTrailer.begin(), kTrailer.end());
  return image;
}

Bytes Unwrap2mg(const Bytes& image) {
  return Bytes(image.begin() + k2mgHeaderSize, image.end() - kTrailer.size());
}

FixtureVolume FormatsFixture() {
  FixtureVolume v(280, "FORMATS");
  uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.AddFile(sub, "INNER", 4, testing::Pattern(50, 1));
  v.AddFile(FixtureVolume::kRoot, "SEED", 4, testing::Pattern(100, 2));
  v.AddFile(FixtureVolume::kRoot, "SAP", 6, testing::Pattern(1000, 3));
  v.AddFile(FixtureVolume::kRoot, "TREE", 6, testing::Pattern(131073, 4));
  testing::FileOptions sparse;
  sparse.holes = {1};
  v.AddFile(FixtureVolume::kRoot, "SPARSE", 6, testing::Pattern(2048, 5), sparse);
  return v;
}

TEST(DosOrderTest, DerivedSectorsMatchTheKnownTable) {
  for (int block = 0; block < 8; ++block) {
    auto sectors = DosSectorsOfBlock(block);
    EXPECT_EQ(sectors[0], kKnownSectors[block][0]) << block;
    EXPECT_EQ(sectors[1], kKnownSectors[block][1]) << block;
  }
}

class ImageFormatTest : public testing::TempFolderTest {};

TEST_F(ImageFormatTest, EveryFormListsExportsAndImportsAlike) {
  const Bytes raw = FormatsFixture().bytes();
  std::filesystem::create_directory(Path("in"));
  testing::WriteFileBytes(Path("in/NEW.TXT"), testing::Pattern(300, 6));
  struct Form {
    const char* file;
    Bytes image;
    Bytes (*back)(const Bytes&);
    const char* container;  // the open line's, after the volume header
  };
  const Form forms[] = {
      {"disk.po", raw, [](const Bytes& b) { return b; }, ""},
      {"prodos.2mg", Wrap2mg(raw, 1), [](const Bytes& b) { return Unwrap2mg(b); },
       "2MG, ProDOS order\n"},
      {"dos.2mg", Wrap2mg(RawToDos(raw), 0),
       [](const Bytes& b) { return DosToRaw(Unwrap2mg(b)); }, "2MG, DOS order\n"},
      {"disk.do", RawToDos(raw), DosToRaw, "DOS-order image\n"},
      {"disk.dsk", RawToDos(raw), DosToRaw, "DOS-order image\n"},
  };
  const char* files[] = {"SEED", "SAP", "TREE", "SPARSE"};
  std::string first_listing;
  Bytes first_after;
  for (const auto& form : forms) {
    testing::WriteFileBytes(Path(form.file), form.image);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directory(Path("out"));
    std::vector<std::string> lines = {"dir", "cd sub", "dir", "inner out/INNER", "cd /"};
    for (const char* name : files)
      lines.push_back(std::string("export ") + name + " out/" + name);
    lines.insert(lines.end(), {"import", "in/NEW.TXT", "dir -l", "exit"});
    auto result = RunShell(lines, {form.file});
    ASSERT_EQ(result.status, 0) << form.file << result.output;
    std::string listing = result.output.substr(0, result.output.rfind(Path(form.file)));
    // The open line names the container; the rest is the same for all.
    const std::string header = "/FORMATS         Access:+d+n-a+w+r\n";
    const std::size_t opened = listing.find(header + form.container + "\n");
    ASSERT_NE(opened, std::string::npos) << form.file << listing;
    listing.erase(opened + header.size(), std::strlen(form.container));

    EXPECT_EQ(ReadFileBytes(Path("out/INNER")), testing::Pattern(50, 1)) << form.file;
    EXPECT_EQ(ReadFileBytes(Path("out/SEED")), testing::Pattern(100, 2)) << form.file;
    EXPECT_EQ(ReadFileBytes(Path("out/SAP")), testing::Pattern(1000, 3)) << form.file;
    EXPECT_EQ(ReadFileBytes(Path("out/TREE")), testing::Pattern(131073, 4)) << form.file;
    Bytes sparse = testing::Pattern(2048, 5);
    std::fill_n(sparse.begin() + 512, 512, 0);
    EXPECT_EQ(ReadFileBytes(Path("out/SPARSE")), sparse) << form.file;

    Bytes after = form.back(ReadFileBytes(Path(form.file)));
    EXPECT_TRUE(testing::CheckVolume(after).empty())
        << form.file << ::testing::PrintToString(testing::CheckVolume(after));
    if (first_listing.empty()) {
      first_listing = listing;
      first_after = after;
      EXPECT_NE(listing.find("FileName     : NEW.TXT"), std::string::npos);
    } else {
      EXPECT_TRUE(listing == first_listing) << form.file << " lists differently:\n"
                                            << listing;
      EXPECT_TRUE(after == first_after) << form.file << ": other blocks after the import";
    }
  }
}

TEST_F(ImageFormatTest, A2mgHeaderAndTrailerSurviveAnImport) {
  Bytes image = Wrap2mg(FormatsFixture().bytes(), 1);
  testing::WriteFileBytes(Path("v.2mg"), image);
  testing::WriteFileBytes(Path("NEW.TXT"), {1, 2, 3});
  auto result = RunShell({"import", "NEW.TXT", "exit"}, {"v.2mg"});
  ASSERT_EQ(result.status, 0) << result.output;
  Bytes after = ReadFileBytes(Path("v.2mg"));
  ASSERT_EQ(after.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + k2mgHeaderSize, after.begin()));
  EXPECT_TRUE(std::equal(image.end() - kTrailer.size(), image.end(),
                         after.end() - kTrailer.size()));
  EXPECT_NE(Unwrap2mg(after), Unwrap2mg(image));
}

TEST_F(ImageFormatTest, UnsupportedAndLocked2mg) {
  Bytes nibbles = Wrap2mg(FormatsFixture().bytes(), 1);
  nibbles[12] = 2;
  testing::WriteFileBytes(Path("nib.2mg"), nibbles);
  Bytes short_data = Wrap2mg(FormatsFixture().bytes(), 1);
  short_data.resize(short_data.size() - kTrailer.size() - 600);
  testing::WriteFileBytes(Path("short.2mg"), short_data);
  auto result = RunShell({"open nib.2mg", "open short.2mg", "dir", "exit"});
  EXPECT_EQ(result.status, 4);
  EXPECT_NE(
      result.output.find("Command: open nib.2mg\nError: Unsupported disk image!\n\n"
                         "Command: open short.2mg\nError: Unsupported disk image!\n\n"
                         "Command: dir\nError: disk not open!"),
      std::string::npos)
      << result.output;

  Bytes locked = Wrap2mg(FormatsFixture().bytes(), 1);
  locked[19] = 0x80;
  testing::WriteFileBytes(Path("locked.2mg"), locked);
  // A locked 2MG opens for reading only; nothing is written to it.
  testing::WriteFileBytes(Path("X.TXT"), {1, 2, 3});
  auto opened =
      RunShell({"dir", "export SEED seed.out", "import", "exit"}, {"locked.2mg"});
  EXPECT_EQ(opened.status, 4);  // the refused import
  EXPECT_NE(opened.output.find(
                "/FORMATS         Access:+d+n-a+w+r (read-only: locked in its 2MG header)\n"
                "2MG, ProDOS order\n\n"),
            std::string::npos)
      << opened.output;
  EXPECT_NE(opened.output.find("Command: import\nError: Disk write protected!\n\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(Path("seed.out")), testing::Pattern(100, 2));
  EXPECT_EQ(ReadFileBytes(Path("locked.2mg")), locked);
}

TEST_F(ImageFormatTest, WhenBothOrdersLookValidTheNameDecides) {
  Bytes dos = RawToDos(FixtureVolume(280, "DOSVOL").bytes());
  Bytes other = FixtureVolume(280, "PRODOSVOL").bytes();
  // A ProDOS-order volume header at raw block 2 as well (it lands in the
  // last, empty block of the DOS-order volume directory).
  std::memcpy(&dos[1024], &other[1024], 512);
  for (const char* name : {"both.do", "both.po", "both.dsk"}) {
    testing::WriteFileBytes(Path(name), dos);
  }
  auto result =
      RunShell({"close", "open both.po", "close", "open both.dsk", "exit"}, {"both.do"});
  EXPECT_NE(result.output.find("/DOSVOL "), std::string::npos);
  EXPECT_NE(result.output.find("Command: open both.po\n\n/PRODOSVOL "),
            std::string::npos);
  EXPECT_NE(result.output.find("Command: open both.dsk\n\n/PRODOSVOL "),
            std::string::npos);
}

TEST_F(ImageFormatTest, BlocksOutsideTheDataAreaAreNotTouched) {
  // A 2MG data area of 280 blocks whose volume claims 300 (with blocks 280
  // to 299 free): they lie in the trailer and may be neither read nor
  // written.
  FixtureVolume v = FormatsFixture();
  v.SetWord(2, 4 + 37, 300);
  for (uint16_t b = 280; b < 300; ++b) v.SetFree(b, true);
  Bytes image = Wrap2mg(v.bytes(), 1);
  testing::WriteFileBytes(Path("v.2mg"), image);
  {
    // The device itself neither reads nor writes there.
    auto file = PosixHost().Open(Path("v.2mg"), HostSystem::Access::kReadWrite);
    ImageLayout layout;
    ASSERT_EQ(DetectImageLayout(*file, "v.2mg", layout), LayoutResult::kOk);
    ImageDevice device(std::move(file), layout, false);
    BlockBuffer block{};
    EXPECT_FALSE(device.Read(280, 1, block.data()));
    EXPECT_FALSE(device.Write(280, 1, block.data()));
    EXPECT_FALSE(device.Write(279, 2, block.data()));
  }
  testing::TestVolume volume = testing::OpenImagePath(Path("v.2mg"));
  BlockBuffer block{};
  EXPECT_EQ(
      testing::KindOf(testing::VolumeErrorOf([&] { ReadBlock(volume, 280, block); })),
      VolumeError::Kind::kPastEnd);
  // Nor are blocks handed out there, and a volume larger than its image is
  // damage: it opens read-only.
  EXPECT_EQ(volume->bitmap().alloc_limit(), 280u);
  EXPECT_TRUE(volume->damaged());
  volume.Close();
  EXPECT_EQ(ReadFileBytes(Path("v.2mg")), image);
  testing::WriteFileBytes(Path("BIG.BIN"), testing::Pattern(8000, 1));
  auto result = RunShell({"import", "BIG.BIN", "exit"}, {"v.2mg"});
  EXPECT_NE(result.output.find("Error: Disk write protected!"), std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(Path("v.2mg")), image);
}

}  // namespace
}  // namespace prodos
