// Console output on its way to a descriptor: held until a screenful of
// rows has gathered, a prompt, question or key pause comes (Flush()), or it
// has waited kShowWithin, so that a long listing costs a write a screenful,
// and a line written before long work ("Importing... BIG.BIN") still shows
// while the work runs. A small thread of its own writes what has waited;
// it takes no signal (they stay the main thread's, which waits for them).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace prodos {

class OutputBuffer {
 public:
  static constexpr std::chrono::milliseconds kShowWithin{2};
  static constexpr std::size_t kMaxHeld = 8192;

  explicit OutputBuffer(int fd, std::chrono::milliseconds show_within = kShowWithin)
      : fd_(fd), show_within_(show_within) {}
  // Writes what is held; a screen that is gone is no error here.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Append(std::string_view text);
  // A row has ended; a screenful of them (`screen_rows`) is written at once.
  void EndRow(int screen_rows);
  // Writes what is held, now. A screen that can't be written (gone)
  // ends the program with status 4, here or at the next call after the
  // thread met it.
  void Flush();
  // Takes `tail` off the end of what is held, when it ends with it and it
  // is not written yet (a prompt that readline is to draw itself).
  bool TakeBack(std::string_view tail);
  // What is held and not written yet, for tests.
  std::string held() const;

 private:
  void WriteHeld(std::unique_lock<std::mutex>& lock);
  // The held text up to its last row end, the rest kept.
  void WriteRows(std::unique_lock<std::mutex>& lock);
  void WriteFirst(std::unique_lock<std::mutex>& lock, std::size_t size);
  void Wait();
  void Arm(std::unique_lock<std::mutex>& lock);

  int fd_;
  std::chrono::milliseconds show_within_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string held_;
  int rows_ = 0;      // rows ended since the last write
  bool due_ = false;  // held_ waits for the thread, until `deadline_`
  std::chrono::steady_clock::time_point deadline_;
  bool ending_ = false;
  bool idle_ = false;     // the thread waits for held text, with no deadline
  bool failed_ = false;   // a write found the screen gone
  std::thread waiter_;
};

}  // namespace prodos
