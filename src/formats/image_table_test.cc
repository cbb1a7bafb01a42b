#include "formats/image_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "formats/byte_fields.h"
#include "formats/gzip.h"
#include "formats/image_encode.h"
#include "support/image_test_files.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::vector<std::string>>;

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(PRODOS_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines from the one that is `heading` to the next that begins with
// `next` (a heading of the same level).
std::vector<std::string> Section(const std::string& text, const std::string& heading,
                                 const std::string& next) {
  std::vector<std::string> lines, section;
  lines = Lines(text);
  bool in = false;
  for (const std::string& line : lines) {
    if (in && line.starts_with(next)) break;
    if (in) section.push_back(line);
    if (line == heading) in = true;
  }
  EXPECT_FALSE(section.empty()) << heading;
  return section;
}

// The extensions (".dc42") that `text` names, in order.
std::vector<std::string> ExtensionsIn(const std::string& text) {
  static const std::regex kExtension(R"((^|[`\s"])(\.[a-z0-9]+)\b)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kExtension);
       it != std::sregex_iterator(); ++it)
    found.push_back((*it)[2]);
  return found;
}

// Column `column` of each row of the section's first Markdown table.
Entries MarkdownColumn(const std::vector<std::string>& section, std::size_t column) {
  Entries entries;
  int row = 0;
  for (const std::string& line : section) {
    if (!line.starts_with("|")) {
      if (row > 0) break;
      continue;
    }
    if (row++ < 2) continue;  // the heading and the line under it
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    entries.push_back(ExtensionsIn(cells.at(column)));
  }
  return entries;
}

// The tag line after each .TP of a man page's section.
Entries ManTags(const std::vector<std::string>& section) {
  Entries entries;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] == ".TP") entries.push_back(ExtensionsIn(section[i + 1]));
  }
  return entries;
}

std::vector<std::string> TableExtensions(const ImageFormat& format, bool written_only) {
  std::vector<std::string> extensions;
  for (const ImageExtension& e : format.extensions) {
    if (e.text == nullptr) continue;
    if (written_only && (e.use == NameUse::kSeen || e.use == NameUse::kUnlisted))
      continue;
    extensions.push_back(e.text);
  }
  return extensions;
}

// Each row's extensions: of every row, or of those written (and the
// wrapper) as the lists of what is written give them.
Entries TableEntries(bool written_only) {
  Entries entries;
  for (const ImageFormat& format : ImageFormats()) {
    if (written_only && format.encode == nullptr) continue;
    entries.push_back(TableExtensions(format, written_only));
  }
  return entries;
}

// Every entry of the document is a row's list, and every extension of the
// table is in the document.
void ExpectSameLists(const Entries& document, const Entries& table, const char* where) {
  SCOPED_TRACE(where);
  std::set<std::string> named;
  for (const auto& entry : document) {
    EXPECT_NE(std::find(table.begin(), table.end(), entry), table.end())
        << "no row of the table has the extensions " << ::testing::PrintToString(entry);
    named.insert(entry.begin(), entry.end());
  }
  for (const auto& row : table) {
    for (const std::string& extension : row)
      EXPECT_TRUE(named.count(extension)) << extension << " is missing";
  }
}

TEST(ImageTable, TheReadmeAndManPagesListTheTablesFormats) {
  const std::string readme = ReadSource("README.md");
  ExpectSameLists(MarkdownColumn(Section(readme, "## Image formats", "## "), 1),
                  TableEntries(false), "README, Image formats");
  ExpectSameLists(MarkdownColumn(Section(readme, "## prodos-mkvol", "## "), 0),
                  TableEntries(true), "README, prodos-mkvol");
  ExpectSameLists(
      ManTags(Section(ReadSource("man/prodos-shell.1"), ".SH IMAGE FORMATS", ".SH")),
      TableEntries(false), "prodos-shell.1");
  ExpectSameLists(
      ManTags(Section(ReadSource("man/prodos-mkvol.1"), ".SH FORMATS", ".SH")),
      TableEntries(true), "prodos-mkvol.1");
}

TEST(ImageTable, RowsAreWhole) {
  std::set<int> probes;
  std::set<std::string> naming;
  std::vector<int> take_anything;
  const ImageProbe nothing;
  for (const ImageFormat& format : ImageFormats()) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(probes.insert(format.probe).second) << "two rows share a probe rank";
    ASSERT_NE(format.recognise, nullptr);
    if (format.recognise(nothing)) take_anything.push_back(format.probe);
    if (format.held == ImageHeld::kInPlace) {
      EXPECT_TRUE(format.locate && format.describe);
    } else {
      EXPECT_NE(format.open, nullptr);
    }
    if (format.encode == nullptr) continue;
    EXPECT_NE(format.usage, nullptr);
    if (format.holds == ImageHolds::kVolume) {
      EXPECT_NE(format.describe_new, nullptr);
    }
    for (const ImageExtension& e : format.extensions) {
      if (e.text == nullptr || e.use == NameUse::kSeen) continue;
      EXPECT_TRUE(naming.insert(e.text).second) << e.text << " names two formats";
      // prodos-mkvol's line names every extension the lists give as "also".
      if (e.use == NameUse::kAlso) {
        EXPECT_NE(std::strstr(format.usage, e.text), nullptr);
      }
    }
  }
  // Raw blocks, tried last.
  EXPECT_EQ(take_anything, std::vector<int>{*probes.rbegin()});
}

TEST(ImageTable, ListsSayWhatTheyAlwaysSaid) {
  EXPECT_EQ(ImageExtensionsText(),
            ".po, .hdv, .2mg, .do, .dsk, .woz, .nib, .dc42 (also .dc, .image) or .sdk, "
            "with .gz after it or not");
  EXPECT_EQ(ConvertFormatsText(),
            ".po or .hdv (the blocks as they are), .2mg, .do or .dsk (DOS order, 140K), "
            ".woz (140K, 400K or 800K), .nib (140K), .dc42 (400K or 800K), .sdk (a "
            "ShrinkIt disk archive); .gz after any of them compresses it");
  EXPECT_EQ(ReadFormatsText(),
            ".po, .hdv, .2mg, .do, .dsk, .woz, .nib, DiskCopy 4.2, ShrinkIt disk "
            "archives (.sdk), any of them gzipped");
  EXPECT_EQ(ShortFormatsText(), ".po, .2mg, .do, .woz, .nib, .dc42, .sdk, .gz");
  EXPECT_EQ(SmallFormatsText(), "280 for .do, .dsk and .nib");
  EXPECT_EQ(UsageFormatLines(),
            "  .po, .hdv   ProDOS-order blocks (so does a name of no format below)\n"
            "  .2mg        a 2MG header, then ProDOS-order blocks\n"
            "  .do, .dsk   a 140 KB 5.25\" disk in DOS 3.3 sector order (280 blocks)\n"
            "  .woz        WOZ 2: a 5.25\" disk (280 blocks) or a 3.5\" one (800, 1600)\n"
            "  .nib        a 5.25\" disk as 35 nibble tracks (280 blocks)\n"
            "  .dc42       DiskCopy 4.2 (also .dc, .image): a 3.5\" disk (800, 1600)\n"
            "  .sdk        a ShrinkIt disk archive (LZW/2)\n"
            "  .gz after any of them compresses it with gzip\n");
}

ImageKind Recognised(const Bytes& file, const std::string& name = "image.bin") {
  return RecogniseImage(ProbeOf(file, file.size(), name)).kind;
}

TEST(ImageTable, EveryFormatWrittenIsRecognisedAsItself) {
  const Bytes small = testing::SampleVolume(280), large = testing::SampleVolume(1600);
  for (const ImageFormat& format : ImageFormats()) {
    if (format.encode == nullptr || format.holds != ImageHolds::kVolume) continue;
    SCOPED_TRACE(format.name);
    const Bytes& volume = HoldsBlocks(format, 1600) ? large : small;
    const EncodeResult plain = EncodeImage({format.kind, false}, volume);
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(Recognised(plain.bytes), format.kind);
    EXPECT_EQ(Recognised(EncodeImage({format.kind, true}, volume).bytes),
              ImageKind::kGzip);
  }
}

TEST(ImageTable, StrongerSignaturesWinWhereTwoRowsWouldTakeAFile) {
  // A 2MG header whose bytes also make a DiskCopy 4.2 header: DiskCopy.
  Bytes both(84 + 409600);
  std::memcpy(both.data(), "2IMG", 4);
  PutLe16(both.data() + 8, 64);
  PutLe32(both.data() + 12, 1);
  PutLe32(both.data() + 24, 84);
  PutLe32(both.data() + 28, 409600);
  PutBe32(both.data() + 0x40, 409600);
  both[0x51] = 0x22;
  PutBe16(both.data() + 0x52, 0x0100);
  EXPECT_EQ(Recognised(both), ImageKind::kDiskCopy);
  // A 2MG of blocks the size of a .nib and as full of disk bytes: nibbles.
  Bytes nib(232960, 0xFF);
  std::memcpy(nib.data(), "2IMG", 4);
  PutLe16(nib.data() + 8, 64);
  PutLe32(nib.data() + 12, 1);
  PutLe32(nib.data() + 24, 64);
  PutLe32(nib.data() + 28, 454 * 512);
  EXPECT_EQ(Recognised(nib), ImageKind::kNib);
  // A broken 2MG header is still 2MG (refused there), never raw blocks.
  Bytes broken(64 * 1024, 0);
  std::memcpy(broken.data(), "2IMG", 4);
  PutLe32(broken.data() + 28, 1u << 30);
  EXPECT_EQ(Recognised(broken), ImageKind::kTwoImg);
  EXPECT_FALSE(LocatePlainImage(ProbeOf(broken, broken.size(), "x.2mg")));
}

TEST(ImageTable, TheNameDecidesOnlyADiskReadableBothWays) {
  const Bytes both = testing::SampleVolume(280);
  const EncodeResult dos = EncodeImage({ImageKind::kDosOrder, false}, both);
  ASSERT_TRUE(dos.ok);
  EXPECT_EQ(Recognised(dos.bytes), ImageKind::kDosOrder);
  EXPECT_EQ(Recognised(dos.bytes, "x.DO"), ImageKind::kDosOrder);
  EXPECT_EQ(Recognised(both), ImageKind::kRaw);
  EXPECT_EQ(Recognised(both, "x.dsk"), ImageKind::kRaw);
  // The volume directory's key block also where ProDOS order looks for it
  // (DOS-order sectors 4 and 5, block 5's): a volume both ways.
  Bytes mixed = dos.bytes;
  std::memcpy(mixed.data() + 1024, both.data() + 1024, 512);
  EXPECT_EQ(Recognised(mixed, "x.po"), ImageKind::kRaw);
  EXPECT_EQ(Recognised(mixed, "x.do"), ImageKind::kDosOrder);
}

TEST(ImageTable, SizesAndDefaults) {
  EXPECT_EQ(DefaultBlocks(FormatOf(ImageKind::kDosOrder)), 280u);
  EXPECT_EQ(DefaultBlocks(FormatOf(ImageKind::kNib)), 280u);
  EXPECT_EQ(DefaultBlocks(FormatOf(ImageKind::kWoz)), 1600u);
  EXPECT_EQ(DefaultBlocks(FormatOf(ImageKind::kDiskCopy)), 1600u);
  EXPECT_EQ(DefaultBlocks(FormatOf(ImageKind::kRaw)), 1600u);
  EXPECT_TRUE(HoldsBlocks(FormatOf(ImageKind::kRaw), 65535));
  EXPECT_TRUE(HoldsBlocks(FormatOf(ImageKind::kWoz), 800));
  EXPECT_FALSE(HoldsBlocks(FormatOf(ImageKind::kWoz), 0));
  EXPECT_FALSE(HoldsBlocks(FormatOf(ImageKind::kDiskCopy), 280));
  EXPECT_TRUE(NamesOnlyWrapper("x.GZ"));
  EXPECT_FALSE(NamesOnlyWrapper("x.po.gz"));
  EXPECT_FALSE(NamesOnlyWrapper("x.txt"));
}

}  // namespace
}  // namespace prodos
