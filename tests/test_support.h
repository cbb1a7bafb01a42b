// Shared helpers for the unit tests: a fresh temporary folder as the
// current folder, and a shell on the test screen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/stop.h"
#include "host/test_screen.h"
#include "host/host_system.h"
#include "shell/interpreter.h"
#include "shell/session.h"
#include "device/block_device.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "write/file_system.h"

namespace prodos {

// What a test asks of a volume that no command may: the damage state set
// by hand, so that the writer's own refusals can be tried on structures the
// scan would have kept it from.
struct VolumeTestPeer {
  static void SetDamaged(Volume& volume, bool damaged) { volume.damaged_ = damaged; }
  static BlockAllocator& AllocatorOf(FileSystem& writer) { return writer.allocator_; }
};

}  // namespace prodos

namespace prodos::testing {

using prodos::VolumeTestPeer;

inline DateTime FixedClock() { return kFixtureDate; }

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/prodos-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
  std::filesystem::path previous_;
};

// A volume the test opened, with the memory device it lies on (when it
// does) and its writer, made the one way the shell makes it, on first use.
class TestVolume {
 public:
  TestVolume() = default;
  TestVolume(std::unique_ptr<Volume> volume, std::shared_ptr<BlockDevice> device,
             MemoryDevice* memory)
      : volume_(std::move(volume)), device_(std::move(device)), memory_(memory) {}
  TestVolume(TestVolume&&) = default;
  // The old writer goes before the old volume it works on.
  TestVolume& operator=(TestVolume&& other) {
    writer_.reset();
    volume_ = std::move(other.volume_);
    device_ = std::move(other.device_);
    memory_ = other.memory_;
    writer_ = std::move(other.writer_);
    return *this;
  }

  Volume& operator*() const { return *volume_; }
  Volume* operator->() const { return volume_.get(); }
  operator Volume&() const { return *volume_; }
  bool is_open() const { return volume_ != nullptr; }
  MemoryDevice& memory() const { return *memory_; }
  BlockDevice& device() const { return *device_; }
  // The volume's writer; the test fails when the volume can't have one.
  FileSystem& writer() {
    if (!writer_) writer_ = FileSystem::For(*volume_);
    if (!writer_) ADD_FAILURE() << "no writer for a read-only volume";
    return *writer_;
  }
  // Its bitmap written back and its image closed, as the shell closes it.
  void Close() {
    if (writer_) writer_->Flush();
    writer_.reset();
    volume_.reset();
    if (device_) device_->Close();
    device_.reset();
  }

 private:
  std::unique_ptr<Volume> volume_;
  std::shared_ptr<BlockDevice> device_;
  MemoryDevice* memory_ = nullptr;
  std::unique_ptr<FileSystem> writer_;
};

// Opens the image at `path` as the shell does.
inline TestVolume OpenImagePath(const std::string& path, bool read_only = false) {
  OpenOutcome opened = OpenVolume(PosixHost(), path, read_only);
  EXPECT_EQ(opened.result, OpenResult::kOpened) << path;
  return TestVolume(std::move(opened.volume), std::move(opened.device), nullptr);
}

// Writes the fixture to `path` and opens it.
inline TestVolume OpenFixture(const FixtureVolume& fixture, const std::string& path) {
  fixture.WriteTo(path);
  return OpenImagePath(path);
}

// Opens the volume on a device of the test's.
inline TestVolume AttachDevice(std::shared_ptr<BlockDevice> device,
                               MemoryDevice* memory = nullptr) {
  Mounted mounted = MountVolume(device, ImageInfo{"memory", "", {}, {}, false, "", {}});
  EXPECT_TRUE(mounted.volume != nullptr) << "no ProDOS volume on the device";
  return TestVolume(std::move(mounted.volume), std::move(device), memory);
}

// Mounts the volume on the device and takes it into the session, as open
// does (its writer made there).
inline Volume& AddToSession(Session& session, std::shared_ptr<BlockDevice> device,
                            const std::string& name) {
  Mounted mounted = MountVolume(device, ImageInfo{name, "", {}, {}, false, "", {}});
  EXPECT_TRUE(mounted.volume != nullptr) << "no ProDOS volume on the device";
  return session.Add(std::move(mounted.volume), std::move(device), name);
}

// Opens the bytes of an image on a memory device.
inline TestVolume AttachMemory(std::vector<uint8_t> bytes, bool read_only = false) {
  auto device = std::make_shared<MemoryDevice>(std::move(bytes), read_only);
  MemoryDevice* memory = device.get();
  return AttachDevice(std::move(device), memory);
}

// The entry of `name` in directory `directory` (the root when not given).
inline EntryRef EntryIn(const Volume& volume, const std::string& name,
                        uint16_t directory = kRootBlock) {
  EntryRef ref;
  const FindResult found = FindEntryIn(volume, directory, name, ref, nullptr,
                                       HeaderMatch::kNever);
  EXPECT_EQ(found, FindResult::kFound) << name;
  return ref;
}

// The volume error `action` ends with, if it does.
template <typename Action>
std::optional<VolumeError> VolumeErrorOf(Action&& action) {
  try {
    action();
  } catch (const VolumeError& error) {
    return error;
  }
  return std::nullopt;
}
inline std::optional<VolumeError::Kind> KindOf(const std::optional<VolumeError>& error) {
  if (!error) return std::nullopt;
  return error->kind;
}

// The line of a stop that `action` ends with; empty when it does not stop.
template <typename Action>
std::string StopLine(Action&& action) {
  try {
    action();
  } catch (const ProgramStop& stop) {
    return stop.line.empty() ? "(status " + std::to_string(stop.status) + ")" : stop.line;
  }
  return "";
}

// A temporary folder and one Volume opened on fixtures written into it.
class FixtureVolumeTest : public TempFolderTest {
 protected:
  // Writes the fixture to `file` in the folder and opens it at its root,
  // closing the volume opened before.
  void Open(const FixtureVolume& fixture, const std::string& file = "fixture.po") {
    if (volume_.is_open()) volume_.Close();
    volume_ = OpenFixture(fixture, Path(file));
  }
  TestVolume volume_;
};

struct RunResult {
  int status;
  std::string output;  // the transcript, with the stop's line when one ended the run
};

// Runs the shell on a test screen with scripted lines (and keys); a stop is
// caught as main would catch it.
inline RunResult RunShell(TestScreen& screen, const std::vector<std::string>& lines,
                          const std::vector<std::string>& parameters = {},
                          Clock clock = FixedClock, HostSystem& host = PosixHost()) {
  for (const auto& line : lines) screen.QueueLine(line);
  Shell shell(screen, host, std::move(clock));
  int status;
  try {
    status = shell.RunInterpreter(parameters);
  } catch (const ProgramStop& stop) {
    if (!stop.line.empty()) {
      screen.WriteText(stop.line);
      screen.WriteLineEnd();
    }
    status = stop.status;
  }
  return {status, screen.Transcript()};
}

inline RunResult RunShell(const std::vector<std::string>& lines,
                          const std::vector<std::string>& parameters = {},
                          Clock clock = FixedClock) {
  TestScreen screen;
  return RunShell(screen, lines, parameters, std::move(clock));
}

}  // namespace prodos::testing
