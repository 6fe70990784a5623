#pragma once
// The program's output: a file description of its own that never blocks, writes that wait for
// room no longer than the run allows (on a description that blocks, a write under way is
// interrupted at its deadline), and the hidden cursor. Every write passes the gate of the
// terminal's custody (os/custody.hpp), closed while the terminal is not the program's, so that
// nothing follows once a handler has put it back.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string_view>

#include <mvuterm/os/fd.hpp>

namespace terminal {

// How long a way out may wait, in all, for the input reader to end and for the output to take
// the last frame and the sequences that give the terminal back; also how long start-up waits
// for the output to take the hidden cursor, and the error line for the output to take it.
inline constexpr std::chrono::milliseconds ending_bound{500};

class output {
 public:
  using clock = std::chrono::steady_clock;

  // Writes to `fd` (not owned). When `fd` is a terminal or a pipe, through a non-blocking file
  // description of its own, opened afresh, so that no write ever blocks and the flags of the
  // description shared with the shell never change; otherwise (or when it cannot be opened
  // again, as by a user other than the terminal's owner) through `fd`, writing only once it
  // reports room. A write to a description that blocks is interrupted by SIGURG at its deadline,
  // so while such an output lives SIGURG has a handler that does nothing, as its default does;
  // when SIGURG's disposition is not the default (a host's, or ignored), it is left alone and
  // such a write is not interrupted.
  // One output at a time: signal handlers write to the latest.
  [[nodiscard]] static output open(int fd);

  output(output&& other) noexcept;
  output& operator=(output&&) = delete;
  ~output();

  // The descriptor written to: the program's own, or the one given.
  [[nodiscard]] int fd() const { return fd_; }

  // Writes all of `bytes`, waiting while the output takes no more, until `deadline` or the time
  // given to give_up_at, whichever comes first; past it, only what the output takes at once.
  // Returns false when it gave up, the write failed or a signal handler has closed the gate.
  // Given up at the time given to give_up_at, it is cut short (see cut_short). One writing
  // thread at a time.
  bool write(std::string_view bytes, clock::time_point deadline = clock::time_point::max());

  // From now on no write waits past `deadline`, the one under way included. Any thread.
  void give_up_at(clock::time_point deadline);

  // Whether a write was given up at the time given to give_up_at. What the terminal had not yet
  // taken was then discarded, so that the few bytes that give it back reach it at once; the
  // cursor stands somewhere in the bytes cut short. Any thread.
  [[nodiscard]] bool cut_short() const { return cut_short_.load(); }

 private:
  // The handler that lets a signal interrupt a write to a description that blocks: installed
  // while it lives, the disposition from before put back when it ends.
  class write_interrupts {
   public:
    explicit write_interrupts(bool wanted);
    write_interrupts(write_interrupts&& other) noexcept;
    write_interrupts& operator=(write_interrupts&&) = delete;
    ~write_interrupts();

    [[nodiscard]] bool installed() const { return installed_; }

   private:
    bool installed_ = false;
    struct sigaction previous_ {};
  };

  output(int fd, unique_fd own, bool blocks);
  [[nodiscard]] clock::time_point until(clock::time_point deadline) const;
  bool wait_for_room(clock::time_point deadline);
  ssize_t write_some(std::string_view bytes, clock::time_point deadline);
  bool give_up();

  int fd_;
  unique_fd own_;
  write_interrupts interrupts_;
  std::atomic<clock::rep> give_up_at_;
  std::atomic<bool> cut_short_{false};
};

// The cursor hidden while it lives, shown again when it ends, each written within `deadline` at
// most (a shutdown gives the output its own). A signal handler that puts the terminal back
// shows it too.
class hidden_cursor {
 public:
  hidden_cursor(output& out, output::clock::time_point deadline);
  hidden_cursor(const hidden_cursor&) = delete;
  hidden_cursor& operator=(const hidden_cursor&) = delete;
  ~hidden_cursor();

 private:
  output& out_;
};

}  // namespace terminal
