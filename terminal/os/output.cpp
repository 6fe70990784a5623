#include "os/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <utility>

#include "core/ansi.hpp"
#include "os/custody.hpp"
#include "os/signals.hpp"

namespace terminal {
namespace {

using clock = output::clock;

// Only terminals and pipes can block; a regular file is written as it is, since opening it
// again would start at its beginning.
bool can_block(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
}

// A description of the output's own, so that O_NONBLOCK on it changes nothing for the shell
// or any other program that shares the output.
unique_fd open_again_without_blocking(int fd) {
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

// What interrupts a write to a description that blocks. Its default is to be ignored, and the
// handler, which does nothing, keeps it so for anyone who sends it; installed without
// SA_RESTART, it makes the kernel's write return what it has written so far.
constexpr int write_interrupt = SIGURG;

void on_write_interrupt(int) {}

// A timer that sends the write interrupt to the thread that made it, from the time given and
// again every few milliseconds while it lives, since an interrupt that lands before the write has
// begun interrupts nothing. Made for each write, not kept per thread: a thread's object with a
// destructor costs an allocation, which may fail as the run runs out of memory.
class write_alarm {
 public:
  explicit write_alarm(clock::time_point when) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = write_interrupt;
    // sigev_notify_thread_id, which this C library leaves unnamed.
    event._sigev_un._tid = ::gettid();
    made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    // steady_clock counts from the same origin as CLOCK_MONOTONIC.
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const itimerspec ringing{{0, std::chrono::nanoseconds(again_after).count()},
                             {seconds.count(), std::chrono::nanoseconds(since - seconds).count()}};
    if (made_) ::timer_settime(timer_, TIMER_ABSTIME, &ringing, nullptr);
  }
  write_alarm(const write_alarm&) = delete;
  write_alarm& operator=(const write_alarm&) = delete;
  // Leaves errno as the write left it.
  ~write_alarm() {
    const int saved_errno = errno;
    if (made_) ::timer_delete(timer_);
    errno = saved_errno;
  }

 private:
  static constexpr std::chrono::milliseconds again_after{10};

  timer_t timer_{};
  bool made_ = false;
};

// A write that does not block is over in microseconds; the first interrupt waits this long, so
// that one past the deadline still gets the output's room, when it has some.
constexpr std::chrono::milliseconds write_grace{10};

}  // namespace

// Only over the default: a host's own handler would be called for every interrupt, and an
// ignored interrupt interrupts nothing. Without it, writes to the shared description are not
// interrupted, as when no handler could be installed.
output::write_interrupts::write_interrupts(bool wanted) {
  if (!wanted) return;
  installed_ = take_over_if_default(write_interrupt, on_write_interrupt, previous_);
}

output::write_interrupts::write_interrupts(write_interrupts&& other) noexcept
    : installed_(std::exchange(other.installed_, false)), previous_(other.previous_) {}

// Cannot fail: it puts back what the constructor read for the same signal.
output::write_interrupts::~write_interrupts() {
  if (installed_) ::sigaction(write_interrupt, &previous_, nullptr);
}

output output::open(int fd) {
  const bool blocks = can_block(fd);
  unique_fd own = blocks ? open_again_without_blocking(fd) : unique_fd{};
  const bool shared = !own;
  return output(fd, std::move(own), blocks && shared);
}

output::output(int fd, unique_fd own, bool blocks)
    : fd_(own ? own.get() : fd),
      own_(std::move(own)),
      interrupts_(blocks),
      give_up_at_(clock::time_point::max().time_since_epoch().count()) {
  custody::write_to(fd_);
}

output::output(output&& other) noexcept
    : fd_(other.fd_),
      own_(std::move(other.own_)),
      interrupts_(std::move(other.interrupts_)),
      give_up_at_(other.give_up_at_.load()),
      cut_short_(other.cut_short_.load()) {}

output::~output() {
  if (own_) custody::write_to(STDOUT_FILENO);
}

// The program's own description never blocks, so it is written at once and waited on only once
// it takes no more; the description shared with the shell may block, so room comes first there.
bool output::write(std::string_view bytes, clock::time_point deadline) {
  while (!bytes.empty()) {
    if (interrupts_.installed() && !wait_for_room(deadline)) return give_up();
    if (!custody::enter_gate()) return false;
    const ssize_t written = write_some(bytes, deadline);
    const int failure = errno;
    custody::leave_gate();
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0 || (failure != EAGAIN && failure != EINTR)) {
      return false;
    } else if (failure == EAGAIN && !wait_for_room(deadline)) {
      return give_up();
    }
    // Past the deadline the output gets what it takes at once, and no more.
    if (!bytes.empty() && clock::now() >= until(deadline)) return give_up();
  }
  return true;
}

clock::time_point output::until(clock::time_point deadline) const {
  return std::min(deadline, clock::time_point(clock::duration(give_up_at_.load())));
}

// Waits until the output reports room, or until the deadline. A wait without one looks again
// now and then, for a deadline given meanwhile; it is the only time the program wakes without
// cause, and only while a frame waits for an output that does not drain.
bool output::wait_for_room(clock::time_point deadline) {
  for (;;) {
    const clock::time_point due = until(deadline);
    const int timeout = milliseconds_until(std::min(due, clock::now() + look_again_after));
    const int ready = retry_on_eintr([&] { return poll_for_room(fd_, timeout); });
    if (ready < 0) return false;
    if (ready > 0) return true;
    if (clock::now() >= due) return false;
  }
}

// Room reported on a description that blocks is room for one byte, not for all of them: the
// kernel's write then sleeps until the terminal has taken the rest, however long that takes. So
// it is interrupted, keeping what it wrote: at the deadline, and before it now and then, for a
// deadline given meanwhile, as a wait for room looks again.
ssize_t output::write_some(std::string_view bytes, clock::time_point deadline) {
  if (!interrupts_.installed()) return ::write(fd_, bytes.data(), bytes.size());
  const clock::time_point now = clock::now();
  const write_alarm alarm(std::clamp(until(deadline), now + write_grace, now + look_again_after));
  return ::write(fd_, bytes.data(), bytes.size());
}

// At the time given to give_up_at, the ending's, what the terminal has not taken is discarded
// first, so that the few bytes that give the terminal back reach it at once, not after every
// frame still queued; through the gate, so that it never discards what a handler wrote.
bool output::give_up() {
  if (clock::now() >= clock::time_point(clock::duration(give_up_at_.load())) &&
      custody::enter_gate()) {
    discard_untaken(fd_);
    custody::leave_gate();
    cut_short_.store(true);
  }
  return false;
}

void output::give_up_at(clock::time_point deadline) {
  give_up_at_.store(deadline.time_since_epoch().count());
}

hidden_cursor::hidden_cursor(output& out, output::clock::time_point deadline) : out_(out) {
  custody::cursor_hidden();
  out_.write(ansi::hide_cursor, deadline);
}

// Until the show has gone through, a handler that gives the terminal back shows the cursor too.
hidden_cursor::~hidden_cursor() {
  if (out_.write(ansi::show_cursor)) custody::cursor_shown();
}

}  // namespace terminal
