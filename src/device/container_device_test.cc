#include "support/fault_device.h"
#include "device/container_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "formats/container_open.h"
#include "formats/image_encode.h"
#include "support/image_test_files.h"
#include "device/image_open.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

struct Kind {
  const char* name;
  uint16_t blocks;
};
constexpr Kind kKinds[] = {
    {"disk.woz", 280},   {"disk35.woz", 1600}, {"disk.nib", 280},  {"disk.dc42", 1600},
    {"disk.po.gz", 280}, {"disk.woz.gz", 280}, {"disk.sdk", 1600},
};

// The blocks the container in `path` holds now, read from the file alone.
Bytes BlocksOnDisk(const std::string& path) {
  ContainerOpen opened = OpenContainer(ReadFileBytes(path), path);
  EXPECT_EQ(opened.status, ContainerOpen::Status::kOpened) << path << ": " << opened.what;
  if (!opened.container) return {};
  Bytes blocks(opened.container->block_count() * 512u);
  for (uint32_t b = 0; b < opened.container->block_count(); ++b)
    EXPECT_TRUE(opened.container->ReadBlock(b, blocks.data() + b * 512)) << b;
  return blocks;
}

std::unique_ptr<BlockDevice> Open(const std::string& path) {
  OpenedImage image = OpenImage(PosixHost(), path, false);
  EXPECT_EQ(image.status, OpenedImage::Status::kOpened) << image.what;
  EXPECT_FALSE(image.device->read_only());
  return std::move(image.device);
}

class ContainerDeviceTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    volume_ = testing::SampleVolume(GetParam().blocks);
    path_ = dir_.Path(GetParam().name);
    const EncodeResult encoded = EncodeImage(*FormatForName(path_), volume_);
    ASSERT_TRUE(encoded.ok);
    original_ = encoded.bytes;
    WriteFileBytes(path_, original_);
  }
  // No file but the image is left in the folder.
  void ExpectNoStrayFiles() {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path(""))) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1);
  }
  testing::ImageTempDir dir_;
  std::string path_;
  Bytes volume_, original_;
};

TEST_P(ContainerDeviceTest, TheFileTakesTheChangesWholeAtEachCommit) {
  chmod(path_.c_str(), 0640);
  struct stat before {};
  stat(path_.c_str(), &before);
  auto device = Open(path_);
  Bytes expected = volume_;
  const Bytes fresh = testing::Pattern(3 * 512, 21);
  ASSERT_TRUE(device->Write(10, 3, fresh.data()));
  std::memcpy(expected.data() + 10 * 512, fresh.data(), fresh.size());
  Bytes read(3 * 512);
  ASSERT_TRUE(device->Read(10, 3, read.data()));
  EXPECT_EQ(read, fresh);
  // Never in place: the file is as it was until the command's end.
  EXPECT_EQ(ReadFileBytes(path_), original_);
  EXPECT_TRUE(device->uncommitted());
  device->Commit();
  EXPECT_FALSE(device->uncommitted());
  EXPECT_EQ(BlocksOnDisk(path_), expected);
  struct stat after {};
  stat(path_.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  ExpectNoStrayFiles();
  // The device goes on with the new file: a second command's changes too.
  ASSERT_TRUE(device->Write(20, 1, fresh.data()));
  std::memcpy(expected.data() + 20 * 512, fresh.data(), 512);
  EXPECT_FALSE(device->ChangedOnHost());
  device->Close();
  EXPECT_EQ(BlocksOnDisk(path_), expected);
  ExpectNoStrayFiles();
  // The container's own checks pass on what the close left.
  OpenedImage again = OpenImage(PosixHost(), path_, true);
  EXPECT_TRUE(again.notes.empty());
  EXPECT_TRUE(again.warnings.empty());
}

TEST_P(ContainerDeviceTest, AnImageReachedThroughALinkIsReplacedWhereItLies) {
  const std::string link = dir_.Path("link");
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  auto device = Open(link);
  const Bytes fresh(512, 0x99);
  ASSERT_TRUE(device->Write(4, 1, fresh.data()));
  device->Close();
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  Bytes expected = volume_;
  std::memcpy(expected.data() + 4 * 512, fresh.data(), 512);
  EXPECT_EQ(BlocksOnDisk(path_), expected);
}

TEST_P(ContainerDeviceTest, NothingIsWrittenWhenNothingChanged) {
  struct stat before {};
  stat(path_.c_str(), &before);
  auto device = Open(path_);
  Bytes block(512);
  ASSERT_TRUE(device->Read(2, 1, block.data()));
  device->Close();
  struct stat after {};
  stat(path_.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileBytes(path_), original_);
}

TEST_P(ContainerDeviceTest, AStopBeforeTheCommitLeavesTheWholeOldImage) {
  // Six block writes, one of them two blocks at once.
  const struct {
    uint32_t first, count;
  } kWrites[] = {{2, 1}, {6, 2}, {100, 1}, {3, 1}, {279, 1}};
  const Bytes fresh = testing::Pattern(2 * 512, 33);
  for (uint64_t k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    WriteFileBytes(path_, original_);
    Bytes expected = volume_;  // what the writes before the k-th leave, in place
    {
      auto device = Open(path_);
      FaultDevice fault(*device, k, FaultDevice::Fault::kStop);
      uint64_t written = 0;
      try {
        for (const auto& w : kWrites) {
          fault.Write(w.first, w.count, fresh.data());
          for (uint32_t i = 0; i < w.count; ++i) {
            std::memcpy(expected.data() + (w.first + i) * 512u, fresh.data() + i * 512,
                        512);
            ++written;
          }
        }
        device->Close();
      } catch (const FaultDevice::DeviceStopped&) {
        // The blocks of the stopped call before its k-th reached the device.
        uint64_t landed = 0;
        for (const auto& w : kWrites) {
          for (uint32_t i = 0; i < w.count; ++i, ++landed) {
            if (landed >= written && landed < k - 1)
              std::memcpy(expected.data() + (w.first + i) * 512u, fresh.data() + i * 512,
                          512);
          }
        }
        // Dropped without Close(): a killed program.
      }
    }
    const bool stopped = k <= 6;
    OpenedImage reopened = OpenImage(PosixHost(), path_, false);
    ASSERT_EQ(reopened.status, OpenedImage::Status::kOpened) << reopened.what;
    EXPECT_TRUE(reopened.notes.empty());
    EXPECT_TRUE(reopened.warnings.empty());
    EXPECT_FALSE(reopened.device->read_only());
    if (stopped) {
      EXPECT_EQ(ReadFileBytes(path_), original_);
    } else {
      EXPECT_EQ(BlocksOnDisk(path_), expected);
    }
    ExpectNoStrayFiles();
  }
}

TEST_P(ContainerDeviceTest, ReadOnlyDevicesRefuseWrites) {
  OpenedImage image = OpenImage(PosixHost(), path_, true);
  ASSERT_EQ(image.status, OpenedImage::Status::kOpened);
  EXPECT_TRUE(image.device->read_only());
  const Bytes fresh(512, 1);
  EXPECT_FALSE(image.device->Write(5, 1, fresh.data()));
  EXPECT_FALSE(image.device->Write(GetParam().blocks, 1, fresh.data()));
  Bytes block(512);
  EXPECT_FALSE(image.device->Read(GetParam().blocks - 1, 2, block.data()));
  image.device->Close();
  EXPECT_EQ(ReadFileBytes(path_), original_);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerDeviceTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace prodos
