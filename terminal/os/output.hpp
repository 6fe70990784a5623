#pragma once
// The program's output: a file description of its own that never blocks, writes that wait for
// room no longer than the run allows, and the hidden cursor. Every write passes the gate of the
// terminal's custody (os/custody.hpp), closed while the terminal is not the program's, so that
// nothing follows once a handler has put it back.

#include <atomic>
#include <chrono>
#include <string_view>

#include "os/fd.hpp"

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
  // again) through `fd`, writing only once it reports room. One output at a time: signal
  // handlers write to the latest.
  [[nodiscard]] static output open(int fd);

  output(output&& other) noexcept;
  output& operator=(output&&) = delete;
  ~output();

  // The descriptor written to: the program's own, or the one given.
  [[nodiscard]] int fd() const { return fd_; }

  // Writes all of `bytes`, waiting while the output takes no more, until `deadline` or the time
  // given to give_up_at, whichever comes first. Returns false when it gave up, the write failed
  // or a signal handler has closed the gate. One writing thread at a time.
  bool write(std::string_view bytes, clock::time_point deadline = clock::time_point::max());

  // From now on no write waits past `deadline`, the one under way included. Any thread.
  void give_up_at(clock::time_point deadline);

 private:
  output(int fd, unique_fd own);
  bool wait_for_room(clock::time_point deadline);

  int fd_;
  unique_fd own_;
  std::atomic<clock::rep> give_up_at_;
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
