#include "shell/image_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "formats/image_encode.h"
#include "host/memory_host.h"
#include "shell/commands.h"
#include "test_support.h"
#include "volume/bitmap.h"

namespace prodos {
namespace {

using testing::FixtureVolume;
using testing::Pattern;

FixtureVolume Sample() {
  FixtureVolume v(1600, "WORK");
  v.AddFile(FixtureVolume::kRoot, "HELLO", 4, Pattern(100));
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
  v.AddFile(sub, "TREE", 6, Pattern(200'000, 3));
  return v;
}

// A session on a memory host holding /work/v.po, the image open and
// current; convert runs as the dispatcher would run it.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = Sample().bytes();
    host_.AddFolder("/work");
    host_.AddFile("/work/v.po", image_);
    ASSERT_TRUE(OpenIntoSession(context_, "v.po", false)) << screen_.Transcript();
    screen_.ClearTranscript();
  }
  void TearDown() override {
    if (session_.any_open()) CloseImage(context_, session_.volume());
  }
  // The output, with a host failure reported as the dispatcher reports it.
  std::string Convert(const std::string& tail) {
    screen_.ClearTranscript();
    try {
      ConvertCommand(context_, tail);
    } catch (const HostError& error) {
      ReportError(screen_, DescribeHostError(error, "/work"));
    }
    return screen_.Transcript();
  }
  std::vector<uint8_t> Encoded(const std::string& name) const {
    const EncodeResult encoded = EncodeImage(*FormatForName(name), image_);
    EXPECT_TRUE(encoded.ok) << encoded.error;
    return encoded.bytes;
  }

  std::vector<uint8_t> image_;
  MemoryHost host_;
  TestScreen screen_;
  Session session_{host_};
  Clock clock_ = testing::FixedClock;
  CommandContext context_{screen_, session_, clock_};
};

TEST_F(ConvertTest, WritesTheEncodedVolumeAndSaysWhat) {
  const struct {
    const char* name;
    const char* said;
  } kCases[] = {
      {"x.po", "Wrote x.po: ProDOS-order image, 1600 blocks\n"},
      {"x.woz", "Wrote x.woz: WOZ 2, 3.5 inch, 1600 blocks\n"},
      {"out/x.dc42.gz",
       "Wrote out/x.dc42.gz: gzip of a DiskCopy 4.2, 800K, 1600 blocks\n"},
      {"X.2MG", "Wrote X.2MG: 2MG, ProDOS order, 1600 blocks\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.name), c.said);
    EXPECT_EQ(host_.Bytes("/work/" + std::string(c.name)), Encoded(c.name));
  }
  EXPECT_EQ(host_.Bytes("/work/v.po"), image_);
}

TEST_F(ConvertTest, AHostFailureAtAnyCallLeavesNoFileOrAWholeOne) {
  // Every host call of a convert in turn fails: afterwards the new name
  // holds nothing or the whole image, and no temporary file is left.
  const std::vector<uint8_t> expected = Encoded("x.woz");
  for (uint64_t call = 1;; ++call) {
    SCOPED_TRACE(call);
    if (host_.Exists("/work/x.woz")) host_.Remove("/work/x.woz");
    host_.FailCall(call, EIO);
    const std::string out = Convert("x.woz");
    const bool failed = out.find("Error: ") != std::string::npos;
    const auto written = host_.Bytes("/work/x.woz");
    if (failed) {
      EXPECT_NE(out.find(": Input/output error"), std::string::npos) << out;
      EXPECT_FALSE(written.has_value());
    } else {
      ASSERT_TRUE(written.has_value()) << out;
      EXPECT_EQ(*written, expected);
    }
    for (const std::string& file : host_.Files())
      EXPECT_TRUE(file == "/work/v.po" || file == "/work/x.woz") << file;
    if (!failed) break;
    ASSERT_LT(call, 50u) << "every call fails";
  }
}

TEST_F(ConvertTest, AFullHostDiskIsReportedAndLeavesNothing) {
  host_.LimitSpace(100'000);
  EXPECT_EQ(Convert("x.po"), "Error: x.po: No space left on device\n\n");
  EXPECT_EQ(host_.Files(), std::vector<std::string>{"/work/v.po"});
}

TEST_F(ConvertTest, TheBitmapInMemoryIsTheOneWritten) {
  // A bitmap change that has not reached the image yet (its write failed,
  // say): the new image has it all the same; the open one is not written.
  const VolumeBitmap& bitmap = session_.volume().bitmap();
  ASSERT_TRUE(bitmap.IsFree(1500));
  VolumeTestPeer::AllocatorOf(*session_.WriterOf(session_.volume())).Mark(1500, false);
  ASSERT_TRUE(bitmap.changed());
  ASSERT_EQ(Convert("x.po"), "Wrote x.po: ProDOS-order image, 1600 blocks\n");
  const std::vector<uint8_t> written = *host_.Bytes("/work/x.po");
  const std::size_t byte = bitmap.start_block() * 512 + 1500 / 8;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (1500 % 8));
  EXPECT_EQ(written[byte] & mask, 0);
  EXPECT_NE((*host_.Bytes("/work/v.po"))[byte] & mask, 0);
  std::vector<uint8_t> rest = written;
  rest[byte] |= mask;
  EXPECT_EQ(rest, image_);  // nothing else differs
  VolumeTestPeer::AllocatorOf(*session_.WriterOf(session_.volume())).Mark(1500, true);
}

// Blocks of a memory image that can't be read, alone or within a run.
class PatchyDevice : public MemoryDevice {
 public:
  PatchyDevice(std::vector<uint8_t> bytes, std::set<uint32_t> bad)
      : MemoryDevice(std::move(bytes)), bad_(std::move(bad)) {}
  bool Read(uint32_t first, uint32_t count, uint8_t* data) override {
    for (uint32_t b = first; b < first + count; ++b) {
      if (bad_.count(b) != 0) return false;
    }
    return MemoryDevice::Read(first, count, data);
  }

 private:
  std::set<uint32_t> bad_;
};

TEST_F(ConvertTest, UnreadableBlocksAreNamedAndNothingIsWritten) {
  std::set<uint32_t> many;
  for (uint32_t b = 301; b <= 323; b += 2) many.insert(b);  // 12 runs of one
  const struct {
    std::set<uint32_t> bad;
    const char* named;
  } kCases[] = {
      {{700}, "block 700"},
      {{127, 128}, "blocks 127-128"},
      {{200, 201, 202, 255, 1599}, "blocks 200-202, 255 and 1599"},
      {many, "blocks 301, 303, 305, 307, 309, 311, 313, 315, 317, 319, ... (12 in all)"},
  };
  CloseImage(context_, session_.volume());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.named);
    Volume& added = testing::AddToSession(
        session_, std::make_shared<PatchyDevice>(image_, c.bad), "WORK");
    EXPECT_EQ(Convert("x.woz"),
              "Error: Nothing written: " + std::string(c.named) + " can't be read\n\n");
    EXPECT_FALSE(host_.Exists("/work/x.woz"));
    session_.Drop(added);
  }
}

TEST(DescribeNewImageTest, SaysWhatTheOpenLineWillSay) {
  const struct {
    const char* name;
    uint32_t blocks;
    const char* said;
  } kCases[] = {
      {"a.po", 65535, "ProDOS-order image"},
      {"a.HDV", 300, "ProDOS-order image"},
      {"a.2mg", 300, "2MG, ProDOS order"},
      {"a.dsk", 280, "DOS-order image"},
      {"a.do.gz", 280, "gzip of a DOS-order image"},
      {"a.woz", 280, "WOZ 2, 5.25 inch"},
      {"a.woz.gz", 800, "gzip of a WOZ 2, 3.5 inch"},
      {"a.nib", 280, "nibble image (.nib)"},
      {"a.image", 800, "DiskCopy 4.2, 400K"},
      {"a.dc", 1600, "DiskCopy 4.2, 800K"},
      {"a.hdv.gz", 1600, "gzip of a ProDOS-order image"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DescribeNewImage(*FormatForName(c.name), c.blocks), c.said) << c.name;
  }
}

}  // namespace
}  // namespace prodos
