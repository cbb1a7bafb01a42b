#include "host/output_buffer.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "host/stop.h"

namespace prodos {

OutputBuffer::~OutputBuffer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  if (waiter_.joinable()) waiter_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  WriteHeld(lock);
}

void OutputBuffer::WriteHeld(std::unique_lock<std::mutex>& lock) {
  WriteFirst(lock, held_.size());
}

void OutputBuffer::WriteRows(std::unique_lock<std::mutex>& lock) {
  const std::size_t end = held_.rfind('\n');
  if (end == std::string::npos) {
    due_ = false;  // armed again by the next text
    return;
  }
  WriteFirst(lock, end + 1);
}

void OutputBuffer::WriteFirst(std::unique_lock<std::mutex>&, std::size_t size) {
  due_ = false;
  rows_ = 0;
  std::string_view text(held_.data(), size);
  while (!text.empty() && !failed_) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;  // the screen is gone: said where it can be
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  held_.erase(0, size);
}

void OutputBuffer::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    if (!due_) {
      idle_ = true;  // woken by the next Arm()
      wake_.wait(lock);
      idle_ = false;
    } else if (std::chrono::steady_clock::now() >= deadline_) {
      // Whole rows only: the row being written may be a prompt that
      // readline is to draw itself, once the terminal is in its mode.
      WriteRows(lock);
    } else {
      // Held text written meanwhile and more held since: the later deadline.
      wake_.wait_until(lock, deadline_);
    }
  }
}

void OutputBuffer::Arm(std::unique_lock<std::mutex>&) {
  if (due_ || held_.empty()) return;
  due_ = true;
  deadline_ = std::chrono::steady_clock::now() + show_within_;
  if (!waiter_.joinable()) {
    // Signals are for the main thread, which waits for them in its reads:
    // the thread starts with every one blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    waiter_ = std::thread([this] { Wait(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  // A thread that waits for a deadline already wakes by itself.
  if (idle_) wake_.notify_one();
}

void OutputBuffer::Append(std::string_view text) {
  std::unique_lock<std::mutex> lock(mutex_);
  held_.append(text);
  if (held_.size() >= kMaxHeld) WriteHeld(lock);
  Arm(lock);
  if (failed_) EndProgram(kExitErrors);  // nothing can be said any more
}

void OutputBuffer::EndRow(int screen_rows) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (++rows_ >= screen_rows) WriteHeld(lock);
  Arm(lock);
  if (failed_) EndProgram(kExitErrors);
}

void OutputBuffer::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  WriteHeld(lock);
  if (failed_) EndProgram(kExitErrors);
}

bool OutputBuffer::TakeBack(std::string_view tail) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tail.empty() || !held_.ends_with(tail)) return false;
  held_.resize(held_.size() - tail.size());
  return true;
}

std::string OutputBuffer::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

}  // namespace prodos
