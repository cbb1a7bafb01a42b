#include "host/batch_console.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/visible_text.h"

namespace prodos {

BatchConsole::BatchConsole(int in_fd, int out_fd)
    : out_fd_(out_fd), lines_(in_fd), out_(out_fd) {}

BatchConsole::BatchConsole(std::vector<std::string> lines, int out_fd,
                           std::chrono::milliseconds show_within)
    : out_fd_(out_fd),
      lines_(-1),
      given_(std::deque<std::string>(lines.begin(), lines.end())),
      out_(out_fd, show_within) {}

BatchConsole::~BatchConsole() {
  try {
    Flush();
  } catch (...) {
    // Nothing more can be reported once the program is ending.
  }
}

void BatchConsole::Flush() {
  out_.Flush();
  if (question_.empty()) return;
  std::string out;
  out.swap(question_);
  WriteAllOrStop(target_fd(), out);
}

void BatchConsole::BeginQuestion() {
  if (!quiet() || question_fd_ >= 0) return;
  Flush();
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  question_on_tty_ = tty >= 0;
  question_fd_ = tty >= 0 ? tty : 2;
}

void BatchConsole::EndQuestion() {
  if (question_fd_ < 0) return;
  Flush();
  if (question_on_tty_) ::close(question_fd_);
  question_fd_ = -1;
  question_on_tty_ = false;
}

void BatchConsole::MoveCursor(int column, int row) {
  // Only a move forward on the current row shows in plain text.
  if (row == row_ && column > column_) WriteText(std::string(column - column_, ' '));
}

int BatchConsole::WaitKey() { return 0x0D; }

std::optional<std::string> BatchConsole::ReadLine(std::size_t max, InputKind) {
  Flush();
  std::optional<std::string> line;
  if (given_) {
    if (!given_->empty()) {
      line = given_->front();
      given_->pop_front();
    }
  } else {
    line = lines_.Next();
  }
  if (!line) {
    if (!quiet()) WriteLineEnd();  // the end of input ends the row of the prompt
    return std::nullopt;
  }
  std::string kept = line->substr(0, max);
  if (!quiet()) {
    WriteText(*line);
    WriteLineEnd();
  }
  return kept;
}

void BatchConsole::WriteErrorLine(std::string_view message) {
  if (!quiet()) {
    Console::WriteErrorLine(message);
    return;
  }
  Flush();
  std::string line = "prodos-shell: ";
  line += message;
  line += '\n';
  // Best effort: an error that can't be written still counts in the status.
  [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
}

std::optional<std::string> BatchConsole::ReadAnswerLine() {
  Flush();
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    WriteText("n");
    WriteLineEnd();
    ReportError(*this,
                "No terminal to answer the question: taken as no (-y or -n answer it)");
    return "n";
  }
  // The question again where someone can see it (unless this output is
  // that terminal, or a quiet question's place is), and the answer from
  // there.
  const bool shown = question_on_tty_ || isatty(target_fd()) != 0;
  std::optional<std::string> answer;
  try {
    if (!shown) WriteAllOrStop(tty, row_text_);
    LineReader reader(tty);
    answer = reader.Next();
  } catch (...) {
    ::close(tty);
    throw;
  }
  ::close(tty);
  if (!answer) {
    WriteLineEnd();
    return std::nullopt;
  }
  if (shown) {
    // The terminal echoed it, line end and all.
    row_text_.clear();
    ++row_;
    column_ = 1;
  } else {
    WriteText(*answer);
    WriteLineEnd();
  }
  return answer->substr(0, kAnswerMax);
}

void BatchConsole::WriteText(std::string_view raw) {
  // Nothing written here can drive the terminal: control bytes show.
  std::string storage;
  const std::string_view text = ConsoleText(raw, storage);
  Written(text);
  row_text_.append(text);
  column_ += static_cast<int>(text.size());
}

void BatchConsole::WriteLineEnd() {
  Written("\n");
  row_text_.clear();
  ++row_;
  column_ = 1;
  if (question_fd_ < 0) out_.EndRow(Rows() - 1);  // a screenful
}

void BatchConsole::Written(std::string_view text) {
  if (question_fd_ < 0) {
    out_.Append(text);
    return;
  }
  question_.append(text);  // to the question's place, at the next line read or its end
  if (question_.size() >= OutputBuffer::kMaxHeld) Flush();
}

}  // namespace prodos
