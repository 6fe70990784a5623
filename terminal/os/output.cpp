#include "os/output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

#include "core/ansi.hpp"

namespace terminal {
namespace {

using clock = output::clock;

// What the handlers share with the writers: static storage, never destroyed while a handler
// could run.
constexpr int gate_open = 0;
constexpr int gate_held = 1;  // for a stop, until the program lets writes through again
constexpr int gate_shut = 2;  // for good: the process is ending
std::atomic<int> gate{gate_open};
std::atomic<pid_t> writing_thread{0};  // the thread inside a write, or 0
std::atomic<int> handler_fd{STDOUT_FILENO};
// The cursor as the handlers must treat it. While it is being shown at the end, a handler shows
// it too, since the program's own write may yet be refused by the gate, and a continue does not
// hide it again.
constexpr int cursor_visible = 0;
constexpr int cursor_hidden = 1;
constexpr int cursor_showing = 2;
std::atomic<int> cursor{cursor_visible};
std::atomic<unsigned> fresh_starts{0};

// A write of the program passes the gate or is not made. Only one thread writes at a time, so
// one slot names it. Against a handler that closes the gate on another thread, this is the
// classic pairing of two sequentially consistent stores and loads: either the writer sees the
// gate closed, or the handler sees the writer inside.
bool enter_gate() {
  writing_thread.store(::gettid());
  if (gate.load() == gate_open) return true;
  writing_thread.store(0);
  return false;
}

void leave_gate() {
  writing_thread.store(0);
}

// A write through the program's own description never blocks and is over in microseconds; one
// through a shared, blocking description can hang, and is not waited for longer than this.
constexpr long longest_wait_for_writer_ns = 100'000'000;

void wait_for_writer_elsewhere() {
  const pid_t writer = writing_thread.load();
  if (writer == 0 || writer == ::gettid()) return;  // this thread's write never resumes
  const timespec nap{0, 100'000};
  for (long waited = 0; writing_thread.load() == writer && waited < longest_wait_for_writer_ns;
       waited += nap.tv_nsec) {
    ::nanosleep(&nap, nullptr);
  }
}

// As much of `bytes` as the output takes at once: poll first, so that a blocking description
// does not block either.
void write_now(std::string_view bytes) {
  const int fd = handler_fd.load();
  pollfd room{fd, POLLOUT, 0};
  if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
}

// A description of the output's own, so that O_NONBLOCK on it changes nothing for the shell
// or any other program that shares the output. Only terminals and pipes can block; a regular
// file is written as it is, since opening it again would start at its beginning.
unique_fd open_again_without_blocking(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    return {};
  }
  // Spelt out here, not built as a string: the error line of a run that ran out of memory comes
  // through here too.
  std::array<char, 32> path{};
  const std::string_view prefix = "/proc/self/fd/";
  std::copy(prefix.begin(), prefix.end(), path.begin());
  std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, fd);
  return unique_fd(::open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

constexpr std::chrono::milliseconds look_again_after{100};

int milliseconds_until(clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

output output::open(int fd) {
  return output(fd, open_again_without_blocking(fd));
}

output::output(int fd, unique_fd own)
    : fd_(own ? own.get() : fd),
      own_(std::move(own)),
      give_up_at_(clock::time_point::max().time_since_epoch().count()),
      fresh_starts_seen_(fresh_starts.load()) {
  gate.store(gate_open);
  handler_fd.store(fd_);
}

output::output(output&& other) noexcept
    : fd_(other.fd_),
      own_(std::move(other.own_)),
      give_up_at_(other.give_up_at_.load()),
      fresh_starts_seen_(other.fresh_starts_seen_) {}

output::~output() {
  if (own_) handler_fd.store(STDOUT_FILENO);
}

bool output::write(std::string_view bytes, clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for_room(deadline) || !enter_gate()) return false;
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    const int failure = errno;
    leave_gate();
    if (written < 0 && (failure == EAGAIN || failure == EINTR)) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Waits until the output reports room, or until the deadline. A wait without one looks again
// now and then, for a deadline given meanwhile; it is the only time the program wakes without
// cause, and only while a frame waits for an output that does not drain.
bool output::wait_for_room(clock::time_point deadline) {
  for (;;) {
    const clock::time_point until =
        std::min(deadline, clock::time_point(clock::duration(give_up_at_.load())));
    const clock::time_point now = clock::now();
    const int timeout = milliseconds_until(std::min(until, now + look_again_after));
    pollfd room{fd_, POLLOUT, 0};
    const int ready = retry_on_eintr([&] { return ::poll(&room, 1, timeout); });
    if (ready < 0) return false;
    if (ready > 0) return true;  // room, or an error or a hang-up for the write to report
    if (clock::now() >= until) return false;
  }
}

void output::give_up_at(clock::time_point deadline) {
  give_up_at_.store(deadline.time_since_epoch().count());
}

bool output::take_fresh_start() {
  const unsigned now = fresh_starts.load();
  if (now == fresh_starts_seen_) return false;
  fresh_starts_seen_ = now;
  int expected = gate_held;
  gate.compare_exchange_strong(expected, gate_open);
  return true;
}

hidden_cursor::hidden_cursor(output& out, output::clock::time_point deadline) : out_(out) {
  cursor.store(cursor_hidden);
  out_.write(ansi::hide_cursor, deadline);
}

hidden_cursor::~hidden_cursor() {
  cursor.store(cursor_showing);
  out_.write(ansi::show_cursor);
  cursor.store(cursor_visible);
}

namespace handler_output {

void shut() {
  gate.store(gate_shut);
  wait_for_writer_elsewhere();
}

void hold() {
  int expected = gate_open;
  gate.compare_exchange_strong(expected, gate_held);
  wait_for_writer_elsewhere();
}

void start_afresh() {
  hold();
  ++fresh_starts;
}

void show_cursor() {
  if (cursor.load() != cursor_visible) write_now(ansi::show_cursor);
}

// Checked again after the write: if the program began to show the cursor meanwhile, on
// another thread, its sequence may have come first, so it is written again here.
void hide_cursor() {
  if (cursor.load() != cursor_hidden) return;
  write_now(ansi::hide_cursor);
  if (cursor.load() != cursor_hidden) write_now(ansi::show_cursor);
}

}  // namespace handler_output

}  // namespace terminal
