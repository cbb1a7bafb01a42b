// libFuzzer target: arbitrary bytes as a disk image, through the whole
// command set on the test screen. A program stop is a normal outcome; a
// crash, a sanitizer report, a run over the time limit or any other
// exception is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/prodos-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  std::vector<uint8_t> image(data, data + size);
  // The last byte picks the name, so both the name rule of Disk II images
  // and the default raw order are reached.
  const char* name = size > 0 && (data[size - 1] & 1) ? "image.do" : "image.po";
  prodos::testing::ExerciseImage(image, folder, name);
  return 0;
}
