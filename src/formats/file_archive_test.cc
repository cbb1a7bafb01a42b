#include "formats/file_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "fixture.h"
#include "formats/binary2.h"
#include "formats/nufx.h"
#include "formats/nufx_disk.h"
#include "support/archive_test_support.h"

namespace prodos {
namespace {

using testing::ArchiveFolderTest;
using testing::HaveNulib2;
using testing::TextLike;

constexpr uint32_t kWhen = (24u << 9 | 3u << 5 | 15u) | (14u << 8 | 5u) << 16;

ArchivedFile File(std::vector<std::string> path, uint8_t type, uint16_t aux,
                  std::vector<uint8_t> data) {
  ArchivedFile f;
  f.path = std::move(path);
  f.file_type = type;
  f.aux_type = aux;
  f.created = f.modified = kWhen;
  f.data = std::move(data);
  return f;
}

std::vector<ArchivedFile> Files() {
  std::vector<ArchivedFile> files = {
      File({"README"}, 0x04, 0, TextLike(500, 1)),
      File({"GAMES", "ARCADE", "DEEP"}, 0x06, 0x2000, TextLike(9000, 2)),
      File({"EMPTY"}, 0x00, 0, {}),
  };
  ArchivedFile forked = File({"GAMES", "FORKED"}, 0xB3, 0xDB02, TextLike(700, 3));
  forked.resource = TextLike(2000, 4);
  forked.access = 0x21;
  forked.finder_info.emplace();
  forked.finder_info->fill(0);
  (*forked.finder_info)[0] = 'A';
  (*forked.finder_info)[31] = 0x7E;
  files.push_back(forked);
  return files;
}

TEST(FileArchiveTest, ReadsBackWhatItWrote) {
  const auto bytes = WriteFileArchive(Files(), kWhen);
  EXPECT_EQ(DetectArchive(bytes), ArchiveKind::kNuFx);
  const ArchiveContents contents = ReadFileArchive(bytes);
  EXPECT_TRUE(contents.problems.empty());
  EXPECT_FALSE(contents.is_disk);
  const auto files = Files();
  ASSERT_EQ(contents.files.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchivedFile& want = files[i];
    const ArchivedFile& got = contents.files[i];
    SCOPED_TRACE(got.name);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.access, want.access);
    EXPECT_EQ(got.file_type, want.file_type);
    EXPECT_EQ(got.aux_type, want.aux_type);
    EXPECT_EQ(got.created, kWhen);
    EXPECT_EQ(got.modified, kWhen);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.resource, want.resource);
    EXPECT_EQ(got.finder_info, want.finder_info);
    EXPECT_TRUE(got.problem.empty());
  }
  EXPECT_EQ(contents.files[1].name, "GAMES:ARCADE:DEEP");
}

TEST(FileArchiveTest, NamesThatClimbOutGiveNoPath) {
  const std::string unsafe[] = {
      "..:ESCAPE", ":ROOT", "A::B", "A:", ".", "OK:..", "A:.:B"};
  std::vector<NuNewRecord> records;
  for (const std::string& name : unsafe) {
    NuNewRecord r;
    r.name = name;
    r.data_fork = TextLike(10, 5);
    records.push_back(r);
  }
  NuNewRecord safe;
  safe.name = "FINE:NAME";
  safe.data_fork = TextLike(10, 6);
  records.push_back(safe);
  NuNewRecord slash;  // '/' is no separator in a ':' record: the caller checks its bytes
  slash.name = "HAS/SLASH";
  slash.data_fork = TextLike(10, 7);
  records.push_back(slash);
  const ArchiveContents contents = ReadFileArchive(WriteNuFx(records));
  ASSERT_EQ(contents.files.size(), records.size());
  for (size_t i = 0; i < std::size(unsafe); ++i) {
    SCOPED_TRACE(unsafe[i]);
    EXPECT_TRUE(contents.files[i].path.empty());
    EXPECT_EQ(contents.files[i].problem, "Unsafe name in archive: " + unsafe[i]);
    EXPECT_EQ(contents.files[i].name, unsafe[i]);
  }
  EXPECT_EQ(contents.files[std::size(unsafe)].path,
            (std::vector<std::string>{"FINE", "NAME"}));
  EXPECT_EQ(contents.files.back().path, (std::vector<std::string>{"HAS/SLASH"}));
  EXPECT_EQ(contents.problems.size(), std::size(unsafe));
}

TEST(FileArchiveTest, APathDeeperThan64DirectoriesIsNoPath) {
  auto path = [](int parts) {
    std::string name = "D";
    for (int i = 1; i < parts; ++i) name += ":D";
    return name;
  };
  const struct {
    int parts;
    bool directory;
    bool refused;
  } kCases[] = {{65, false, false},
                {66, false, true},
                {64, true, false},
                {65, true, true},
                {1000, false, true}};
  std::vector<NuNewRecord> records;
  for (const auto& c : kCases) {
    NuNewRecord r;
    r.name = path(c.parts);
    r.file_type = c.directory ? 0x0F : 0x04;
    r.storage_type = c.directory ? 0x0D : 0;
    if (!c.directory) r.data_fork = TextLike(10, 8);
    records.push_back(r);
  }
  const ArchiveContents contents = ReadFileArchive(WriteNuFx(records));
  ASSERT_EQ(contents.files.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.parts);
    const ArchivedFile& f = contents.files[i];
    EXPECT_EQ(f.is_directory, c.directory);
    if (c.refused) {
      EXPECT_TRUE(f.path.empty());
      EXPECT_EQ(f.problem,
                "Path deeper than 64 directories in archive: " + path(c.parts));
    } else {
      EXPECT_EQ(f.path.size(), static_cast<size_t>(c.parts));
      EXPECT_EQ(f.problem, "");
    }
  }
  std::string problem;
  EXPECT_TRUE(SplitArchivePath(path(66), ':', &problem).empty());
  EXPECT_FALSE(problem.empty());
}

TEST(FileArchiveTest, SplitsAtTheRecordsOwnSeparator) {
  std::string problem;
  EXPECT_EQ(SplitArchivePath("A/B", '/', &problem), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(SplitArchivePath("A/B", 0, &problem), (std::vector<std::string>{"A/B"}));
  EXPECT_EQ(SplitArchivePath("A\\B", '\\', &problem),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(problem.empty());
  EXPECT_TRUE(SplitArchivePath("", ':', &problem).empty());
  EXPECT_EQ(problem, "Nameless file in archive");
}

TEST(FileArchiveTest, ReadsBinary2AndTheArchiveInsideABxy) {
  Binary2Entry dir;
  dir.name = "DIR";
  dir.file_type = 0x0F;
  dir.storage_type = 0x0D;
  dir.is_directory = true;
  Binary2Entry file;
  file.name = "DIR/FILE";
  file.file_type = 0x04;
  file.modified = kWhen;
  file.data = TextLike(400, 8);
  Binary2Entry climb = file;
  climb.name = "../FILE";
  const auto bny = WriteBinary2({dir, file, climb});
  EXPECT_EQ(DetectArchive(bny), ArchiveKind::kBinary2);
  const ArchiveContents contents = ReadFileArchive(bny);
  ASSERT_EQ(contents.files.size(), 3u);
  EXPECT_TRUE(contents.files[0].is_directory);
  EXPECT_EQ(contents.files[0].path, (std::vector<std::string>{"DIR"}));
  EXPECT_EQ(contents.files[1].path, (std::vector<std::string>{"DIR", "FILE"}));
  EXPECT_EQ(contents.files[1].data, file.data);
  EXPECT_EQ(contents.files[1].modified, kWhen);
  EXPECT_EQ(contents.files[2].problem, "Unsafe name in archive: ../FILE");
  EXPECT_FALSE(contents.files[2].data.has_value());

  Binary2Entry wrapper;
  wrapper.name = "FILES.BXY";
  wrapper.file_type = 0xE0;
  wrapper.aux_type = 0x8002;
  wrapper.data = WriteFileArchive(Files());
  const ArchiveContents inner = ReadFileArchive(WriteBinary2({wrapper}));
  EXPECT_EQ(inner.files.size(), Files().size());
  EXPECT_EQ(inner.files[1].data, Files()[1].data);
}

TEST(FileArchiveTest, ADiskArchiveIsNoFiles) {
  const ArchiveContents contents =
      ReadFileArchive(MakeDiskArchive(testing::FilesFixture().bytes(), "FILES"));
  EXPECT_TRUE(contents.is_disk);
  EXPECT_TRUE(contents.files.empty());
  EXPECT_EQ(contents.problems,
            (std::vector<std::string>{"FILES: a disk image, not a file"}));
  EXPECT_EQ(ReadFileArchive(std::vector<uint8_t>(300, 1)).problems,
            (std::vector<std::string>{"Not a ShrinkIt or Binary II archive"}));
}

// An archive with a record of each kind the reader tells apart: good
// files, one whose data fails its CRC, one whose header does, a disk, an
// unsafe name.
std::vector<uint8_t> MixedArchive() {
  std::vector<NuNewRecord> records;
  for (const char* name : {"GOOD", "BADCRC", "HDRBAD", "DISK", "..:UNSAFE", "AFTER"}) {
    NuNewRecord r;
    r.name = name;
    if (r.name == "DISK") {
      r.disk_image = std::vector<uint8_t>(16 * 512, 0xE5);
      r.extra_type = 16;
      r.storage_type = 512;
    } else {
      r.data_fork = TextLike(3000, static_cast<unsigned>(records.size()) + 30);
    }
    records.push_back(r);
  }
  std::vector<uint8_t> bytes = WriteNuFx(records);
  const NuArchive layout = ReadNuFx(bytes, false);
  const NuRecord& crc = layout.records[1];
  NuThread thread = crc.threads.back();
  thread.crc ^= 0x1111;
  auto header = std::span(bytes).subspan(crc.offset, crc.header_length);
  SetNuThreadHeader(header, crc.threads.size() - 1, thread);
  UpdateNuRecordCrc(header);
  bytes[layout.records[2].offset + 4] ^= 0xFF;
  return bytes;
}

TEST(FileArchiveTest, AReaderGivesTheFilesOneAtATimeEachWithItsProblems) {
  Binary2Entry file;
  file.name = "DIR/FILE";
  file.data = TextLike(400, 8);
  Binary2Entry climb = file;
  climb.name = "../FILE";
  for (const auto& bytes : {MixedArchive(), WriteBinary2({file, climb})}) {
    const ArchiveContents whole = ReadFileArchive(bytes);
    FileArchiveReader reader(bytes);
    EXPECT_EQ(reader.files(), whole.files.size());
    EXPECT_EQ(reader.is_disk(), whole.is_disk);
    std::vector<std::string> all = reader.problems();
    std::vector<std::string> with_file;
    size_t n = 0;
    while (auto f = reader.Next(with_file)) {
      ASSERT_LT(n, whole.files.size());
      const ArchivedFile& want = whole.files[n++];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(f->name, want.name);
      EXPECT_EQ(f->path, want.path);
      EXPECT_EQ(f->data, want.data);
      EXPECT_EQ(f->problem, want.problem);
      all.insert(all.end(), with_file.begin(), with_file.end());
      with_file.clear();
    }
    EXPECT_EQ(n, whole.files.size());
    EXPECT_FALSE(reader.Next(with_file).has_value());
    // Every problem once, as the whole reading has them.
    std::vector<std::string> want = whole.problems;
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
  }
  // A damaged header is known before any file, a damaged thread with its file.
  const std::vector<uint8_t> mixed = MixedArchive();
  FileArchiveReader reader(mixed);
  EXPECT_EQ(reader.problems(),
            (std::vector<std::string>{"Bad ShrinkIt record: HDRBAD",
                                      "DISK: a disk image, not a file"}));
  std::vector<std::vector<std::string>> each;
  std::vector<std::string> problems;
  while (reader.Next(problems)) each.push_back(std::exchange(problems, {}));
  EXPECT_EQ(each,
            (std::vector<std::vector<std::string>>{{},
                                                   {"Bad ShrinkIt record: BADCRC"},
                                                   {},
                                                   {"Unsafe name in archive: ..:UNSAFE"},
                                                   {}}));
}

class FileArchiveNulib2Test : public ArchiveFolderTest {};

TEST_F(FileArchiveNulib2Test, Nulib2ExtractsWhatWasWritten) {
  if (!HaveNulib2()) GTEST_SKIP() << "nulib2 is not installed";
  Write("w.shk", WriteFileArchive(Files(), kWhen));
  EXPECT_EQ(Run("nulib2 -i w.shk"), 0) << Output();
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -xe ../w.shk"), 0) << Output();
  EXPECT_EQ(Read("out/README#040000"), Files()[0].data);
  EXPECT_EQ(Read("out/GAMES/ARCADE/DEEP#062000"), Files()[1].data);
  EXPECT_TRUE(Exists("out/EMPTY#000000"));
  EXPECT_EQ(Read("out/GAMES/FORKED#b3db02"), Files()[3].data);
  EXPECT_EQ(Read("out/GAMES/FORKED#b3db02r"), Files()[3].resource);
  // Access $21 (read, no write): nulib2 makes the file read-only.
  EXPECT_EQ(Run("test ! -w out/GAMES/FORKED#b3db02 || test $(id -u) = 0"), 0);
}

TEST_F(FileArchiveNulib2Test, ReadsWhatNulib2Archived) {
  if (!HaveNulib2()) GTEST_SKIP() << "nulib2 is not installed";
  Write("in/DIR/TEXT#040000", TextLike(5000, 9));
  Write("in/BIN#062000", TextLike(20000, 10));
  ASSERT_EQ(Run("cd in && nulib2 -aer ../n.shk DIR BIN#062000"), 0) << Output();
  const ArchiveContents contents = ReadFileArchive(Read("n.shk"));
  EXPECT_TRUE(contents.problems.empty());
  ASSERT_EQ(contents.files.size(), 2u);
  EXPECT_EQ(contents.files[0].path, (std::vector<std::string>{"DIR", "TEXT"}));
  EXPECT_EQ(contents.files[0].file_type, 0x04);
  EXPECT_EQ(contents.files[0].data, TextLike(5000, 9));
  EXPECT_EQ(contents.files[1].path, (std::vector<std::string>{"BIN"}));
  EXPECT_EQ(contents.files[1].aux_type, 0x2000);
  EXPECT_EQ(contents.files[1].data, TextLike(20000, 10));
}

}  // namespace
}  // namespace prodos
