// Every damaged image, and every image the fuzzer once tripped on, goes
// through the whole command set without a crash or a hang, and leaves a
// message or a proper stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "exercise.h"
#include "fixture.h"
#include "test_support.h"

namespace prodos::testing {
namespace {

class DamagedImagesTest : public TempFolderTest {};

TEST_F(DamagedImagesTest, WholeCommandSetSurvivesEveryFixture) {
  std::filesystem::create_directory(Path("run"));
  for (const auto& [name, image] : DamagedFixtures()) {
    SCOPED_TRACE(name);
    auto result = ExerciseImage(image, Path("run"));
    EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 5)
        << result.status << "\n"
        << result.output;
    if (result.status == 0) {
      EXPECT_NE(result.output.find(" closed."), std::string::npos);
    }
    // Whatever the commands did, the volume is no worse than it was.
    EXPECT_TRUE(
        IsSubset(CheckVolume(result.image_after, false), CheckVolume(image, false)))
        << ::testing::PrintToString(CheckVolume(result.image_after, false));
  }
}

TEST_F(DamagedImagesTest, DamageIsReportedAndTheShellGoesOn) {
  std::filesystem::create_directory(Path("run"));
  for (const char* name :
       {"entry-length-zero", "chain-loops", "chain-leaves-volume", "file-count-65535"}) {
    for (const auto& [fixture, image] : DamagedFixtures()) {
      if (fixture != name) continue;
      auto result = ExerciseImage(image, Path("run"));
      EXPECT_EQ(result.status, 0) << name << "\n" << result.output;
      EXPECT_NE(result.output.find("Error: Directory damaged!"), std::string::npos)
          << name;
    }
  }
}

// The fuzzer's corpus: the inputs that reached new code in the runs so far,
// run again here (and so under the sanitizers in CI).
TEST_F(DamagedImagesTest, FuzzCorpusRunsClean) {
  std::filesystem::create_directory(Path("run"));
  const std::filesystem::path corpus = PRODOS_SOURCE_DIR "/fuzz/corpus";
  std::map<int, int> statuses;
  int inputs = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(item.path().filename().string());
    auto result = ExerciseImage(ReadFileBytes(item.path()), Path("run"),
                                inputs % 2 ? "image.do" : "image.po");
    ++statuses[result.status];
    ++inputs;
    const std::vector<uint8_t> image = ReadFileBytes(item.path());
    EXPECT_TRUE(
        IsSubset(CheckVolume(result.image_after, false), CheckVolume(image, false)));
    EXPECT_EQ(result.output.rfind(kBanner, 0), 0u);
    EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 2 ||
                result.status == 3 || result.status == 5)
        << result.status << "\n"
        << result.output.substr(result.output.size() > 2000 ? result.output.size() - 2000
                                                            : 0);
  }
  EXPECT_GT(inputs, 100);
  EXPECT_GT(statuses[0], 0);  // some images open and run to the end
  EXPECT_GT(statuses[1], 0);  // others stop at a volume error
}

}  // namespace
}  // namespace prodos::testing
