#pragma once
// Signals for one run: the interrupt, window-size and continue signals turned into wake-ups that
// a task can wait for; the terminal put back before a signal ends the process or stops it, and
// taken again when it continues; and writes to a closed output that fail rather than end the
// process.
//
// A handler posts a semaphore, or hands the terminal over through its custody (os/custody.hpp):
// given back before the signal's default effect, given back for a stop and taken again after
// it. Each of these is async-signal-safe and waits for no output; nothing here allocates,
// locks or draws inside a handler.

#include <csignal>
#include <stop_token>
#include <vector>

#include "os/channel.hpp"
#include <mvuterm/core/message.hpp>

namespace terminal {

// Waits for SIGINT or SIGWINCH, from construction until stop_listening() or destruction, which
// puts the previous disposition back. A SIGINT that comes while nobody listens ends the process
// as terminal_signals say. A signal ignored when the watch begins stays ignored: it never comes.
// The window-size watch also hears the terminal taken again after a stop, since the window may have
// changed meanwhile. At most one watch per signal at a time.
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

// The interrupt listener: queues the quit message on `events` when the interrupt comes, once;
// after that, or once `stop` is requested, an interrupt ends the process again.
void listen_for_interrupt(signal_watch& interrupts, channel<event>& events, std::stop_token stop);

// The resize listener: queues the size of the terminal `terminal` now and after every
// window-size signal, until `stop`; a failed query is queued as the failure that ends the run.
void report_sizes(int terminal, signal_watch& resizes, channel<event>& events,
                  std::stop_token stop);

// While it lives:
// - every signal whose default is to end the process (SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
//   SIGABRT, SIGUSR1, the real-time signals and the rest) first puts the terminal back, then
//   takes the effect it would have had without this object: its default, core dump included,
//   or the handler that was there before, such as a sanitizer's;
// - SIGTSTP puts the terminal back and stops the process. When it continues in the foreground
//   (after SIGTSTP, or after SIGSTOP if the terminal's mode was changed meanwhile), the
//   terminal is taken again: raw mode, the cursor hidden, the next frame drawn afresh at the
//   cursor, and the window-size watch told. Continued in the background, it leaves the terminal
//   alone and stops again, as the terminal's SIGTTOU stops a job, until it is continued in the
//   foreground. In the ending, the continue ends it short instead. A stop that the kernel would
//   discard (an orphaned process group) does nothing.
// Signals that were ignored when it began stay ignored. Its end waits for a handler that gives
// the terminal back on another thread, so that the next signal cannot end the process mid-way.
class terminal_signals {
 public:
  terminal_signals();
  terminal_signals(const terminal_signals&) = delete;
  terminal_signals& operator=(const terminal_signals&) = delete;
  ~terminal_signals();

 private:
  std::vector<int> handled_;
};

}  // namespace terminal
