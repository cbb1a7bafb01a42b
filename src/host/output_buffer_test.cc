#include "host/output_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host/batch_console.h"
#include "host/stop.h"

namespace prodos {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// A pipe whose reading end takes what is there without waiting.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int in() const { return fds_[1]; }
  void CloseReader() {
    close(fds_[0]);
    fds_[0] = open("/dev/null", O_RDONLY);
  }
  // What has been written so far.
  std::string Take() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  }
  // What arrives within `limit`, once anything does.
  std::string Await(milliseconds limit) {
    pollfd poll_fd{fds_[0], POLLIN, 0};
    poll(&poll_fd, 1, static_cast<int>(limit.count()));
    return Take();
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(OutputBufferTest, HeldUntilAScreenfulOrAFlush) {
  Pipe pipe;
  {
    OutputBuffer out(pipe.in(), hours(1));
    for (int row = 1; row < 24; ++row) {
      out.Append("row " + std::to_string(row) + "\n");
      out.EndRow(24);
    }
    EXPECT_EQ(pipe.Take(), "");  // 23 rows: held
    out.Append("row 24\n");
    out.EndRow(24);
    const std::string screen = pipe.Take();
    EXPECT_EQ(screen.substr(0, 6), "row 1\n");  // a screenful: written at once
    EXPECT_EQ(screen.substr(screen.size() - 7), "row 24\n");
    out.Append("Overwrite? ");
    EXPECT_EQ(pipe.Take(), "");
    out.Flush();
    EXPECT_EQ(pipe.Take(), "Overwrite? ");
    out.Append(std::string(OutputBuffer::kMaxHeld, 'x'));  // too much to hold
    EXPECT_EQ(pipe.Take().size(), OutputBuffer::kMaxHeld);
    out.Append("left");
  }
  EXPECT_EQ(pipe.Take(), "left");  // what is held goes out at the end
}

TEST(OutputBufferTest, AHeldLineShowsByItselfSoon) {
  // The line before slow work shows while the work runs.
  Pipe pipe;
  OutputBuffer out(pipe.in());
  out.Append("Importing... BIG.BIN\n");
  out.EndRow(24);
  EXPECT_EQ(pipe.Await(milliseconds(5000)), "Importing... BIG.BIN\n");
  EXPECT_EQ(out.held(), "");
}

TEST(OutputBufferTest, ARowNotEndedWaitsForAFlushOrItsEnd) {
  // A prompt written by itself stays held for readline to take back, however
  // long the wait; the rows before it show.
  Pipe pipe;
  OutputBuffer out(pipe.in(), milliseconds(1));
  out.Append("Done.\nCommand: ");
  EXPECT_EQ(pipe.Await(milliseconds(5000)), "Done.\n");
  usleep(20000);
  EXPECT_EQ(pipe.Take(), "");
  EXPECT_TRUE(out.TakeBack("Command: "));
  out.Append("Copying...");
  usleep(20000);
  EXPECT_EQ(pipe.Take(), "");
  out.Append(" done\n");
  EXPECT_EQ(pipe.Await(milliseconds(5000)), "Copying... done\n");
}

TEST(OutputBufferTest, APromptIsTakenBackOnlyWhileHeld) {
  Pipe pipe;
  OutputBuffer out(pipe.in(), hours(1));
  out.Append("Command: ");
  EXPECT_FALSE(out.TakeBack("Other: "));
  EXPECT_TRUE(out.TakeBack("Command: "));
  EXPECT_EQ(out.held(), "");
  out.Append("Command: ");
  out.Flush();
  EXPECT_FALSE(out.TakeBack("Command: "));
  EXPECT_EQ(pipe.Take(), "Command: ");
}

TEST(OutputBufferTest, AScreenThatIsGoneEndsTheProgram) {
  Pipe pipe;
  OutputBuffer out(pipe.in(), hours(1));
  out.Append("text");
  pipe.CloseReader();  // writes fail with EPIPE (SIGPIPE is ignored below)
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  try {
    out.Flush();
    ADD_FAILURE() << "the write went nowhere unnoticed";
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.status, kExitErrors);
  }
  sigaction(SIGPIPE, &before, nullptr);
}

TEST(BatchConsoleTest, OutputIsWrittenBeforeEachLineIsRead) {
  Pipe pipe;
  BatchConsole console({"dir", "quit"}, pipe.in(), hours(1));
  console.WriteText("Command: ");
  EXPECT_EQ(pipe.Take(), "");
  EXPECT_EQ(console.ReadLine(255), "dir");
  // The prompt went out before the line was read; its echo waits.
  EXPECT_EQ(pipe.Take(), "Command: ");
  for (int row = 0; row < 30; ++row) {
    console.WriteText("A LISTING ROW");
    console.WriteLineEnd();
  }
  const std::string written = pipe.Take();  // one screenful so far
  EXPECT_EQ(written.substr(0, 4), "dir\n");
  console.WriteText("Command: ");
  EXPECT_EQ(console.ReadLine(255), "quit");
  const std::string rest = pipe.Take();
  EXPECT_EQ(rest.substr(rest.size() - 9), "Command: ");
  std::size_t rows = 0;
  for (char c : written + rest) rows += c == '\n';
  EXPECT_EQ(rows, 31u);
}

}  // namespace
}  // namespace prodos
