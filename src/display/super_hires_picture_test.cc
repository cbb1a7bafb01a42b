#include "display/super_hires_picture.h"

#include <gtest/gtest.h>

#include <array>

#include "display/hires_picture.h"
#include "picture_fixtures.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;
using testing::ApfBlockForTest;
using testing::PackBytesForTest;
using testing::PutLe16ForTest;

Rgb PixelAt(const RgbImage& image, int x, int y) {
  const uint8_t* p = image.At(x, y);
  return {p[0], p[1], p[2]};
}
Rgb Master(unsigned word) {
  return {static_cast<uint8_t>(((word >> 8) & 15) * 17),
          static_cast<uint8_t>(((word >> 4) & 15) * 17),
          static_cast<uint8_t>((word & 15) * 17)};
}
constexpr Rgb kBlack = {0, 0, 0};

// A colour table whose colour c is $0RGB = c * $111 + `tint`.
Bytes Table(unsigned tint) {
  Bytes table;
  for (unsigned c = 0; c < 16; ++c) PutLe16ForTest(table, (c * 0x111 + tint) & 0xFFF);
  return table;
}

// An Apple Preferred MAIN block: `lines` lines of `pixels` pixels in
// `mode`, line y's bytes all (y & 15) * $11, each line packed on its own.
Bytes MainBlock(int pixels, int lines, unsigned mode, int tables) {
  Bytes data;
  PutLe16ForTest(data, mode);
  PutLe16ForTest(data, pixels);
  PutLe16ForTest(data, tables);
  for (int t = 0; t < tables; ++t) {
    const Bytes table = Table(t);
    data.insert(data.end(), table.begin(), table.end());
  }
  PutLe16ForTest(data, lines);
  const int bytes = mode & 0x80 ? pixels / 4 : pixels / 2;
  std::vector<Bytes> packed;
  for (int y = 0; y < lines; ++y) {
    packed.push_back(
        PackBytesForTest(Bytes(bytes, static_cast<uint8_t>((y & 15) * 0x11))));
    PutLe16ForTest(data, packed.back().size());
    PutLe16ForTest(data, mode | (y % tables));
  }
  for (const Bytes& line : packed) data.insert(data.end(), line.begin(), line.end());
  return ApfBlockForTest("MAIN", data);
}

std::optional<DecodedPicture> Decode(const Bytes& bytes, PictureMode mode,
                                     PictureLayout layout) {
  return DecodePicture(bytes, {mode, layout}, false);
}

TEST(SuperHiResTest, ApplePreferredLinesTakeTheirTablesAndModes) {
  Bytes file = ApfBlockForTest("NOTE", {'h', 'i'});
  const Bytes main = MainBlock(320, 30, 0x00, 3);
  file.insert(file.end(), main.begin(), main.end());
  const auto picture =
      Decode(file, PictureMode::kSuperHiRes, PictureLayout::kApplePreferred);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->faults.empty());
  EXPECT_EQ(DescribePicture(*picture), "super hi-res 320 x 30");
  for (int y = 0; y < 30; ++y) {
    // Every pixel of line y is colour y & 15 of table y % 3.
    const Rgb want = Master(((y & 15) * 0x111 + y % 3) & 0xFFF);
    EXPECT_EQ(PixelAt(picture->image, 0, y), want) << y;
    EXPECT_EQ(PixelAt(picture->image, 319, y), want) << y;
  }
}

TEST(SuperHiResTest, ApplePreferredIn640Mode) {
  const auto picture = Decode(MainBlock(640, 6, 0x80, 1), PictureMode::kSuperHiRes,
                              PictureLayout::kApplePreferred);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image.width, 640);
  // Line 5's bytes are $55: every pixel value 1, columns taking 9, 13, 1, 5;
  // line 1's are $11: values 0, 1, 0, 1, so colours 8, 13, 0, 5.
  const int fives[4] = {9, 13, 1, 5}, ones[4] = {8, 13, 0, 5};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(PixelAt(picture->image, x, 5), Master(fives[x % 4] * 0x111)) << x;
    EXPECT_EQ(PixelAt(picture->image, x, 1), Master(ones[x % 4] * 0x111)) << x;
  }
}

TEST(SuperHiResTest, MultipalGivesEachLineItsTable) {
  Bytes file = MainBlock(320, 3, 0x00, 1);
  Bytes multipal;
  PutLe16ForTest(multipal, 3);
  for (unsigned t = 0; t < 3; ++t) {
    const Bytes table = Table(0x100 * (t + 1));
    multipal.insert(multipal.end(), table.begin(), table.end());
  }
  const Bytes block = ApfBlockForTest("MULTIPAL", multipal);
  file.insert(file.end(), block.begin(), block.end());
  const auto picture =
      Decode(file, PictureMode::kSuperHiRes, PictureLayout::kApplePreferred);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->mode, PictureMode::kSuperHiRes3200);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(PixelAt(picture->image, 7, y),
              Master((y * 0x111 + 0x100 * (y + 1)) & 0xFFF));
}

TEST(SuperHiResTest, BrooksPalettesAreKeptColourFifteenFirst) {
  Bytes file(32000, 0x0F);  // every line: colour 0, then colour 15
  for (int y = 0; y < 200; ++y) {
    for (int c = 15; c >= 0; --c)
      PutLe16ForTest(file, c == 15 ? 0x0F00 : (c == 0 ? 0x00F0 : 0));
  }
  const auto picture = Decode(file, PictureMode::kSuperHiRes3200, PictureLayout::kScreen);
  ASSERT_TRUE(picture);
  EXPECT_EQ(DescribePicture(*picture), "3200-colour super hi-res 320 x 200");
  EXPECT_EQ(PixelAt(picture->image, 0, 50), Master(0x0F0));  // colour 0: green
  EXPECT_EQ(PixelAt(picture->image, 1, 50), Master(0xF00));  // colour 15: red
}

TEST(SuperHiResTest, FillModeRepeatsTheColourBefore) {
  Bytes screen(32768, 0);
  screen[0] = 0x30;  // colours 3, then 0 (fill), then more 0s
  screen[0x7D00] = 0x20;
  screen[0x7E00 + 6] = 0x34;  // colour 3 of palette 0: $0034
  const auto picture = Decode(screen, PictureMode::kSuperHiRes, PictureLayout::kScreen);
  ASSERT_TRUE(picture);
  for (int x = 0; x < 320; ++x)
    EXPECT_EQ(PixelAt(picture->image, x, 0), Master(0x034)) << x;
  EXPECT_EQ(PixelAt(picture->image, 1, 1), kBlack);  // no fill on line 1
}

TEST(SuperHiResTest, PaintWorksTakesItsPaletteAndItsHeight) {
  Bytes file = Table(0);
  file.resize(0x222, 0);
  Bytes pixels(396 * 160);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i / 160) % 16 * 0x11);
  const Bytes packed = PackBytesForTest(pixels);
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), {0x01, 0x02, 0x03});  // a little left over is no fault
  const auto picture = Decode(file, PictureMode::kSuperHiRes, PictureLayout::kPaintWorks);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->faults.empty());
  EXPECT_EQ(DescribePicture(*picture), "super hi-res 320 x 396");
  EXPECT_EQ(PixelAt(picture->image, 5, 300), Master((300 % 16) * 0x111));
  EXPECT_FALSE(
      Decode(Bytes(0x221), PictureMode::kSuperHiRes, PictureLayout::kPaintWorks));
}

// Damaged files: what each leaves black and what is said.
TEST(SuperHiResTest, DamagedFilesSayWhatIsLeftBlack) {
  Bytes screen(32768, 0x11);
  for (int c = 0; c < 16; ++c) screen[0x7E00 + c * 2] = 0x0F;  // palette 0 all blue
  const Bytes packed = PackBytesForTest(screen);
  Bytes apf = MainBlock(320, 200, 0x00, 1);
  struct Case {
    const char* what;
    Bytes bytes;
    PictureLayout layout;
    std::vector<std::string> faults;
  };
  Bytes cut_packed(packed.begin(), packed.begin() + packed.size() / 2);
  Bytes long_packed = packed;
  long_packed.insert(long_packed.end(), {0x7F, 0x33});  // 64 bytes more than a screen
  Bytes short_screen(screen.begin(), screen.begin() + 160 * 150);
  // The block says more than the file has: each line packs into 2 bytes,
  // so the last 50 lines are gone.
  Bytes cut_apf(apf.begin(), apf.end() - 100);
  Bytes lying_apf = apf;
  lying_apf[0] = 3;  // a length shorter than the block's own header
  lying_apf[1] = lying_apf[2] = lying_apf[3] = 0;
  const Case cases[] = {
      {"packed stream cut",
       cut_packed,
       PictureLayout::kPackBytes,
       {"packed data ends early: lines 0-199 left black"}},
      {"packed stream runs past",
       long_packed,
       PictureLayout::kPackBytes,
       {"packed data runs past the end of the picture: the rest left out"}},
      {"screen short",
       short_screen,
       PictureLayout::kScreen,
       {"the file is short: lines 0-199 left black"}},
      {"APF block past the file",
       cut_apf,
       PictureLayout::kApplePreferred,
       {"a block runs past the end of the file",
        "packed data ends early: lines 150-199 left black"}},
  };
  for (const Case& c : cases) {
    const auto picture = Decode(c.bytes, PictureMode::kSuperHiRes, c.layout);
    ASSERT_TRUE(picture) << c.what;
    EXPECT_EQ(picture->faults, c.faults) << c.what;
    EXPECT_EQ(picture->image.height, 200) << c.what;
  }
  // A block that lies about its length is no picture at all, and neither
  // is a MAIN block that asks for a screen no IIgs has.
  EXPECT_FALSE(
      Decode(lying_apf, PictureMode::kSuperHiRes, PictureLayout::kApplePreferred));
  EXPECT_FALSE(Decode(MainBlock(2000, 2, 0, 1), PictureMode::kSuperHiRes,
                      PictureLayout::kApplePreferred));
  EXPECT_FALSE(Decode(ApfBlockForTest("PALETTES", Table(0)), PictureMode::kSuperHiRes,
                      PictureLayout::kApplePreferred));
}

TEST(SuperHiResTest, PackedLinesCutShortLeaveTheRestBlack) {
  Bytes apf = MainBlock(320, 200, 0x00, 1);
  // Keep the lines before 120 whole: the block and file end there.
  const std::size_t header = 9 + 6 + 32 + 2 + 200 * 4;
  std::size_t end = header;
  for (int y = 0; y < 120; ++y) end += apf[9 + 6 + 32 + 2 + y * 4];
  apf.resize(end);
  for (int k = 0; k < 4; ++k) apf[k] = static_cast<uint8_t>(end >> (8 * k));
  const auto picture =
      Decode(apf, PictureMode::kSuperHiRes, PictureLayout::kApplePreferred);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->faults,
            std::vector<std::string>{"packed data ends early: lines 120-199 left black"});
  EXPECT_NE(PixelAt(picture->image, 0, 119), kBlack);
  for (int y = 120; y < 200; ++y) EXPECT_EQ(PixelAt(picture->image, 300, y), kBlack) << y;
}

TEST(PictureTest, RecognisedByTypeAuxTypeAndSize) {
  using M = PictureMode;
  using L = PictureLayout;
  const struct {
    uint8_t type;
    uint16_t aux;
    uint64_t length;
    std::optional<PictureKind> kind;
  } cases[] = {
      {0x06, 0x2000, 8192, PictureKind{M::kHiRes, L::kScreen}},
      {0x06, 0x4000, 8184, PictureKind{M::kHiRes, L::kScreen}},
      {0x06, 0x2000, 8183, std::nullopt},
      {0x06, 0x2000, 16384, PictureKind{M::kDoubleHiRes, L::kScreen}},
      {0x06, 0x0800, 8192, std::nullopt},
      {0x08, 0x0000, 8192, PictureKind{M::kHiRes, L::kScreen}},
      {0x08, 0x3FFF, 16384, PictureKind{M::kDoubleHiRes, L::kScreen}},
      {0x08, 0x4000, 3000, PictureKind{M::kHiRes, L::kPackBytes}},
      {0x08, 0x4001, 3000, PictureKind{M::kDoubleHiRes, L::kPackBytes}},
      {0x08, 0x8066, 3000, std::nullopt},
      {0xC1, 0x0000, 32768, PictureKind{M::kSuperHiRes, L::kScreen}},
      {0xC1, 0x0002, 38400, PictureKind{M::kSuperHiRes3200, L::kScreen}},
      {0xC1, 0x0001, 38400, std::nullopt},
      {0xC0, 0x0000, 9000, PictureKind{M::kSuperHiRes, L::kPaintWorks}},
      {0xC0, 0x0001, 9000, PictureKind{M::kSuperHiRes, L::kPackBytes}},
      {0xC0, 0x0002, 9000, PictureKind{M::kSuperHiRes, L::kApplePreferred}},
      {0xC0, 0x8005, 9000, std::nullopt},
      {0x04, 0x0000, 8192, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kind = RecognisePicture(c.type, c.aux, c.length);
    ASSERT_EQ(kind.has_value(), c.kind.has_value()) << int(c.type) << " " << c.aux;
    if (kind) {
      EXPECT_EQ(kind->mode, c.kind->mode) << int(c.type) << " " << c.aux;
      EXPECT_EQ(kind->layout, c.kind->layout) << int(c.type) << " " << c.aux;
    }
  }
}

TEST(PictureTest, DoubleHiResGroupsOfFourAreTheLoResColours) {
  // Line 0: group g of four pixels holds the pattern of colour g (for the
  // first 16 groups): pixel 3 is the colour's bit 0, pixels 0-2 bits 1-3.
  Bytes pages(16384, 0);
  std::vector<bool> lit(560, false);
  for (int g = 0; g < 16; ++g) {
    lit[g * 4 + 3] = g & 1;
    lit[g * 4 + 0] = g & 2;
    lit[g * 4 + 1] = g & 4;
    lit[g * 4 + 2] = g & 8;
  }
  for (int x = 0; x < 560; ++x) {
    if (!lit[x]) continue;
    const int column = x / 14, within = x % 14;
    pages[(within < 7 ? 0 : 8192) + column] |= 1 << (within % 7);
  }
  const auto picture =
      DecodePicture(pages, {PictureMode::kDoubleHiRes, PictureLayout::kScreen}, false);
  ASSERT_TRUE(picture);
  for (int g = 0; g < 16; ++g) {
    const uint8_t* want = LoResColour(g);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(PixelAt(picture->image, g * 4 + k, 0), (Rgb{want[0], want[1], want[2]}))
          << g;
  }
  // Deep red is colour 1 ($0D03), light green colour 12 ($01D0).
  EXPECT_EQ(PixelAt(picture->image, 4, 0), (Rgb{0xDD, 0x00, 0x33}));
  EXPECT_EQ(PixelAt(picture->image, 48, 0), (Rgb{0x11, 0xDD, 0x00}));
}

}  // namespace
}  // namespace prodos
