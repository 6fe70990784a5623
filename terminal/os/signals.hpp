#pragma once
// Signals for one run: the interrupt and window-size signals turned into wake-ups that a task
// can wait for, the terminal put back before a termination signal takes its default effect,
// and writes to a closed output that fail rather than end the process.
//
// Every handler only posts a semaphore, or restores the terminal mode and re-raises: both are
// async-signal-safe. Nothing here allocates, locks or draws inside a handler.

#include <termios.h>

#include <csignal>
#include <stop_token>

namespace terminal {

// Waits for SIGINT or SIGWINCH, from construction until stop_listening() or destruction, which
// puts the previous disposition back. A SIGINT that comes while nobody listens has its default
// effect, after the terminal has been put back. At most one watch per signal at a time.
class signal_watch {
 public:
  explicit signal_watch(int signo);
  signal_watch(const signal_watch&) = delete;
  signal_watch& operator=(const signal_watch&) = delete;
  ~signal_watch();

  // Blocks until the signal arrives (true) or `stop` is requested (false). Signals that came
  // while nobody waited count as one.
  bool wait(std::stop_token stop);

  // From now on the signal is no longer waited for.
  void stop_listening();

 private:
  int signo_;
  struct sigaction previous_ {};
};

// While it lives, SIGTERM, SIGHUP and SIGQUIT (and a SIGINT nobody listens for) first put the
// terminal back (the `saved` mode on `fd`, when there is one, and the cursor shown), then take
// their default effect. Signals that were ignored when the run began stay ignored.
class restore_on_termination {
 public:
  restore_on_termination(int fd, const termios* saved);
  restore_on_termination(const restore_on_termination&) = delete;
  restore_on_termination& operator=(const restore_on_termination&) = delete;
  ~restore_on_termination();

 private:
  struct sigaction previous_[3]{};
};

// While it lives, SIGPIPE is ignored: a write to a closed pipe or terminal fails with EPIPE,
// which the drawing ignores, instead of ending the process with the terminal left raw.
class ignore_broken_pipe {
 public:
  ignore_broken_pipe();
  ignore_broken_pipe(const ignore_broken_pipe&) = delete;
  ignore_broken_pipe& operator=(const ignore_broken_pipe&) = delete;
  ~ignore_broken_pipe();

 private:
  struct sigaction previous_ {};
};

}  // namespace terminal
