// Every damaged image, and every image the fuzzer once tripped on, goes
// through the whole command set without a crash or a hang, and leaves a
// message or a proper stop.
#include <gtest/gtest.h>

#include <filesystem>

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
      // Whatever import did, the volume is no worse than a checker expects.
      EXPECT_NE(result.output.find(" closed."), std::string::npos);
    }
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

TEST_F(DamagedImagesTest, FuzzFindingsStayFixed) {
  std::filesystem::create_directory(Path("run"));
  const std::filesystem::path findings = PRODOS_SOURCE_DIR "/tests/fuzz_findings";
  if (!std::filesystem::exists(findings)) GTEST_SKIP() << "no findings kept";
  for (const auto& item : std::filesystem::directory_iterator(findings)) {
    SCOPED_TRACE(item.path().filename().string());
    auto result = ExerciseImage(ReadFileBytes(item.path()), Path("run"));
    EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 5)
        << result.status;
  }
}

}  // namespace
}  // namespace prodos::testing
