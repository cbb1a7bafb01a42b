#include "formats/binary2.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/archive_test_support.h"
#include "support/exact_bytes.h"

namespace prodos {
namespace {

using testing::ArchiveFolderTest;
using testing::HaveNulib2;
using testing::RandomBytes;
using testing::SqueezeForTest;
using testing::TextLike;

constexpr uint32_t kWhen = (24u << 9 | 3u << 5 | 15u) | (14u << 8 | 5u) << 16;

Binary2Entry Entry(const std::string& name, uint8_t type, uint16_t aux,
                   std::vector<uint8_t> data) {
  Binary2Entry e;
  e.name = name;
  e.file_type = type;
  e.aux_type = aux;
  e.storage_type = type == 0x0F ? 0x0D : 2;
  e.is_directory = type == 0x0F;
  e.created = e.modified = kWhen;
  e.data = std::move(data);
  return e;
}

std::vector<Binary2Entry> Entries() {
  return {
      Entry("DIR", 0x0F, 0, {}),
      Entry("DIR/LETTER", 0x04, 0, TextLike(1000, 1)),
      Entry("DIR/SUB", 0x0F, 0, {}),
      Entry("DIR/SUB/CODE", 0x06, 0x2000, RandomBytes(300, 2)),
      Entry("EMPTY", 0x04, 0, {}),
      Entry("EXACT", 0x06, 0x0800, RandomBytes(256, 3)),
  };
}

TEST(Binary2Test, ReadsWhatItWrote) {
  const auto bytes = WriteBinary2(Entries());
  // Headers of 128 bytes, data padded to 128: 6 headers, 8 + 3 + 2 blocks.
  EXPECT_EQ(bytes.size(), 128u * (6 + 8 + 3 + 2));
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x47);
  EXPECT_EQ(bytes[2], 0x4C);
  EXPECT_EQ(bytes[18], 0x02);
  EXPECT_EQ(bytes[23], 3);   // "DIR"
  EXPECT_EQ(bytes[127], 5);  // files to follow
  const Binary2Archive archive = ReadBinary2(bytes);
  EXPECT_TRUE(archive.problems.empty());
  const auto entries = Entries();
  ASSERT_EQ(archive.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Binary2Entry& want = entries[i];
    const Binary2Entry& got = archive.entries[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.file_type, want.file_type);
    EXPECT_EQ(got.aux_type, want.aux_type);
    EXPECT_EQ(got.storage_type, want.storage_type);
    EXPECT_EQ(got.created, kWhen);
    EXPECT_EQ(got.modified, kWhen);
    EXPECT_EQ(got.is_directory, want.is_directory);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.files_to_follow, entries.size() - 1 - i);
    EXPECT_EQ(got.data_offset % 128, 0u);
    EXPECT_FALSE(got.unsqueezed.has_value());
  }
}

TEST(Binary2Test, UnsqueezesSqueezedFiles) {
  const auto text = TextLike(7000, 4);
  auto entries = Entries();
  entries.push_back(Entry("DIR/NOTES.QQ", 0x04, 0, SqueezeForTest(text, true, "NOTES")));
  const Binary2Archive archive = ReadBinary2(WriteBinary2(entries));
  ASSERT_EQ(archive.entries.size(), entries.size());
  const Binary2Entry& e = archive.entries.back();
  EXPECT_EQ(e.name, "DIR/NOTES");
  ASSERT_TRUE(e.unsqueezed.has_value());
  EXPECT_TRUE(e.unsqueezed->ok()) << e.unsqueezed->error;
  EXPECT_EQ(e.unsqueezed->data, text);
}

TEST(Binary2Test, DamageIsReported) {
  auto bytes = WriteBinary2(Entries());
  // Cut inside LETTER's data.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 128 * 3);
  Binary2Archive archive = ReadBinary2(cut);
  EXPECT_EQ(archive.problems,
            (std::vector<std::string>{"Binary II file truncated: DIR/LETTER"}));
  EXPECT_EQ(archive.entries.size(), 1u);
  // The last file missing: the count said one more.
  cut.assign(bytes.begin(), bytes.end() - 128 * 3);
  archive = ReadBinary2(cut);
  EXPECT_EQ(archive.problems,
            (std::vector<std::string>{
                "Binary II file truncated: 1 more files were to follow"}));
  EXPECT_EQ(archive.entries.size(), 5u);
  // Padding after the last file is no damage; a phantom entry is no file.
  auto padded = bytes;
  padded.resize(padded.size() + 256, 0);
  EXPECT_TRUE(ReadBinary2(padded).problems.empty());
  auto entries = Entries();
  entries[4].phantom = 1;
  EXPECT_EQ(ReadBinary2(WriteBinary2(entries)).entries.size(), 5u);
  EXPECT_EQ(ReadBinary2(std::vector<uint8_t>(200, 0)).problems,
            (std::vector<std::string>{"Not a Binary II file"}));
  // Any byte changed: no crash.
  std::mt19937 random(5);
  for (int round = 0; round < 500; ++round) {
    auto mutated = bytes;
    for (int e = 0; e < 4; ++e)
      mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
    if (round % 3 == 0) mutated.resize(random() % mutated.size());
    const Binary2Archive read = ReadBinary2(mutated);
    EXPECT_LE(read.entries.size(), mutated.size() / 128);
  }
}

// One row a guard: a cut or lying archive, read from a heap copy of its
// exact size; its problems in full and what was read.
TEST(Binary2Test, EveryGuardRefusesItsCaseAndReadsNothingPastTheFile) {
  using Bytes = std::vector<uint8_t>;
  const Bytes good = WriteBinary2(Entries());
  auto edit = [&](std::function<void(Bytes&)> change) {
    Bytes b = good;
    change(b);
    return b;
  };
  auto names = [](const Binary2Archive& a) {
    std::vector<std::string> out;
    for (const Binary2Entry& e : a.entries) out.push_back(e.name);
    return out;
  };
  const std::vector<std::string> all = {"DIR",          "DIR/LETTER", "DIR/SUB",
                                        "DIR/SUB/CODE", "EMPTY",      "EXACT"};
  Bytes short_header(good.begin(), good.begin() + 20);
  const Bytes squeezed = SqueezeForTest(TextLike(500, 9), true, "S");
  Bytes bad_squeeze = WriteBinary2({Entry("S.QQ", 0x04, 0, squeezed)});
  bad_squeeze[128 + 2] ^= 0xFF;  // the sum in its SQ header
  // One byte more than a ProDOS file holds, squeezed to some 50K.
  const Bytes too_big = WriteBinary2(
      {Entry("BIG.QQ", 0x06, 0, SqueezeForTest(Bytes(0x1000000, 'A'), true, "BIG"))});
  Bytes unpadded = WriteBinary2({Entries()[0], Entries()[1]});
  unpadded.resize(unpadded.size() - 24);  // LETTER's 1000 bytes, unpadded
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<std::string> problems;
    std::vector<std::string> names;
  } kCases[] = {
      {"a header cut short", short_header, {"Not a Binary II file"}, {}},
      {"no header where one more was to follow",
       edit([](Bytes& b) { b[128 * 15] = 0; }),  // EMPTY's header
       {"Bad Binary II header"},
       {"DIR", "DIR/LETTER", "DIR/SUB", "DIR/SUB/CODE"}},
      {"a name longer than 64",
       edit([](Bytes& b) { b[23] = 70; }),
       {"Bad Binary II name length"},
       {}},
      {"data past the end of the file",
       edit([](Bytes& b) { b[128 + 22] = 1; }),
       {"Binary II file truncated: DIR/LETTER"},
       {"DIR"}},
      {"a directory's EOF is no data", edit([](Bytes& b) { b[20] = 200; }), {}, all},
      {"the last file's padding missing", unpadded, {}, {"DIR", "DIR/LETTER"}},
      {"files that were to follow missing",
       Bytes(good.begin(), good.begin() + 128 * 15),
       {"Binary II file truncated: 2 more files were to follow"},
       {"DIR", "DIR/LETTER", "DIR/SUB", "DIR/SUB/CODE"}},
      {"a damaged squeezed file",
       bad_squeeze,
       {"Bad squeezed file: S (squeezed data checksum does not match)"},
       {"S"}},
      {"a squeezed file unpacking past 16 MB",
       too_big,
       {"Bad squeezed file: BIG (squeezed data longer than expected)"},
       {"BIG"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = testing::ExactCopy(c.bytes);
    const Binary2Archive archive = ReadBinary2(bytes);
    EXPECT_EQ(archive.problems, c.problems);
    if (std::string(c.what) != "a name longer than 64") {
      EXPECT_EQ(names(archive), c.names);
    }
  }
}

TEST(Binary2Test, NamesAreReadWithinTheirRoom) {
  using Bytes = std::vector<uint8_t>;
  const Bytes good = WriteBinary2(Entries());
  // The name longer than 64 is read as its first 64 bytes.
  Bytes long_name = good;
  long_name[23] = 70;
  EXPECT_EQ(ReadBinary2(testing::ExactCopy(long_name)).entries[0].name.size(), 64u);
  // A native name is read only where a short name leaves room for it,
  // and only as long as its room.
  auto native = [&](uint8_t name_length, uint8_t native_length) {
    std::vector<uint8_t> b = good;
    b[23] = name_length;
    b[39] = native_length;
    for (int i = 0; i < 64; ++i) b[40 + i] = static_cast<uint8_t>('a' + i % 26);
    return ReadBinary2(testing::ExactCopy(b)).entries[0].native_name;
  };
  EXPECT_EQ(native(3, 5), "abcde");
  EXPECT_EQ(native(3, 49), "");
  EXPECT_EQ(native(16, 5), "");
}

class Binary2Nulib2Test : public ArchiveFolderTest {};

TEST_F(Binary2Nulib2Test, Nulib2ExtractsTheSameFiles) {
  if (!HaveNulib2()) GTEST_SKIP() << "nulib2 is not installed";
  const auto text = TextLike(7000, 6);
  auto entries = Entries();
  entries.push_back(Entry("NOTES.QQ", 0x04, 0, SqueezeForTest(text, true, "NOTES")));
  Write("a.bqy", WriteBinary2(entries));
  ASSERT_EQ(Run("mkdir out && cd out && nulib2 -xe ../a.bqy"), 0) << Output();
  EXPECT_EQ(Read("out/DIR/LETTER#040000"), TextLike(1000, 1));
  EXPECT_EQ(Read("out/DIR/SUB/CODE#062000"), RandomBytes(300, 2));
  EXPECT_EQ(Read("out/EXACT#060800"), RandomBytes(256, 3));
  EXPECT_TRUE(Exists("out/EMPTY#040000"));
  EXPECT_EQ(Read("out/NOTES#040000"), text);
}

}  // namespace
}  // namespace prodos
