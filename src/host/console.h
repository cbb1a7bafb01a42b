// The text console: one interface, three screens (terminal, batch, test).
// Rows and columns count from 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prodos {

// What a typed line is: a command line, or a host path taken whole (the
// lines read at "Prodos Disk file = " and "Which file? ").
enum class InputKind { kCommand, kHostPath };

// The word being completed: `line` is the text before it on the input
// line, `word` the part typed so far, with its quotes and escapes taken off.
struct CompletionRequest {
  std::string_view line;
  std::string_view word;
  InputKind kind = InputKind::kCommand;
};
struct CompletionList {
  std::vector<std::string> candidates;  // whole words; a folder's ends with "/"
  bool host_paths = false;              // to be quoted on a command line
};
using Completer = std::function<CompletionList(const CompletionRequest&)>;

// One character cell of a picture drawn with the upper half block: the
// upper pixel's colour as the character's, the lower one's behind it.
struct HalfBlock {
  uint8_t upper[3];
  uint8_t lower[3];
};

class Console {
 public:
  virtual ~Console() = default;

  virtual void ClearScreen() = 0;
  virtual int CursorRow() const = 0;
  virtual int CursorColumn() const = 0;
  // The screen's height in rows, and its width in columns.
  virtual int Rows() const { return 25; }
  virtual int Columns() const { return 80; }
  // A position off the screen is ignored.
  virtual void MoveCursor(int column, int row) = 0;
  virtual void ClearLineEnd() = 0;
  // One key, not echoed. A key that has no character yields 0, and the next
  // call yields its second code at once.
  virtual int WaitKey() = 0;
  // False when the key pause neither shows nor waits (a script feeds input).
  virtual bool PausesForKeys() const = 0;
  // False in batch mode, where questions that only make sure ("Delete
  // PATH? ") are not asked.
  virtual bool AsksQuestions() const { return true; }
  // A typed line, its first `max` characters; std::nullopt at the end of
  // input or when the program has been asked to stop. The cursor ends at the
  // start of the next row.
  virtual std::optional<std::string> ReadLine(std::size_t max,
                                              InputKind kind = InputKind::kCommand) = 0;
  virtual void WriteText(std::string_view text) = 0;
  virtual void WriteLineEnd() = 0;
  virtual void SetCompleter(Completer completer) { (void)completer; }
  // Whether the screen shows 24-bit colour, so that a picture can be drawn
  // on it: a terminal whose COLORTERM says truecolor or 24bit.
  virtual bool ShowsTrueColour() const { return false; }
  // One row of half blocks from the cursor, then a line end.
  virtual void WriteHalfBlocks(const std::vector<HalfBlock>& cells) { (void)cells; }

  // Built on the operations above.
  void WriteText(std::string_view text, int width);
  void WriteNumber(int64_t value, int width = 0);
  void WriteTruth(bool value);
  static constexpr std::size_t kAnswerMax = 255;
  // First character of a typed line; 0 for an empty line or end of input.
  // With an answer set (-y, -n), that answer, written, and no line read.
  char ReadAnswerChar();
  // The line that answers a question just written: typed at the prompt,
  // as any line; a script's console asks the terminal instead.
  virtual std::optional<std::string> ReadAnswerLine() { return ReadLine(kAnswerMax); }
  // What is written between these is a question and its answer (with
  // what it lists: "Delete these 3? "): a quiet script's console sends it
  // to the terminal, or to standard error when there is none, so that
  // standard output holds only what the commands give.
  virtual void BeginQuestion() {}
  virtual void EndQuestion() {}
  // The question written, its answer read: a yes?
  bool AskYes(std::string_view question);
  void SetAnswer(char answer) { answer_ = answer; }

  // How many errors ReportError has written.
  int errors_reported() const { return errors_; }
  void CountError() { ++errors_; }

  // Quiet (-q): no banner, no prompt or echo of commands, no lines on
  // opening and closing images; only what commands write, so that a
  // listing can be read by another program. Errors go to standard error
  // where the console can send them there.
  bool quiet() const { return quiet_; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // One error line: "Error: " and the message.
  virtual void WriteErrorLine(std::string_view message);

 private:
  char answer_ = 0;
  int errors_ = 0;
  bool quiet_ = false;
};

// A question asked over more than one write (a list, then the question).
class Question {
 public:
  explicit Question(Console& console) : console_(console) { console_.BeginQuestion(); }
  ~Question() { console_.EndQuestion(); }
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;

 private:
  Console& console_;
};

// A yes to a question: J, S or Y, in either case.
bool AnswerIsYes(char answer);

// "Error: ", the message, a line end and an empty line.
void ReportError(Console& console, std::string_view message);

// Picks the terminal screen when standard input and output are terminals,
// the batch screen otherwise.
std::unique_ptr<Console> MakeSystemConsole();

}  // namespace prodos
