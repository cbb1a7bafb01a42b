// Helpers the image format tests share: volumes from the fixture builder,
// files in the test's folder, and the independent converter floptool.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

namespace prodos::testing {

// A volume of `blocks` blocks with files of every storage shape that fits.
inline std::vector<uint8_t> SampleVolume(uint16_t blocks) {
  if (blocks == 1600) return FilesFixture().bytes();
  FixtureVolume volume(blocks, "DISK" + std::to_string(blocks));
  volume.AddFile(FixtureVolume::kRoot, "SEED", 0x04, Pattern(300, 3));
  volume.AddFile(FixtureVolume::kRoot, "SAPLING", 0x06, Pattern(9000, 5));
  const uint16_t sub = volume.AddSubdir(FixtureVolume::kRoot, "SUB");
  volume.AddFile(sub, "INNER", 0x06, Pattern(blocks > 300 ? 140'000 : 40'000, 9));
  return volume.bytes();
}

// A folder of its own under /tmp for the test, removed with everything in it.
class ImageTempDir {
 public:
  ImageTempDir() {
    char pattern[] = "/tmp/prodos-image-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ImageTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool HaveFloptool() {
  return std::system("command -v floptool >/dev/null 2>&1") == 0;
}

// floptool flopconvert FROM TO IN OUT; true when it made OUT.
inline bool Floptool(const std::string& from, const std::string& to,
                     const std::string& in, const std::string& out) {
  const std::string command = "floptool flopconvert " + from + " " + to + " '" + in +
                              "' '" + out + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace prodos::testing
