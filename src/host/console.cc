#include "host/console.h"

#include <unistd.h>

#include <memory>

#include "host/batch_console.h"
#include "host/terminal_console.h"
#include "host/words.h"

namespace prodos {

void Console::WriteText(std::string_view text, int width) {
  if (width > 0 && static_cast<std::size_t>(width) > text.size()) {
    WriteText(std::string(width - text.size(), ' '));
  }
  WriteText(text);
}

void Console::WriteNumber(int64_t value, int width) {
  WriteText(std::to_string(value), width);
}

void Console::WriteTruth(bool value) { WriteText(value ? "TRUE" : "FALSE"); }

char Console::ReadAnswerChar() {
  if (answer_ != 0) {
    WriteText(std::string(1, answer_));
    WriteLineEnd();
    return answer_;
  }
  auto line = ReadAnswerLine();
  if (!line || line->empty()) return 0;
  return (*line)[0];
}

bool Console::AskYes(std::string_view question) {
  const Question asked(*this);
  WriteText(question);
  return AnswerIsYes(ReadAnswerChar());
}

bool AnswerIsYes(char answer) {
  answer = UpperChar(answer);
  return answer == 'J' || answer == 'S' || answer == 'Y';
}

void Console::WriteErrorLine(std::string_view message) {
  WriteText("Error: ");
  WriteText(message);
  WriteLineEnd();
}

void ReportError(Console& console, std::string_view message) {
  console.CountError();
  console.WriteErrorLine(message.substr(0, 255));
  if (!console.quiet()) console.WriteLineEnd();
}

std::unique_ptr<Console> MakeSystemConsole() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>();
  }
  return std::make_unique<BatchConsole>();
}

}  // namespace prodos
