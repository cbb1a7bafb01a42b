#include "formats/nufx.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "formats/binary2.h"
#include "formats/byte_fields.h"
#include "formats/crc16.h"
#include "formats/file_archive.h"
#include "formats/nufx_disk.h"
#include "formats/nufx_lzw.h"
#include "formats/squeeze.h"
#include "support/archive_test_support.h"
#include "support/exact_bytes.h"

namespace prodos {
namespace {

using testing::Archive;
using testing::ArchiveFolderTest;
using testing::DataThread;
using testing::ExactCopy;
using testing::HaveNulib2;
using testing::NameThread;
using testing::RandomBytes;
using testing::RawRecord;
using testing::RawThread;
using testing::SqueezeForTest;
using testing::TextLike;

constexpr uint32_t kMarch15 = testing::kTestDate;

struct Sample {
  std::string name;  // ProDOS name
  uint8_t type;
  uint16_t aux;
  std::vector<uint8_t> data;
};

std::vector<Sample> Samples() {
  std::vector<uint8_t> runs = TextLike(30000, 21);
  runs.insert(runs.end(), 9000, 0);
  runs.insert(runs.end(), 300, 0xDB);
  return {
      {"EMPTY", 0x04, 0x0000, {}},
      {"ONE", 0x06, 0x2000, {0x60}},
      {"HELLO", 0x04, 0x0000, TextLike(100, 22)},
      {"CHUNK", 0xFC, 0x0801, TextLike(4096, 23)},
      {"ODD", 0x06, 0x0300, TextLike(5001, 24)},
      {"BIG", 0xB3, 0xDB07, TextLike(70000, 25)},
      {"RUNS", 0x00, 0x0000, runs},
      {"NOISE", 0x06, 0x1234, RandomBytes(12000, 26)},
      {"TREE", 0x06, 0x0000, TextLike(200000, 27)},
  };
}

// nulib2's NAPS name for a ProDOS file: NAME#ttaaaa.
std::string Naps(const Sample& s) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "#%02x%04x", s.type, s.aux);
  return s.name + tag;
}

const NuRecord* Find(const NuArchive& archive, const std::string& name) {
  for (const NuRecord& r : archive.records) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

std::vector<NuNewRecord> NewRecords() {
  std::vector<NuNewRecord> records;
  for (const Sample& s : Samples()) {
    NuNewRecord r;
    r.name = s.name;
    r.file_type = s.type;
    r.extra_type = s.aux;
    r.data_fork = s.data;
    r.created = r.modified = NuDateTime::FromProdos(kMarch15);
    records.push_back(r);
  }
  return records;
}

// --- Dates ---

TEST(NuDateTimeTest, ConvertsToAndFromProdos) {
  const NuDateTime d = NuDateTime::FromProdos(kMarch15);
  // 2024-03-15 14:05, a Friday (weekday 6 with 1 = Sunday).
  EXPECT_EQ(d.raw, (std::array<uint8_t, 8>{0, 5, 14, 124, 14, 2, 0, 6}));
  EXPECT_EQ(d.ToProdos(), kMarch15);
  struct Case {
    std::array<uint8_t, 8> raw;
    uint32_t prodos;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0},  // no date
      {{30, 59, 23, 99, 30, 11, 0, 0},
       (99u << 9 | 12u << 5 | 31u) | (23u << 8 | 59u) << 16},
      {{0, 0, 0, 40, 0, 0, 0, 0}, 40u << 9 | 1u << 5 | 1u},   // 1940
      {{0, 0, 0, 139, 0, 0, 0, 0}, 39u << 9 | 1u << 5 | 1u},  // 2039
      {{0, 0, 0, 39, 0, 0, 0, 0}, 0},                         // 1939: no ProDOS year
      {{0, 0, 0, 140, 0, 0, 0, 0}, 0},                        // 2040
      {{0, 0, 0, 90, 0, 12, 0, 0}, 0},                        // month 13
      {{0, 60, 0, 90, 0, 0, 0, 0}, 0},                        // minute 60
  };
  for (const Case& c : cases) {
    NuDateTime n;
    n.raw = c.raw;
    EXPECT_EQ(n.ToProdos(), c.prodos) << int(c.raw[3]);
  }
  EXPECT_FALSE(NuDateTime::FromProdos(0).IsSet());
  EXPECT_EQ(NuDateTime::FromProdos(99u << 9 | 12u << 5 | 31u).raw[3], 99);  // 1999
  EXPECT_EQ(NuDateTime::FromProdos(5u << 9 | 1u << 5 | 1u).raw[3], 105);    // 2005
}

// --- Reading nulib2's archives ---

class NufxNulib2Test : public ArchiveFolderTest {
 protected:
  void SetUp() override {
    ArchiveFolderTest::SetUp();
    if (!HaveNulib2()) GTEST_SKIP() << "nulib2 is not installed";
    for (const Sample& s : Samples()) Write("in/" + Naps(s), s.data);
    ASSERT_EQ(Run("touch -d '2024-03-15 14:05' in/*"), 0);
  }
  // Adds the samples with nulib2's `flags`, from the folder `in`.
  NuArchive Nulib2Archive(const std::string& flags) {
    EXPECT_EQ(Run("cd in && nulib2 " + flags + " ../a.shk *"), 0) << Output();
    bytes_ = Read("a.shk");
    return ReadNuFx(bytes_);
  }
  std::vector<uint8_t> bytes_;
};

TEST_F(NufxNulib2Test, ReadsItsCompressedAndStoredArchives) {
  for (const std::string flags : {"-ae", "-ae0"}) {
    SCOPED_TRACE(flags);
    std::remove(Path("a.shk").c_str());
    const NuArchive archive = Nulib2Archive(flags);
    EXPECT_TRUE(archive.problems.empty()) << archive.problems[0];
    EXPECT_TRUE(archive.master_header_ok);
    ASSERT_EQ(archive.records.size(), Samples().size());
    bool lzw2_seen = false;
    for (const Sample& s : Samples()) {
      SCOPED_TRACE(s.name);
      const NuRecord* r = Find(archive, s.name);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->version, 3);
      EXPECT_EQ(r->file_type, s.type);
      EXPECT_EQ(r->extra_type, s.aux);
      EXPECT_EQ(r->modified.ToProdos(), kMarch15);
      ASSERT_TRUE(r->data_fork.has_value());
      EXPECT_TRUE(r->data_fork->ok()) << r->data_fork->error;
      EXPECT_EQ(r->data_fork->data, s.data);
      for (const NuThread& t : r->threads) {
        if (t.thread_class == kNuClassData && t.format == kNuFormatLzw2) lzw2_seen = true;
      }
    }
    EXPECT_EQ(lzw2_seen, flags == "-ae");
  }
}

TEST_F(NufxNulib2Test, ReadsPathsAndComments) {
  ASSERT_EQ(Run("mkdir -p in/DIR/SUB && cp in/HELLO#040000 in/DIR/SUB/INNER#040000"), 0);
  ASSERT_EQ(Run("cd in && echo 'A comment' | nulib2 -aerc ../a.shk DIR"), 0) << Output();
  const ArchiveContents contents = ReadFileArchive(Read("a.shk"));
  ASSERT_EQ(contents.files.size(), 1u);
  EXPECT_EQ(contents.files[0].path, (std::vector<std::string>{"DIR", "SUB", "INNER"}));
  EXPECT_EQ(contents.files[0].data, Samples()[2].data);
  const NuArchive archive = ReadNuFx(Read("a.shk"));
  ASSERT_EQ(archive.records.size(), 1u);
  ASSERT_TRUE(archive.records[0].comment.has_value());
  const std::string comment(archive.records[0].comment->begin(),
                            archive.records[0].comment->end());
  EXPECT_NE(comment.find("A comment"), std::string::npos) << comment;
}

TEST_F(NufxNulib2Test, ReportsADeflateThreadAndReadsTheRest) {
  if (Run("cd in && nulib2 -aez ../z.shk BIG#b3db07") != 0) {
    GTEST_SKIP() << "this nulib2 has no deflate";
  }
  ASSERT_EQ(Run("cd in && nulib2 -ae ../z.shk HELLO#040000"), 0);
  const NuArchive archive = ReadNuFx(Read("z.shk"));
  ASSERT_EQ(archive.records.size(), 2u);
  EXPECT_EQ(archive.problems,
            (std::vector<std::string>{"BIG: data fork in deflate format, not unpacked"}));
  EXPECT_FALSE(archive.records[0].data_fork->ok());
  EXPECT_EQ(archive.records[1].data_fork->data, Samples()[2].data);
  // Not damage: the file is passed over with why, the archive no worse.
  const ArchiveContents contents = ReadFileArchive(Read("z.shk"));
  ASSERT_EQ(contents.files.size(), 2u);
  EXPECT_EQ(contents.files[0].problem, "BIG: data fork deflate format not unpacked here");
  EXPECT_FALSE(contents.files[0].data.has_value());
  EXPECT_EQ(contents.files[1].data, Samples()[2].data);
}

// --- Writing, checked by nulib2 ---

TEST_F(NufxNulib2Test, ExtractsWhatWasWrittenToTheSameBytesTypesAndNames) {
  auto records = NewRecords();
  NuNewRecord forked;
  forked.name = "DIR:FORKED";
  forked.file_type = 0xB3;
  forked.extra_type = 0xDB01;
  forked.data_fork = TextLike(3000, 30);
  forked.resource_fork = TextLike(9000, 31);
  forked.option_list = std::vector<uint8_t>(32, 0);
  forked.option_list[0] = 'S';
  forked.created = forked.modified = NuDateTime::FromProdos(kMarch15);
  records.push_back(forked);
  const auto bytes = WriteNuFx(records, NuDateTime::FromProdos(kMarch15));
  Write("w.shk", bytes);
  EXPECT_EQ(Run("nulib2 -i w.shk"), 0) << Output();
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -xe ../w.shk"), 0) << Output();
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Read("out/" + Naps(s)), s.data);
  }
  EXPECT_EQ(Read("out/DIR/FORKED#b3db01"), *forked.data_fork);
  EXPECT_EQ(Read("out/DIR/FORKED#b3db01r"), *forked.resource_fork);
  EXPECT_EQ(
      Run("date -r out/HELLO#040000 '+%Y-%m-%d %H:%M' | grep -q '2024-03-15 14:05'"), 0);
  // What it says of the records: LZW/2 where that is smaller.
  ASSERT_EQ(Run("nulib2 -v w.shk"), 0);
  const std::string listing = Output();
  EXPECT_NE(listing.find("BIG"), std::string::npos);
  EXPECT_NE(listing.find("lz2"), std::string::npos);
  // And the reader here gives it all back, the option list too.
  const NuArchive archive = ReadNuFx(bytes);
  EXPECT_TRUE(archive.problems.empty());
  const NuRecord* r = Find(archive, "DIR:FORKED");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->option_list, forked.option_list);
  EXPECT_EQ(r->storage_type, 5);
  EXPECT_EQ(r->resource_fork->data, *forked.resource_fork);
}

TEST_F(NufxNulib2Test, ThreadsThatWouldGrowAreStored) {
  NuNewRecord r;
  r.name = "NOISE";
  r.data_fork = RandomBytes(10000, 32);
  const auto bytes = WriteNuFx({r});
  const NuArchive archive = ReadNuFx(bytes);
  ASSERT_EQ(archive.records.size(), 1u);
  const NuThread* data = nullptr;
  for (const NuThread& t : archive.records[0].threads) {
    if (t.thread_class == kNuClassData) data = &t;
  }
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->format, kNuFormatStored);
  EXPECT_EQ(data->comp_eof, 10000u);
  Write("n.shk", bytes);
  EXPECT_EQ(Run("nulib2 -i n.shk"), 0) << Output();
}

TEST_F(NufxNulib2Test, Lzw1IsReadAndNulib2AgreesWithIt) {
  // A ProDOS 8 ShrinkIt style record: version 1, LZW/1, the name in the
  // header.
  const auto data = TextLike(9000, 33);
  auto thread = DataThread(kNuFormatLzw1, data, CompressNuLzw(NuLzwKind::kLzw1, data));
  thread.header.crc = 0;  // version 1 has no thread CRC
  const auto bytes = Archive({RawRecord(1, "OLD.STYLE", {}, {thread})});
  const NuArchive archive = ReadNuFx(bytes);
  ASSERT_EQ(archive.records.size(), 1u);
  EXPECT_TRUE(archive.problems.empty());
  EXPECT_EQ(archive.records[0].name, "OLD.STYLE");
  EXPECT_EQ(archive.records[0].data_fork->data, data);
  Write("one.shk", bytes);
  ASSERT_EQ(Run("nulib2 -i one.shk && mkdir out && cd out && nulib2 -x ../one.shk"), 0)
      << Output();
  EXPECT_EQ(Read("out/OLD.STYLE"), data);
}

// --- Record layouts ---

TEST(NufxTest, ReadsVersionZeroAndOneRecords) {
  const auto data = TextLike(2000, 40);
  RawThread stored = DataThread(kNuFormatStored, data, data);
  stored.header.crc = 0;
  // High-bit ASCII in the old header filename is plain ASCII.
  std::string high_name = "HIGH.NAME";
  for (char& c : high_name) c = static_cast<char>(c | 0x80);
  const std::vector<uint8_t> options = {1, 2, 3, 4, 5};  // odd: one pad byte is not read
  // Threads of classes and kinds that carry no fork are passed over.
  RawThread icon;
  icon.header.thread_class = kNuClassMessage;
  icon.header.kind = 2;
  icon.data = TextLike(64, 43);
  icon.header.thread_eof = icon.header.comp_eof = 64;
  RawThread control;
  control.header.thread_class = kNuClassControl;
  control.data = {1, 2, 3};
  control.header.thread_eof = control.header.comp_eof = 3;
  const auto bytes = Archive({
      RawRecord(0, high_name, {}, {stored}),
      RawRecord(1, "IGNORED", options,
                {NameThread("THREAD.NAME"), icon, control, stored}),
  });
  const NuArchive archive = ReadNuFx(bytes);
  ASSERT_EQ(archive.records.size(), 2u);
  EXPECT_TRUE(archive.problems.empty());
  EXPECT_EQ(archive.records[0].version, 0);
  EXPECT_EQ(archive.records[0].name, "HIGH.NAME");
  EXPECT_EQ(archive.records[0].data_fork->data, data);
  // The filename thread takes precedence over the header's.
  EXPECT_EQ(archive.records[1].name, "THREAD.NAME");
  EXPECT_EQ(archive.records[1].option_list, options);
  EXPECT_EQ(archive.records[1].threads.size(), 4u);
  EXPECT_EQ(archive.records[1].data_fork->data, data);
  EXPECT_FALSE(archive.records[1].comment.has_value());
  EXPECT_EQ(archive.records[1].separator, '/');
}

TEST(NufxTest, UnpacksASqueezedThread) {
  const auto data = TextLike(6000, 41);
  const auto bytes =
      Archive({RawRecord(3, "", {},
                         {NameThread("SQ"), DataThread(kNuFormatSqueeze, data,
                                                       SqueezeForTest(data, false))})});
  const NuArchive archive = ReadNuFx(bytes);
  ASSERT_EQ(archive.records.size(), 1u);
  EXPECT_TRUE(archive.problems.empty()) << archive.problems[0];
  EXPECT_EQ(archive.records[0].data_fork->data, data);
}

TEST(NufxTest, ADiskImageIsSizedByItsHeaderNotItsThreadEof) {
  const auto volume = TextLike(280 * 512, 42);
  auto thread = DataThread(kNuFormatLzw2, volume, CompressNuLzw(NuLzwKind::kLzw2, volume),
                           kNuKindDiskImage);
  // A ShrinkIt that wrote 0 there and a storage type that is no block size.
  thread.header.thread_eof = 0;
  const auto bytes =
      Archive({RawRecord(3, "", {}, {NameThread("DISK"), thread}, 0, 280, 2)});
  const NuArchive archive = ReadNuFx(bytes);
  ASSERT_EQ(archive.records.size(), 1u);
  const NuRecord& r = archive.records[0];
  EXPECT_TRUE(r.is_disk);
  EXPECT_EQ(r.disk_size, 280u * 512);
  ASSERT_TRUE(r.disk_image.has_value());
  EXPECT_TRUE(r.disk_image->ok()) << r.disk_image->error;
  EXPECT_EQ(r.disk_image->data, volume);
}

TEST(NufxTest, FindsTheArchiveInsideItsWrappers) {
  const auto archive = WriteNuFx(NewRecords());
  Binary2Entry entry;
  entry.name = "ARCHIVE.BXY";
  entry.file_type = 0xE0;
  entry.aux_type = 0x8002;
  entry.data = archive;
  const auto bxy = WriteBinary2({entry});
  std::vector<uint8_t> sea(kNuSeaOffset, 0);
  sea[0] = 0xA2;
  sea[1] = 0x2E;
  sea.insert(sea.end(), archive.begin(), archive.end());
  sea.push_back(0);
  entry.data = sea;
  const auto bse = WriteBinary2({entry});
  struct Case {
    const std::vector<uint8_t>* bytes;
    NuWrapper wrapper;
    size_t offset;
  };
  for (const Case& c :
       {Case{&archive, NuWrapper::kNone, 0}, Case{&bxy, NuWrapper::kBinary2, 128},
        Case{&sea, NuWrapper::kSea, kNuSeaOffset},
        Case{&bse, NuWrapper::kBinary2Sea, 128 + kNuSeaOffset}}) {
    const auto where = FindNuFx(*c.bytes);
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->wrapper, c.wrapper);
    EXPECT_EQ(where->offset, c.offset);
    const NuArchive read = ReadNuFx(*c.bytes);
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.records.size(), Samples().size());
  }
  // A Binary II file with more entries is Binary II, not an archive.
  Binary2Entry other;
  other.name = "OTHER";
  entry.data = archive;
  EXPECT_FALSE(FindNuFx(WriteBinary2({entry, other})).has_value());
}

TEST(NufxTest, RewrapKeepsTheWrapperLengthsRight) {
  const auto archive = WriteNuFx(NewRecords());
  Binary2Entry entry;
  entry.name = "A.BXY";
  entry.data = archive;
  const auto bxy = WriteBinary2({entry});
  const auto where = FindNuFx(bxy);
  ASSERT_TRUE(where);
  std::vector<uint8_t> shorter = WriteNuFx({NewRecords()[2]});
  const auto rewrapped = RewrapNuFx(bxy, *where, shorter);
  const Binary2Archive read = ReadBinary2(rewrapped);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].data, shorter);
  EXPECT_EQ(rewrapped.size() % 128, 0u);

  std::vector<uint8_t> sea(kNuSeaOffset, 0);
  sea[0] = 0xA2;
  sea[1] = 0x2E;
  sea.insert(sea.end(), archive.begin(), archive.end());
  sea.push_back(0);
  const auto sea_again = RewrapNuFx(sea, *FindNuFx(sea), shorter);
  ASSERT_EQ(sea_again.size(), kNuSeaOffset + shorter.size() + 1);
  auto get32 = [&](size_t at) {
    return sea_again[at] | sea_again[at + 1] << 8 | sea_again[at + 2] << 16 |
           sea_again[at + 3] << 24;
  };
  EXPECT_EQ(get32(0x2EA2), static_cast<int>(shorter.size() + 68));
  EXPECT_EQ(get32(0x2EAA), static_cast<int>(shorter.size()));
  EXPECT_EQ(get32(0x2EE1), static_cast<int>(shorter.size()));
  EXPECT_EQ(ReadNuFx(sea_again).records.size(), 1u);
}

// --- Damage ---

// --- A test behind every guard ---

using Bytes = std::vector<uint8_t>;

// The archive of `record` (RawRecord's layout) after `poke` changed its
// bytes; the header CRC made right again over the header as it was laid
// out, when `fix_crc`.
Bytes ArchiveOf(Bytes record, const std::function<void(Bytes&)>& poke,
                bool fix_crc = true) {
  const size_t attrib = Get16(record, 6);
  const size_t header = attrib + Get16(record, attrib - 2) + 16 * Get32(record, 10);
  poke(record);
  if (fix_crc) UpdateNuRecordCrc(std::span(record).subspan(0, header));
  return Archive({record});
}

Bytes Plain(const std::string& name = "FILE", const std::vector<RawThread>& extra = {}) {
  const auto data = TextLike(300, 60);
  std::vector<RawThread> threads = {NameThread(name),
                                    DataThread(kNuFormatStored, data, data)};
  threads.insert(threads.end(), extra.begin(), extra.end());
  return RawRecord(3, "", {}, threads);
}

// A thread whose bytes are `data` as they are stored.
RawThread Raw(uint16_t thread_class, uint16_t kind, const std::string& data,
              uint32_t thread_eof) {
  RawThread t;
  t.header.thread_class = thread_class;
  t.header.kind = kind;
  t.data.assign(data.begin(), data.end());
  t.header.thread_eof = thread_eof;
  t.header.comp_eof = static_cast<uint32_t>(data.size());
  return t;
}

// What ReadNuFx makes of a cut or lying archive, one row a guard: the
// archive's problems, in full, and what the record read looks like. Each
// archive is read from a heap copy of its exact size.
struct NuGuardCase {
  const char* what;
  Bytes bytes;
  std::vector<std::string> problems;
  std::function<void(const NuArchive&)> check;
};

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size, 0xEE);
  return bytes;
}

// The record's first problem is `why` (it is damaged).
std::function<void(const NuArchive&)> Damaged(const std::string& why) {
  return [why](const NuArchive& a) {
    ASSERT_FALSE(a.records.empty());
    EXPECT_TRUE(a.records[0].damaged);
    ASSERT_FALSE(a.records[0].problems.empty());
    EXPECT_EQ(a.records[0].problems[0], why);
  };
}

std::function<void(const NuArchive&)> RecordCount(size_t count) {
  return [count](const NuArchive& a) { EXPECT_EQ(a.records.size(), count); };
}

std::vector<NuGuardCase> MasterGuardCases() {
  const size_t first_end = kNuMasterHeaderSize + Plain().size();
  Bytes two = Archive({Plain(), Plain("NEXT")});
  two.insert(two.begin() + first_end, 7, 0xEE);
  Bytes missing = Archive({Plain()});
  UpdateNuMasterHeader(std::span(missing).subspan(0, kNuMasterHeaderSize), 3,
                       static_cast<uint32_t>(missing.size()));
  Bytes bad_crc = Archive({Plain()});
  bad_crc[8] = 0;  // no records, the CRC left as it was
  return {
      {"not NuFX", Bytes(100, 0x4E), {"Not a ShrinkIt archive"}, {}},
      {"a cut master id", {0x4E, 0xF5, 0x46, 0xE9, 0x6C}, {"Not a ShrinkIt archive"}, {}},
      {"a Binary II header cut short",
       {0x0A, 0x47, 0x4C},
       {"Not a ShrinkIt archive"},
       {}},
      {"master header cut short",
       {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5, 0, 0, 1},
       {"ShrinkIt archive truncated"},
       {}},
      {"master CRC wrong: the records are read whatever its count says",
       bad_crc,
       {"Bad ShrinkIt master header"},
       RecordCount(1)},
      {"records missing", missing, {"ShrinkIt archive truncated: 1 of 3 records"}, {}},
      {"damage before a record",
       two,
       {"Bad ShrinkIt data before record 2"},
       [](const NuArchive& a) {
         ASSERT_EQ(a.records.size(), 2u);
         EXPECT_EQ(a.records[1].name, "NEXT");
       }},
      {"damage where the last record should be",
       Cut(Archive({Plain(), Plain("NEXT")}), first_end + 3),
       {"ShrinkIt archive truncated: 1 of 2 records"},
       RecordCount(1)},
  };
}

std::vector<NuGuardCase> HeaderGuardCases() {
  const std::string kBad = "Bad ShrinkIt record: (record 1)";
  const std::string kBadFile = "Bad ShrinkIt record: FILE";
  const Bytes one_name = RawRecord(3, "", {}, {Raw(kNuClassFilename, 0, "F", 1)});
  const Bytes old_name =
      RawRecord(3, "OLD", {}, {Raw(kNuClassFilename, 0, "NEWNAME", 7)});
  const Bytes options =
      RawRecord(3, "", {1, 2, 3, 4}, {Raw(kNuClassFilename, 0, "F", 1)});
  // Offsets in Plain()'s record: the header of 60 bytes, then a name
  // thread header and a data thread header.
  return {
      {"record header cut short",
       Cut(Archive({Plain()}), kNuMasterHeaderSize + 40),
       {kBad},
       Damaged("record header truncated")},
      {"header length below its fixed fields",
       ArchiveOf(
           Plain(), [](Bytes& r) { Set16(r, 6, 59); }, false),
       {kBad},
       Damaged("impossible record header length")},
      {"header length over 1024",
       ArchiveOf(
           Plain(), [](Bytes& r) { Set16(r, 6, 1025); }, false),
       {kBad},
       Damaged("impossible record header length")},
      {"more than 64 threads",
       ArchiveOf(
           Plain(), [](Bytes& r) { Set32(r, 10, 65); }, false),
       {kBad},
       Damaged("impossible thread count")},
      {"header length past the end",
       Cut(Archive({Plain()}), kNuMasterHeaderSize + 59),
       {kBad},
       Damaged("record header truncated")},
      {"filename length over 1024",
       ArchiveOf(
           Plain(), [](Bytes& r) { Set16(r, 58, 1025); }, false),
       {kBad},
       Damaged("impossible filename length")},
      {"thread headers past the end",
       ArchiveOf(one_name, [](Bytes& r) { Set32(r, 10, 3); }),
       {kBad},
       Damaged("record header truncated")},
      {"thread data past the end",
       ArchiveOf(Plain(), [](Bytes& r) { Set32(r, 60 + 16 + 12, 100000); }),
       {kBadFile},
       Damaged("record truncated")},
      {"header CRC wrong",
       ArchiveOf(
           Plain(), [](Bytes& r) { r[22] ^= 1; }, false),
       {kBadFile},
       Damaged("record header CRC does not match")},
      {"version 4",
       ArchiveOf(Plain(), [](Bytes& r) { Set16(r, 8, 4); }),
       {kBadFile},
       Damaged("unknown record version 4")},
  };
}

// A record of the name FILE (or `name`) and `thread`.
Bytes RecordWith(const RawThread& thread, const std::string& name = "FILE",
                 uint32_t blocks = 0) {
  return Archive({RawRecord(3, "", {}, {NameThread(name), thread}, 0, blocks, 512)});
}

std::vector<NuGuardCase> NameAndCommentGuardCases() {
  const auto big = TextLike(70000, 61);
  RawThread big_comment =
      DataThread(kNuFormatLzw2, big, CompressNuLzw(NuLzwKind::kLzw2, big));
  big_comment.header.thread_class = kNuClassMessage;
  big_comment.header.kind = kNuKindComment;
  const Bytes old_name =
      RawRecord(3, "OLD", {}, {Raw(kNuClassFilename, 0, "NEWNAME", 7)});
  const Bytes options =
      RawRecord(3, "", {1, 2, 3, 4}, {Raw(kNuClassFilename, 0, "F", 1)});
  return {
      {"filename thread past the end: the header's name",
       ArchiveOf(old_name, [](Bytes& r) { Set32(r, 63 + 12, 4000); }),
       {"Bad ShrinkIt record: OLD"},
       [](const NuArchive& a) { EXPECT_EQ(a.records[0].name, "OLD"); }},
      {"option list longer than its room",
       ArchiveOf(options, [](Bytes& r) { Set16(r, 56, 0xFFFF); }),
       {},
       [](const NuArchive& a) {
         EXPECT_EQ(a.records[0].option_list, (Bytes{1, 2, 3, 4}));
       }},
      {"filename thread's length past its bytes",
       Archive({RawRecord(3, "", {}, {Raw(kNuClassFilename, 0, "NEWNAME", 400)})}),
       {},
       [](const NuArchive& a) { EXPECT_EQ(a.records[0].name, "NEWNAME"); }},
      {"stored comment longer than its bytes",
       Archive({Plain("FILE", {Raw(kNuClassMessage, kNuKindComment, "HI", 99)})}),
       {},
       [](const NuArchive& a) {
         EXPECT_EQ(a.records[0].comment, (Bytes{'H', 'I'}));
       }},
      {"packed comment over 64K: its first 64K",
       Archive({Plain("FILE", {big_comment})}),
       {},
       [](const NuArchive& a) {
         ASSERT_TRUE(a.records[0].comment.has_value());
         EXPECT_EQ(a.records[0].comment->size(), 65535u);
       }},
  };
}

std::vector<NuGuardCase> ForkGuardCases() {
  RawThread deflate = Raw(kNuClassData, kNuKindDataFork, "ABCD", 4);
  deflate.header.format = 6;
  RawThread bad_crc = Raw(kNuClassData, kNuKindDataFork, "ABCD", 4);
  bad_crc.header.crc = 0x1234;
  auto unsupported = [](const NuArchive& a) {
    const NuRecord& r = a.records[0];
    const auto& slot = r.is_disk ? r.disk_image : r.data_fork;
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(slot->unsupported);
    EXPECT_TRUE(slot->data.empty());
  };
  return {
      {"data fork longer than ProDOS allows",
       RecordWith(Raw(kNuClassData, kNuKindDataFork, "ABCD", 0x1000000)),
       {"FILE: data fork too large to unpack"},
       unsupported},
      {"disk image larger than any volume",
       RecordWith(Raw(kNuClassData, kNuKindDiskImage, "ABCD", 0), "DISK", 65536),
       {"DISK: disk image too large to unpack"},
       unsupported},
      {"deflate data",
       RecordWith(deflate),
       {"FILE: data fork in deflate format, not unpacked"},
       unsupported},
      {"thread CRC wrong",
       RecordWith(bad_crc),
       {"Bad ShrinkIt record: FILE"},
       [](const NuArchive& a) {
         EXPECT_EQ(a.records[0].data_fork->error, "CRC does not match");
       }},
  };
}

TEST(NufxGuardTest, EveryGuardRefusesItsCaseAndReadsNothingPastTheArchive) {
  for (auto cases :
       {MasterGuardCases, HeaderGuardCases, NameAndCommentGuardCases, ForkGuardCases}) {
    for (const NuGuardCase& c : cases()) {
      SCOPED_TRACE(c.what);
      const Bytes bytes = ExactCopy(c.bytes);
      const NuArchive archive = ReadNuFx(bytes);
      EXPECT_EQ(archive.problems, c.problems);
      if (c.check) c.check(archive);
    }
  }
}

TEST(NufxGuardTest, AThreadIsUnpackedOnlyFromTheBytesThereAre) {
  const Bytes data = TextLike(100, 62);
  const Bytes squeezed = SqueezeForTest(data, false);
  const struct {
    const char* what;
    Bytes file;
    uint16_t format;
    uint64_t offset, comp_eof, length;
    const char* error;
    bool unsupported;
  } kCases[] = {
      {"data past the end of the file", data, kNuFormatStored, 90, 20, 20,
       "thread truncated", false},
      {"an offset past the end", data, kNuFormatStored, 101, 0, 0, "thread truncated",
       false},
      {"stored, shorter than its length", data, kNuFormatStored, 0, 50, 51,
       "thread shorter than its data", false},
      {"squeezed, shorter than its length", squeezed, kNuFormatSqueeze, 0,
       squeezed.size(), 101, "squeezed data shorter than its length", false},
      {"LZW of 4 GB", data, kNuFormatLzw2, 0, 100, uint64_t{1} << 32,
       "too large to unpack", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    NuThread t;
    t.thread_class = kNuClassData;
    t.format = c.format;
    t.data_offset = c.offset;
    t.comp_eof = static_cast<uint32_t>(c.comp_eof);
    const Bytes file = ExactCopy(c.file);
    const Unpacked u = UnpackNuThread(file, t, c.length);
    EXPECT_EQ(u.error, c.error);
    EXPECT_EQ(u.unsupported, c.unsupported);
  }
}

class NufxDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = NewRecords();
    bytes_ = WriteNuFx(records_);
    const NuArchive archive = ReadNuFx(bytes_);
    ASSERT_TRUE(archive.problems.empty());
    layout_ = archive.records;
  }
  // Bytes of record `index`'s header at `offset` set to `value`, the
  // header CRC made right again when `fix_crc`.
  void Poke(size_t index, size_t offset, uint8_t value, bool fix_crc) {
    const NuRecord& r = layout_[index];
    bytes_[r.offset + offset] = value;
    if (fix_crc) {
      UpdateNuRecordCrc(std::span(bytes_).subspan(r.offset, r.header_length));
    }
  }
  size_t ThreadHeaderAt(size_t index, int thread_class) const {
    const NuRecord& r = layout_[index];
    for (size_t t = 0; t < r.threads.size(); ++t) {
      if (r.threads[t].thread_class == thread_class)
        return r.header_length - 16 * (r.threads.size() - t);
    }
    return 0;
  }
  void ExpectOthersRead(const NuArchive& archive, size_t bad) {
    for (size_t i = 0; i < records_.size(); ++i) {
      if (i == bad) continue;
      const NuRecord* r = Find(archive, records_[i].name);
      ASSERT_NE(r, nullptr) << records_[i].name;
      EXPECT_EQ(r->data_fork->data, *records_[i].data_fork) << records_[i].name;
    }
  }

  std::vector<NuNewRecord> records_;
  std::vector<uint8_t> bytes_;
  std::vector<NuRecord> layout_;
};

TEST_F(NufxDamageTest, ABadHeaderCrcNamesTheRecordAndTheRestRead) {
  Poke(3, 22, 0x77, false);  // file_type, the CRC left as it was
  const NuArchive archive = ReadNuFx(bytes_);
  EXPECT_EQ(archive.problems, (std::vector<std::string>{"Bad ShrinkIt record: CHUNK"}));
  ASSERT_EQ(archive.records.size(), records_.size());
  EXPECT_TRUE(archive.records[3].damaged);
  EXPECT_FALSE(archive.records[3].data_fork.has_value());
  ExpectOthersRead(archive, 3);
  const ArchiveContents contents = ReadFileArchive(bytes_);
  EXPECT_EQ(contents.files[3].problem, "Bad ShrinkIt record: CHUNK");
  EXPECT_FALSE(contents.files[3].data.has_value());
}

TEST_F(NufxDamageTest, ABadThreadCrcNamesTheRecord) {
  const size_t at = ThreadHeaderAt(5, kNuClassData);
  Poke(5, at + 6, bytes_[layout_[5].offset + at + 6] ^ 0xFF, true);
  const NuArchive archive = ReadNuFx(bytes_);
  EXPECT_EQ(archive.problems, (std::vector<std::string>{"Bad ShrinkIt record: BIG"}));
  EXPECT_EQ(archive.records[5].data_fork->error, "CRC does not match");
  ExpectOthersRead(archive, 5);
}

TEST_F(NufxDamageTest, DamagedCompressedDataNamesTheRecord) {
  const NuThread& t = layout_[8].threads.back();
  ASSERT_EQ(t.format, kNuFormatLzw2);
  for (size_t i = 0; i < 40; ++i) bytes_[t.data_offset + 100 + i] ^= 0x3C;
  const NuArchive archive = ReadNuFx(bytes_);
  EXPECT_EQ(archive.problems, (std::vector<std::string>{"Bad ShrinkIt record: TREE"}));
  EXPECT_FALSE(archive.records[8].data_fork->ok());
  ExpectOthersRead(archive, 8);
}

TEST_F(NufxDamageTest, ALengthPastTheEndIsReportedAndTheNextRecordFound) {
  const size_t at = ThreadHeaderAt(2, kNuClassData);
  Poke(2, at + 15, 0x7F, true);  // comp_eof past the end of the file
  const NuArchive archive = ReadNuFx(bytes_);
  ASSERT_FALSE(archive.problems.empty());
  EXPECT_EQ(archive.problems[0], "Bad ShrinkIt record: HELLO");
  EXPECT_TRUE(archive.records[2].damaged);
  // Its bytes run to the next record found, as they lay.
  ASSERT_GT(archive.records.size(), 3u);
  EXPECT_EQ(archive.records[2].offset + archive.records[2].length,
            archive.records[3].offset);
  ExpectOthersRead(archive, 2);
}

TEST_F(NufxDamageTest, ATruncatedArchiveKeepsTheRecordsBeforeTheCut) {
  const NuRecord& last = layout_.back();
  bytes_.resize(last.offset + last.header_length + 10);
  const NuArchive archive = ReadNuFx(bytes_);
  ASSERT_EQ(archive.records.size(), records_.size());
  EXPECT_TRUE(archive.records.back().damaged);
  EXPECT_EQ(archive.problems[0], "Bad ShrinkIt record: TREE");
  for (size_t i = 0; i + 1 < records_.size(); ++i) {
    EXPECT_EQ(archive.records[i].data_fork->data, *records_[i].data_fork);
  }
  bytes_.resize(layout_[4].offset + 30);
  const NuArchive cut = ReadNuFx(bytes_);
  EXPECT_EQ(cut.records.size(), 5u);
  EXPECT_EQ(cut.problems.back(), "ShrinkIt archive truncated: 5 of 9 records");
  bytes_.resize(20);
  EXPECT_EQ(ReadNuFx(bytes_).problems,
            (std::vector<std::string>{"ShrinkIt archive truncated"}));
}

TEST_F(NufxDamageTest, ABadMasterHeaderIsReportedAndTheRecordsStillRead) {
  bytes_[8] = 0x55;  // the record count, CRC left as it was
  const NuArchive archive = ReadNuFx(bytes_);
  EXPECT_FALSE(archive.master_header_ok);
  EXPECT_EQ(archive.problems, (std::vector<std::string>{"Bad ShrinkIt master header"}));
  EXPECT_EQ(archive.records.size(), records_.size());
}

TEST_F(NufxDamageTest, ThousandsOfMutatedArchivesAreReadWithoutHarm) {
  // Small forks keep this quick under the sanitizers.
  std::vector<NuNewRecord> small;
  for (const NuNewRecord& r : records_) {
    NuNewRecord s = r;
    s.data_fork->resize(std::min<size_t>(s.data_fork->size(), 9000));
    small.push_back(s);
  }
  NuNewRecord disk;
  disk.name = "DISK";
  disk.extra_type = 16;
  disk.storage_type = 512;
  disk.disk_image = TextLike(16 * 512, 50);
  small.push_back(disk);
  const auto original = WriteNuFx(small);
  std::mt19937 random(1234);
  for (int round = 0; round < 3000; ++round) {
    auto bytes = original;
    const int kind = round % 4;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % bytes.size();
      if (kind == 0) {
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      } else if (kind == 1) {
        bytes[at] = static_cast<uint8_t>(random());
      } else if (kind == 2) {
        // A header field set to an extreme value.
        bytes[at] = (random() % 2) ? 0xFF : 0x00;
        if (at + 1 < bytes.size()) bytes[at + 1] = 0xFF;
      }
    }
    if (kind == 3) bytes.resize(random() % bytes.size());
    const NuArchive archive = ReadNuFx(bytes);
    for (const NuRecord& r : archive.records) {
      if (r.data_fork) {
        EXPECT_LE(r.data_fork->data.size(), 0xFFFFFFu);
      }
      if (r.disk_image) {
        EXPECT_LE(r.disk_image->data.size(), r.disk_size);
      }
    }
    const ArchiveContents contents = ReadFileArchive(bytes);
    EXPECT_LE(contents.files.size(), archive.records.size());
    std::string error;
    auto container = NufxDisk::Open(bytes, &error);
    if (container) {
      std::array<uint8_t, 512> block;
      for (uint32_t b = 0; b < container->block_count(); ++b)
        container->ReadBlock(b, block.data());
    }
  }
}

}  // namespace
}  // namespace prodos
