#pragma once
// Who holds the terminal, as one state machine that the program and its signal handlers share.
// The program takes it (raw mode, the cursor hidden), writes while it holds it and gives it back
// at its end; a stop gives it back, and a continue takes it afresh, but only in the foreground: a
// job continued in the background stops again, as the terminal's own stop would stop it; a
// signal that ends the process gives it back for good. Pure: every effect on the terminal and
// the process goes through the effects given, so nothing here makes a system call; lock-free,
// allocation-free and safe to call from a signal handler.
//
//   unarmed --arm--> running --stop--> held --continue, foreground--> afresh --drawn--> running
//                     |   |  ^           |  continue in the background: stop again, still held
//                     |   |  '-----------+--- continue after a stop it could not see, the mode
//                     |   |              |    changed meanwhile: afresh
//                     |   '-- continue in the background after such a stop: held
//                     '-- the program's own end: unarmed
//   held, in the ending --continue--> given_back: the short ending in the foreground, nothing
//                                     in the background
//   any --a signal that ends the process--> given_back, for good: the gate stays shut
// Writes of the program pass only while `unarmed` or `running`. While a thread moves the terminal
// from one state to another the state is `moving`, with that thread's id beside it; everyone
// else waits for it, or, on that same thread, acts for it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace terminal {

// What the state machine does to the terminal and the process. Each is async-signal-safe in the
// real terminal; the tests give fakes.
class custody_effects {
 public:
  enum class mode : std::uint8_t { raw, saved };
  enum class stop_signal : std::uint8_t {
    terminal_stop,    // SIGTSTP, as the person asked
    terminal_output,  // SIGTTOU, as a background job that wants the terminal gets
  };

  // Sets the terminal's mode, at once.
  virtual void set_mode(mode which) = 0;
  // Whether the terminal's mode is no longer the program's raw mode: someone else set it.
  [[nodiscard]] virtual bool mode_changed() = 0;
  // Whether another process group is the terminal's foreground: a job continued by `bg`.
  [[nodiscard]] virtual bool in_background() = 0;
  // Writes as much of `bytes` as the output takes at once.
  virtual void write_now(std::string_view bytes) = 0;
  // Whether the kernel would discard a stop of this process group: no shell could continue it.
  [[nodiscard]] virtual bool stop_would_be_discarded() = 0;
  // Stops the process as the signal's default would; returns once it is continued.
  virtual void stop(stop_signal signal) = 0;
  // The calling thread's id, never 0.
  [[nodiscard]] virtual std::uint32_t thread() = 0;
  // A short pause, while another thread ends what it does to the terminal.
  virtual void nap() = 0;

 protected:
  ~custody_effects() = default;
};

class terminal_custody {
 public:
  enum class phase : std::uint8_t {
    unarmed,     // nothing taken: before raw mode, or when the input is no terminal
    running,     // the program holds the terminal; its writes pass
    afresh,      // taken afresh after a stop; writes wait until the next frame is drawn afresh
    held,        // given back for a stop, to be taken afresh on a continue in the foreground
    moving,      // a thread is moving it between the others
    given_back,  // for good
  };

  explicit terminal_custody(custody_effects& effects) : effects_(effects) {}
  terminal_custody(const terminal_custody&) = delete;
  terminal_custody& operator=(const terminal_custody&) = delete;

  [[nodiscard]] phase now() const;

  // For the program.

  // Just before raw mode: from now on the saved mode is the program's to give back, even if a
  // signal lands before the switch is made, and the terminal is taken afresh with the cursor
  // hidden.
  void arm();
  // Raw mode could not be set: nothing is the program's any more.
  void disarm();
  // The program is about to hide the cursor: from now on a handler that gives the terminal back
  // shows it.
  void cursor_hidden();
  // The program's own show of the cursor went through.
  void cursor_shown();
  // A write of the program, or its switch to raw mode, passes only between enter_gate (when it
  // returns true) and leave_gate, and only while the program holds the terminal. A handler that
  // gives the terminal back waits for a thread inside the gate, so nothing of the program's
  // lands after the terminal is back. One thread at a time.
  [[nodiscard]] bool enter_gate();
  void leave_gate();
  // The drawing thread, before a frame: whether the terminal was taken afresh after a stop, so
  // that the frame must be drawn afresh where the cursor now stands. Writes pass again after.
  [[nodiscard]] bool draw_afresh();
  // The program's ending has begun: a stop from now on is given back and not taken afresh; the
  // continue writes the short ending instead (the line erased, mouse reporting off, the cursor
  // shown), where the program's own might have been lost with the stop.
  void begin_ending();
  // The program's last stage: the saved mode put back, and the cursor shown if nothing could
  // show it; given back for good. Waits for a move on another thread.
  void give_back();
  // Whether nothing is moving the terminal on another thread: a handler giving it back for good
  // there must finish before the dispositions that would let the next signal end the process
  // mid-way are put back.
  [[nodiscard]] bool settled();

  // For signal handlers.

  // Before the process ends: gives the terminal back for good, as far as the output takes it.
  void give_back_for_good();
  // SIGTSTP: gives the terminal back, stops, and once continued, takes it afresh as take_afresh
  // does. Nothing happens when the kernel would discard the stop. Returns whether it was taken
  // afresh.
  bool stop_by_request();
  // After a continue: a held terminal is taken afresh in the foreground, or stopped for again in
  // the background; a terminal whose mode someone changed while the process was stopped (by a
  // signal it cannot catch) is taken afresh too. Returns whether it was taken afresh, so that the
  // frame and the window's size are asked for afresh.
  bool take_afresh();

 private:
  // The state is one word: the phase, and beside `moving` the id of the thread that moves.
  static std::uint64_t word(phase p, std::uint32_t mover = 0);
  static phase phase_of(std::uint64_t state);
  static std::uint32_t mover_of(std::uint64_t state);

  // Moves from a phase in `from` (a bit per phase) to `moving` for this thread, waiting for a
  // move on another thread; returns the phase it moved from, or none when it is none of `from`.
  std::optional<phase> begin_move(unsigned from, std::uint32_t me);
  static bool given_back_before(std::optional<phase> from);
  void end_move(phase to);
  void wait_for_writer_elsewhere(std::uint32_t me);
  void put_back();
  void take_modes_afresh();
  void write_short_ending();
  bool take_afresh_in_foreground();

  custody_effects& effects_;
  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::uint32_t> writer_{0};  // the thread inside the gate, or 0
  std::atomic<bool> armed_{false};        // a saved mode to put back
  std::atomic<bool> cursor_hidden_{false};
  std::atomic<bool> ending_{false};
  std::atomic<bool> background_stop_{false};  // a thread stops the job in the background
};

}  // namespace terminal
