#pragma once
// Signals for one run: the interrupt, window-size and continue signals turned into wake-ups that
// a task can wait for; the terminal put back before a signal ends the process or stops it, and
// taken afresh when it continues; and writes to a closed output that fail rather than end the
// process.
//
// A guest in its host's process: a signal's disposition is taken over only when it is the
// default at the time, and that default is what goes back; a host's own handler, or a signal
// ignored, is left exactly as it was, and the signal does for the run what it does for the host.
//
// A handler posts a semaphore, or hands the terminal over through its custody (os/custody.hpp):
// given back before the signal's default effect, given back for a stop and taken afresh after
// it. Each of these is async-signal-safe and waits for no output; nothing here allocates,
// locks or draws inside a handler.

#include <csignal>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "os/channel.hpp"
#include <mvuterm/core/message.hpp>

namespace terminal {

// Takes `signo` over with `handler` (a function, or SIG_IGN), with no other signal blocked and no
// call restarted, when its disposition is the default, recording that default in `previous`, to
// be put back; any other disposition (a host's handler, the signal ignored) is left alone.
// Returns whether it took it over. The sigaction calls cannot fail for a valid signal other than
// SIGKILL and SIGSTOP, which is all that is ever passed.
bool take_over_if_default(int signo, void (*handler)(int), struct sigaction& previous);

// The signals a watch can wait for.
enum class watched_signal : std::uint8_t {
  interrupt,    // SIGINT
  window_size,  // SIGWINCH
};

// Waits for SIGINT or SIGWINCH, from construction until stop_listening() or destruction, which
// puts the default back if the watch took it over. A SIGINT that comes while nobody listens puts
// the terminal back and ends the process as by default. Only a default disposition is taken
// over: with a host's handler in place, or the signal ignored, the signal goes where it went
// before and the watch never hears it (the interrupt then ends nothing; ctrl+c in raw mode is a
// key all the same). The window-size watch also hears the terminal taken afresh after a stop,
// since the window may have changed meanwhile. At most one watch per signal at a time.
class signal_watch {
 public:
  explicit signal_watch(watched_signal which);
  signal_watch(const signal_watch&) = delete;
  signal_watch& operator=(const signal_watch&) = delete;
  ~signal_watch();

  // Blocks until the signal arrives (true) or `stop` is requested (false). Signals that came
  // while nobody waited count as one.
  bool wait(std::stop_token stop);

  // From now on the signal is no longer waited for.
  void stop_listening();

 private:
  watched_signal which_;
  bool taken_ = false;
};

// The interrupt listener: queues the quit message on `events` when the interrupt comes, once;
// after that, or once `stop` is requested, an interrupt ends the process again.
void listen_for_interrupt(signal_watch& interrupts, channel<event>& events, std::stop_token stop);

// The resize listener: queues the size of the terminal `terminal` now and after every
// window-size signal, until `stop`; a failed query is queued as the failure that ends the run.
void report_sizes(int terminal, signal_watch& resizes, channel<event>& events,
                  std::stop_token stop);

// While it lives, of the signals whose disposition was the default when it began:
// - every signal whose default is to end the process (SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
//   SIGABRT, SIGUSR1, the real-time signals and the rest, but SIGINT, which the interrupt watch
//   takes) first puts the terminal back, then takes its default effect, core dump included. In
//   a build with a sanitizer, the faults of an instruction (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are
//   taken over from the runtime's handler too, which then reports the fault once the terminal
//   is back: that handler is part of the program, not a host's;
// - SIGTSTP puts the terminal back and stops the process. When it continues in the foreground
//   (after SIGTSTP, or, with SIGCONT taken over, after SIGSTOP if the terminal's mode was
//   changed meanwhile), the terminal is taken afresh: raw mode, the cursor hidden, the next
//   frame drawn afresh at the cursor, and the window-size watch told. Continued in the
//   background, it leaves the terminal alone and stops again by SIGTTOU's default, set for that
//   moment only, as the terminal stops a job, until it is continued in the foreground. In the
//   ending, the continue ends it short instead. A stop that the kernel would discard (an
//   orphaned process group) does nothing.
// A signal with a host's handler, or ignored, is left alone: it never touches the terminal.
// SIGTTIN and SIGTTOU are never taken over. Its end puts the default back on the signals it
// took over, and on no other; it first waits for a handler that gives the terminal back on
// another thread, so that the next signal cannot end the process mid-way.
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
