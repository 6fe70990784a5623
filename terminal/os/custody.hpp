#pragma once
// Everything a signal handler may touch, in one place: who holds the terminal (the state machine
// of core/custody.hpp, on the real terminal and process), the modes it switches between, the
// descriptor it writes to, and the dispositions the handlers replaced. Static storage, never
// destroyed while a handler could run. Each function here is async-signal-safe.

#include <termios.h>

#include <csignal>

namespace terminal::custody {

// For the program.

// Just before the switch to raw mode on `fd`: from now on `saved` is put back before a signal
// ends or stops the process, and `raw` is set again when it continues in the foreground.
void arm(int fd, const termios& saved, const termios& raw);
// The switch to raw mode failed: nothing is to be put back.
void disarm();
// Switches to raw mode, unless a handler holds the terminal (it takes it afresh, with raw mode,
// when the process continues in the foreground). Returns 0, or -1 with errno.
int switch_to_raw();
// The program's last stage for the terminal: the saved mode back. The main thread.
void give_back();
// Waits until no handler on another thread is moving the terminal, so that the dispositions
// that follow cannot end the process while one gives the terminal back.
void settle();

// The descriptor that handlers write to, as far as it takes the bytes at once.
void write_to(int fd);
// A write of the program passes between enter_gate (when it returns true) and leave_gate.
[[nodiscard]] bool enter_gate();
void leave_gate();
// The cursor as the program hides and shows it: a handler shows it while it is hidden.
void cursor_hidden();
void cursor_shown();
// The drawing thread, before a frame: whether it must draw afresh, the terminal taken afresh.
[[nodiscard]] bool draw_afresh();
// The program's ending has begun: a stop now is given back, and the continue ends it short.
void begin_ending();

// For the handlers.

// Gives the terminal back for good: the process is about to end.
void give_back_for_good();
// SIGTSTP: gives the terminal back and stops; returns once continued, and whether the terminal
// was taken afresh.
bool stop_by_request();
// SIGCONT: takes the terminal afresh in the foreground, stops again in the background. Returns
// whether it was taken afresh.
bool take_afresh();

// The disposition that was in place before the program's handler for `signo`, recorded once,
// before the handler goes in, and read by that handler to hand the signal on.
struct sigaction& replaced_action(int signo);

}  // namespace terminal::custody
