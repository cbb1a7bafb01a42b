#include "device/range_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "support/sparse_device.h"

namespace prodos {
namespace {

using testing::SparseDevice;

// An image that tells what was asked of it: commits that had something to
// write, closes, kernel copies; and another program's writes on request.
class WatchedImage : public SparseDevice {
 public:
  using SparseDevice::SparseDevice;
  bool Write(uint32_t first, uint32_t count, const uint8_t* data) override {
    written_ = true;
    return SparseDevice::Write(first, count, data);
  }
  bool IsHostFile(uint64_t device, uint64_t inode) const override {
    return device == 7 && inode == 9;
  }
  Copy CopyToHost(uint32_t first, uint64_t bytes, int fd, uint64_t offset) override {
    copies.push_back({fd, offset, first, bytes});
    return Copy::kDone;
  }
  void Commit() override {
    if (written_) ++commits;
    written_ = false;
  }
  bool uncommitted() const override { return written_; }
  bool ChangedOnHost() override { return changed_; }
  bool reads_host_file() const override { return true; }
  void AcceptHostFile() override { changed_ = false; }
  void Close() override {
    Commit();
    ++closes;
  }
  void ChangeOnHost() { changed_ = true; }

  struct CopyCall {
    int fd;
    uint64_t offset;
    uint32_t first;
    uint64_t bytes;
    bool operator==(const CopyCall&) const = default;
  };
  std::vector<CopyCall> copies;
  int commits = 0;
  int closes = 0;

 private:
  bool written_ = false;
  bool changed_ = false;
};

std::vector<uint8_t> Blocks(uint32_t count, uint8_t seed) {
  return testing::Pattern(std::size_t{count} * 512, seed);
}

TEST(RangeDeviceTest, ItsBlocksAreTheImagesFromFirstOn) {
  const std::vector<uint8_t> original = Blocks(1000, 1);
  auto image = std::make_shared<SparseDevice>(1000);
  image->Put(0, original);
  ImageShare share(image);
  EXPECT_EQ(share.image_blocks(), 1000u);
  auto range = share.Range(300, 200, false);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->block_count(), 200u);
  EXPECT_EQ(range->first_block(), 300u);
  std::vector<uint8_t> data(200 * 512);
  ASSERT_TRUE(range->Read(0, 200, data.data()));
  EXPECT_EQ(data, image->Bytes(300, 200));
  const std::vector<uint8_t> fresh = Blocks(3, 9);
  ASSERT_TRUE(range->Write(197, 3, fresh.data()));
  std::vector<uint8_t> expected = original;
  std::copy(fresh.begin(), fresh.end(), expected.begin() + 497 * 512);
  EXPECT_EQ(image->Bytes(0, 1000), expected);
}

TEST(RangeDeviceTest, NothingOutsideTheRangeCanBeReadOrWritten) {
  const std::vector<uint8_t> original = Blocks(1000, 2);
  auto image = std::make_shared<WatchedImage>(1000);
  image->Put(0, original);
  ImageShare share(image);
  auto range = share.Range(300, 200, false);
  std::vector<uint8_t> data(4 * 512, 0xEE);
  struct Case {
    uint32_t first;
    uint32_t count;
  } outside[] = {{200, 1},        {199, 2},        {198, 4},       {500, 1},
                 {0xFFFFFFFF, 1}, {0xFFFFFFFE, 4}, {1, 0xFFFFFFFF}};
  for (const Case& c : outside) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
    const uint32_t count = std::min<uint32_t>(c.count, 4);
    EXPECT_FALSE(
        range->Write(c.first, c.count == 0xFFFFFFFF ? c.count : count, data.data()));
    EXPECT_FALSE(
        range->Read(c.first, c.count == 0xFFFFFFFF ? c.count : count, data.data()));
    EXPECT_EQ(range->CopyToHost(c.first, uint64_t{c.count} * 512, 3, 0),
              BlockDevice::Copy::kUnsupported);
  }
  // A byte past the range's last block is past it too.
  EXPECT_EQ(range->CopyToHost(199, 513, 3, 0), BlockDevice::Copy::kUnsupported);
  EXPECT_TRUE(image->copies.empty());
  EXPECT_EQ(image->Bytes(0, 1000), original);
  EXPECT_EQ(image->block_writes(), 0u);
  // Inside, the kernel copies go to the image at the range's place.
  EXPECT_EQ(range->CopyToHost(199, 512, 3, 4096), BlockDevice::Copy::kDone);
  EXPECT_EQ(image->copies, (std::vector<WatchedImage::CopyCall>{{3, 4096, 499, 512}}));
}

TEST(RangeDeviceTest, ARangeMustLieInsideTheImage) {
  ImageShare share(std::make_shared<SparseDevice>(1000));
  EXPECT_EQ(share.Range(0, 0, false), nullptr);
  EXPECT_EQ(share.Range(1000, 1, false), nullptr);
  EXPECT_EQ(share.Range(999, 2, false), nullptr);
  EXPECT_EQ(share.Range(0xFFFFFFFF, 2, false), nullptr);
  EXPECT_NE(share.Range(999, 1, false), nullptr);
  EXPECT_NE(share.Range(0, 1000, false), nullptr);
}

TEST(RangeDeviceTest, AReadOnlyRangeOfAWritableImageWritesNothing) {
  auto image = std::make_shared<WatchedImage>(100);
  ImageShare share(image);
  auto range = share.Range(10, 20, true);
  EXPECT_TRUE(range->read_only());
  const std::vector<uint8_t> data = Blocks(1, 3);
  EXPECT_FALSE(range->Write(0, 1, data.data()));
  EXPECT_TRUE(image->stored().empty());
  EXPECT_TRUE(image->copies.empty());
  // And every range of a read-only image is read-only.
  ImageShare locked(std::make_shared<SparseDevice>(100, true));
  EXPECT_TRUE(locked.Range(0, 10, false)->read_only());
}

TEST(RangeDeviceTest, CommitsAndClosesReachTheImageOnce) {
  auto image = std::make_shared<WatchedImage>(100);
  WatchedImage* watched = image.get();
  ImageShare share(image);
  auto first = share.Range(0, 50, false);
  auto second = share.Range(50, 50, false);
  const std::vector<uint8_t> data = Blocks(1, 4);
  ASSERT_TRUE(first->Write(1, 1, data.data()));
  ASSERT_TRUE(second->Write(1, 1, data.data()));
  first->Commit();
  second->Commit();
  EXPECT_EQ(watched->commits, 1);
  EXPECT_FALSE(first->uncommitted());
  EXPECT_TRUE(first->IsHostFile(7, 9));
  // The test holds the image too: the ranges commit it but leave the
  // closing to the holder.
  ASSERT_TRUE(second->Write(2, 1, data.data()));
  first->Close();
  second->Close();
  EXPECT_EQ(watched->commits, 2);
  EXPECT_EQ(watched->closes, 0);
  // A closed range reaches nothing, and closes once.
  std::vector<uint8_t> back(512);
  EXPECT_FALSE(first->Read(0, 1, back.data()));
  EXPECT_FALSE(first->Write(0, 1, data.data()));
  second->Close();
  // Alone with the ranges, the last one closes it.
  auto third = share.Range(0, 10, false);
  auto fourth = share.Range(10, 10, false);
  image.reset();
  third->Close();
  EXPECT_EQ(watched->closes, 0);
  fourth->Close();
  EXPECT_EQ(watched->closes, 1);
}

TEST(RangeDeviceTest, AnotherProgramsWriteIsToldToEachRangeUntilItAccepts) {
  auto image = std::make_shared<WatchedImage>(100);
  ImageShare share(image);
  auto first = share.Range(0, 50, false);
  auto second = share.Range(50, 50, false);
  EXPECT_FALSE(first->ChangedOnHost());
  image->ChangeOnHost();
  EXPECT_TRUE(first->ChangedOnHost());
  first->AcceptHostFile();
  EXPECT_FALSE(first->ChangedOnHost());
  // The second range has not compared its blocks yet.
  EXPECT_TRUE(second->ChangedOnHost());
  EXPECT_TRUE(second->ChangedOnHost());
  second->AcceptHostFile();
  EXPECT_FALSE(second->ChangedOnHost());
  // A range opened after a change no range has seen yet is told of it too
  // (its copies, read after it, compare the same).
  image->ChangeOnHost();
  auto third = share.Range(20, 10, false);
  EXPECT_TRUE(first->ChangedOnHost());
  EXPECT_TRUE(third->ChangedOnHost());
  third->AcceptHostFile();
  EXPECT_TRUE(second->ChangedOnHost());
  EXPECT_TRUE(first->reads_host_file());
}

}  // namespace
}  // namespace prodos
