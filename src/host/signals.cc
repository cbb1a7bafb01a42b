#include "host/signals.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <initializer_list>

namespace prodos {
namespace {

// Signal handlers can only talk to the program through flags like these.
volatile sig_atomic_t stop_flag = 0;
volatile sig_atomic_t interrupt_flag = 0;
volatile sig_atomic_t resize_flag = 0;

void OnStop(int) { stop_flag = 1; }
void OnInterrupt(int) { interrupt_flag = 1; }
void OnResize(int) { resize_flag = 1; }

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallSignalHandlers(bool interactive) {
  Install(SIGTERM, OnStop);
  Install(SIGHUP, OnStop);
  Install(SIGINT, interactive ? OnInterrupt : OnStop);
  Install(SIGWINCH, OnResize);
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stop_flag != 0; }

bool TakeInterrupt() {
  bool was = interrupt_flag != 0;
  interrupt_flag = 0;
  return was;
}

bool TakeResize() {
  bool was = resize_flag != 0;
  resize_flag = 0;
  return was;
}

void NoteResize() { resize_flag = 1; }

}  // namespace prodos

namespace prodos {

InputWait WaitForInput(int fd, int timeout_ms) {
  sigset_t watched = WatchedSignals(), previous;
  sigprocmask(SIG_BLOCK, &watched, &previous);
  InputWait result;
  if (stop_flag || interrupt_flag || resize_flag) {
    result = InputWait::kSignal;
  } else {
    pollfd p{fd, POLLIN, 0};
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &previous);
    if (ready < 0) {
      result = errno == EINTR ? InputWait::kSignal : InputWait::kReady;
    } else {
      result = ready == 0 ? InputWait::kTimeout : InputWait::kReady;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace prodos
