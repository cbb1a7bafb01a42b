#include "transfer/host_output.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "host/test_screen.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

// The three ways a host file is written: unnamed and then linked in; under
// a temporary name that swaps names with the file it replaces; under a
// temporary name renamed over it.
enum class Way { kUnnamed, kTemporary, kTemporaryRenamed };

const char* const kTarget = "/work/out.bin";
const char* const kTemporary = "/work/.out.bin.part";

void Prepare(MemoryHost& host, Way way) {
  if (way != Way::kUnnamed) host.LeaveOutUnnamedFiles();
  if (way == Way::kTemporaryRenamed) host.LeaveOutExchange();
}

Bytes NewBytes() {
  Bytes bytes(1500);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

// Writes the bytes to `path` in two pieces (a stop may land between them),
// the answer to "Overwrite?" yes.
void Write(MemoryHost& host, const std::string& path, const Bytes& bytes) {
  TestScreen screen;
  screen.SetAnswer('y');
  std::unique_ptr<HostOutput> output;
  ASSERT_EQ(HostOutput::Begin(screen, host, {}, path, output), HostOutput::Start::kReady);
  output->stream().WriteAt(0, bytes.data(), 1000);
  output->stream().WriteAt(1000, bytes.data() + 1000, bytes.size() - 1000);
  output->Commit();
}

// Runs `write` on a fresh host stopped at each of its changes in turn,
// and `check` on what each stop left (the host resumed).
template <typename Setup, typename Check>
void AtEveryStop(Way way, Setup&& setup, Check&& check) {
  uint64_t total = 0;
  {
    MemoryHost host;
    Prepare(host, way);
    setup(host);
    const uint64_t before = host.changes();
    Write(host, kTarget, NewBytes());
    total = host.changes() - before;
  }
  ASSERT_GT(total, 2u);
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k) + " of " +
                 std::to_string(total));
    MemoryHost host;
    Prepare(host, way);
    setup(host);
    host.StopAtChange(k);
    EXPECT_THROW(Write(host, kTarget, NewBytes()), MemoryHost::Stopped);
    host.Resume();
    check(host);
    if (::testing::Test::HasFailure()) return;
  }
}

class HostOutputTest : public ::testing::TestWithParam<Way> {};

TEST_P(HostOutputTest, ANewFileGetsItsNameOnlyWhenWhole) {
  MemoryHost host;
  Prepare(host, GetParam());
  Write(host, kTarget, NewBytes());
  EXPECT_EQ(host.Bytes(kTarget), NewBytes());
  EXPECT_EQ(host.Files(), std::vector<std::string>{kTarget});  // nothing left beside it

  AtEveryStop(
      GetParam(), [](MemoryHost&) {},
      [](const MemoryHost& host) {
        if (host.Exists(kTarget)) {
          EXPECT_EQ(host.Bytes(kTarget), NewBytes());
        }
        for (const std::string& file : host.Files()) {
          // A stopped program leaves its temporary, never a half file named.
          if (file != kTarget) {
            EXPECT_EQ(file, kTemporary);
          }
        }
        // An unnamed file leaves no name at all.
        if (GetParam() == Way::kUnnamed) {
          EXPECT_FALSE(host.Exists(kTemporary));
        }
      });
}

TEST_P(HostOutputTest, AnOverwrittenFileIsOldOrNewNeverHalf) {
  const Bytes old_bytes = {9, 9, 9};
  auto setup = [&](MemoryHost& host) { host.AddFile(kTarget, old_bytes, true, 1234); };
  {
    MemoryHost host;
    Prepare(host, GetParam());
    setup(host);
    Write(host, kTarget, NewBytes());
    EXPECT_EQ(host.Bytes(kTarget), NewBytes());
    EXPECT_TRUE(host.IsReadOnly(kTarget));  // its permissions kept
    EXPECT_EQ(host.Files(), std::vector<std::string>{kTarget});
  }
  AtEveryStop(GetParam(), setup, [&](const MemoryHost& host) {
    ASSERT_TRUE(host.Exists(kTarget));
    const Bytes now = *host.Bytes(kTarget);
    EXPECT_TRUE(now == old_bytes || now == NewBytes());
    // Stopped after the swap, before the old file went: the old one is
    // under the temporary name, whole.
    if (host.Exists(kTemporary) && now == NewBytes()) {
      EXPECT_EQ(host.Bytes(kTemporary), old_bytes);
    }
  });
}

TEST_P(HostOutputTest, AFailureLeavesOnlyWhatWasThere) {
  const Bytes old_bytes = {9, 9, 9};
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a file" : "a new file");
    MemoryHost host;
    Prepare(host, GetParam());
    if (existing) host.AddFile(kTarget, old_bytes);
    host.LimitSpace(1200);
    try {
      Write(host, kTarget, NewBytes());
      ADD_FAILURE() << "the write went through";
    } catch (const HostError& error) {
      EXPECT_EQ(error.path, kTarget);  // the file asked for, not a temporary
      EXPECT_EQ(error.error, ENOSPC);
    }
    EXPECT_EQ(host.Files(),
              existing ? std::vector<std::string>{kTarget} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(host.Bytes(kTarget), old_bytes);
    }
  }
}

TEST_P(HostOutputTest, ANameTakenMeanwhileIsLeftAlone) {
  MemoryHost host;
  Prepare(host, GetParam());
  TestScreen screen;
  std::unique_ptr<HostOutput> output;
  ASSERT_EQ(HostOutput::Begin(screen, host, {}, kTarget, output),
            HostOutput::Start::kReady);
  output->stream().WriteAt(0, NewBytes().data(), NewBytes().size());
  host.AddFile(kTarget, {1, 2});  // another program's
  try {
    output->Commit();
    ADD_FAILURE() << "the other file was replaced";
  } catch (const HostError& error) {
    EXPECT_EQ(error.error, EEXIST);
  }
  output.reset();
  EXPECT_EQ(host.Bytes(kTarget), (Bytes{1, 2}));
  EXPECT_EQ(host.Files(), std::vector<std::string>{kTarget});
}

INSTANTIATE_TEST_SUITE_P(Ways, HostOutputTest,
                         ::testing::Values(Way::kUnnamed, Way::kTemporary,
                                           Way::kTemporaryRenamed),
                         [](const auto& info) {
                           switch (info.param) {
                             case Way::kUnnamed:
                               return "Unnamed";
                             case Way::kTemporary:
                               return "TemporarySwapped";
                             case Way::kTemporaryRenamed:
                               return "TemporaryRenamed";
                           }
                           return "";
                         });

TEST(HostOutputUnnamedTest, AFailedCloseTakesTheNameBack) {
  MemoryHost host;
  TestScreen screen;
  std::unique_ptr<HostOutput> output;
  ASSERT_EQ(HostOutput::Begin(screen, host, {}, kTarget, output),
            HostOutput::Start::kReady);
  output->stream().WriteAt(0, NewBytes().data(), NewBytes().size());
  host.FailCall(2, EIO);  // the link lands; the close after it fails
  EXPECT_THROW(output->Commit(), HostError);
  output.reset();
  EXPECT_FALSE(host.Exists(kTarget));
  EXPECT_TRUE(host.Files().empty());
}

TEST(HostOutputUnnamedTest, TheFolderIsLookedAtOnlyWhenNotReady) {
  // A folder the caller made already is not looked at again, and a missing
  // one is made when it is not said to be ready.
  MemoryHost host;
  TestScreen screen;
  std::unique_ptr<HostOutput> output;
  const uint64_t before = host.calls();
  ASSERT_EQ(HostOutput::Begin(screen, host, {}, "/work/a/b/x.bin", output, true, false),
            HostOutput::Start::kReady);
  const uint64_t checking = host.calls() - before;
  output->Commit();
  EXPECT_TRUE(host.IsFolder("/work/a/b"));
  EXPECT_TRUE(host.Exists("/work/a/b/x.bin"));
  const uint64_t ready_from = host.calls();
  ASSERT_EQ(HostOutput::Begin(screen, host, {}, "/work/a/b/y.bin", output, true, true),
            HostOutput::Start::kReady);
  EXPECT_LT(host.calls() - ready_from, checking);
  output->Commit();
  EXPECT_TRUE(host.Exists("/work/a/b/y.bin"));
}

}  // namespace
}  // namespace prodos
