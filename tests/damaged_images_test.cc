// Every damaged image, and every image the fuzzer once tripped on, goes
// through the whole command set without a crash or a hang: every problem is
// a message, and the session goes on to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "exercise.h"
#include "fixture.h"
#include "support/dos_disk.h"
#include "test_support.h"

namespace prodos::testing {
namespace {

class DamagedImagesTest : public TempFolderTest {};

TEST_F(DamagedImagesTest, WholeCommandSetSurvivesEveryFixture) {
  std::filesystem::create_directory(Path("run"));
  for (const auto& [name, image] : DamagedFixtures()) {
    SCOPED_TRACE(name);
    auto result = ExerciseImage(image, Path("run"));
    EXPECT_EQ(result.status, result.output.find("Error: ") == std::string::npos ? 0 : 4)
        << result.output;
    // Whatever went wrong, the last command ran and the image was closed.
    EXPECT_NE(result.output.find("Command: exit\n"), std::string::npos) << result.output;
    if (result.output.find("Access:") != std::string::npos) {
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
      EXPECT_EQ(result.status, 4) << name << "\n" << result.output;
      EXPECT_NE(result.output.find("Error: Directory damaged!"), std::string::npos)
          << name;
    }
  }
}

// Hostile DOS disks, built byte by byte: each is named on one line when
// it opens, stays read-only through the whole command set (the import is
// refused, the image unchanged), and nothing hangs.
TEST_F(DamagedImagesTest, HostileDosDisksAreNamedAndLeftAsTheyWere) {
  std::filesystem::create_directory(Path("run"));
  auto base = [] {
    DosDiskBuilder disk;
    disk.AddFile("HELLO", 0x02, {18, 15}, {{18, 14}}, {4, 0, 1, 2, 3, 4});
    return disk;
  };
  struct Case {
    const char* name;
    void (*damage)(DosDiskBuilder&);
    const char* said;  // in the open line
  };
  const Case cases[] = {
      {"catalog loops",
       [](DosDiskBuilder& d) { d.Sector(17, 1)[1] = 17, d.Sector(17, 1)[2] = 15; },
       "loops"},
      {"catalog leaves the disk", [](DosDiskBuilder& d) { d.Sector(17, 15)[1] = 200; },
       "off the disk"},
      {"T/S list into the VTOC",
       [](DosDiskBuilder& d) { d.Sector(18, 15)[12] = 17, d.Sector(18, 15)[13] = 0; },
       "T17 S0"},
      {"T/S list loops",
       [](DosDiskBuilder& d) { d.Sector(18, 15)[1] = 18, d.Sector(18, 15)[2] = 15; },
       "loops"},
      {"data off the disk",
       [](DosDiskBuilder& d) { d.Sector(18, 15)[14] = 90, d.Sector(18, 15)[15] = 3; },
       "off the disk"},
      {"header past its sectors",
       [](DosDiskBuilder& d) { d.Sector(18, 14)[0] = 0x88, d.Sector(18, 14)[1] = 0x13; },
       "5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosDiskBuilder disk = base();
    c.damage(disk);
    const std::vector<uint8_t> image = disk.bytes();
    auto result = ExerciseImage(image, Path("run"), "hostile.dsk");
    EXPECT_NE(result.output.find("DOS 3.3 disk, volume 254 (read-only: damaged:"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Command: exit\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.image_after, image);
  }
}

// The fuzzer's corpus: the inputs that reached new code in the runs so far,
// run again here (and so under the sanitizers in CI).
TEST_F(DamagedImagesTest, FuzzCorpusRunsClean) {
  std::filesystem::create_directory(Path("run"));
  const std::filesystem::path corpus = PRODOS_SOURCE_DIR "/fuzz/corpus";
  std::map<int, int> statuses;
  int inputs = 0;
  int opened = 0;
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
    EXPECT_TRUE(result.status == 0 || result.status == 4)
        << result.status << "\n"
        << result.output.substr(result.output.size() > 2000 ? result.output.size() - 2000
                                                            : 0);
    EXPECT_NE(result.output.find("Command: exit\n"), std::string::npos);
    if (result.output.find(" closed.") != std::string::npos) ++opened;
  }
  EXPECT_GT(inputs, 100);
  EXPECT_GT(opened, 10);      // many open, damaged as they are, and are closed at the end
  EXPECT_GT(statuses[4], 0);  // what goes wrong is reported, and the session goes on
}

}  // namespace
}  // namespace prodos::testing
