#include "os/reader.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "core/decode.hpp"
#include "os/task.hpp"
#include <mvuterm/os/tty.hpp>

namespace terminal {
namespace {

constexpr std::size_t read_size = 256;

// How long a read that ends inside an escape sequence, or on a lone ESC, waits for the rest
// before it is taken as it stands. A write reaches the terminal's input in pieces, through a
// worker of the kernel, and the waiting count misses a piece still on its way: without the wait
// Alt+j would be Escape and j, and the tail of a reply would be keys. Well under a frame of the
// redraw clock, so that the Escape key is never a frame late.
constexpr std::chrono::milliseconds rest_of_sequence{10};

void read_keys(cancellable_input& input, channel<event>& events, std::stop_token stop) {
  decoder keys;
  std::array<char, read_size> buffer{};
  while (!stop.stop_requested()) {
    auto got = input.read(buffer.data(), buffer.size());
    if (!got) {
      events.send(std::move(got).error(), stop);
      return;
    }
    if (*got == 0) return;  // the input ended, or the read was cancelled: nothing to report
    auto messages = keys.decode({buffer.data(), *got},
                                [&input] { return input.more_within(rest_of_sequence); });
    if (!messages) {
      events.send(std::move(messages).error(), stop);
      return;
    }
    // The keys of one read go over together: the loop still takes them one at a time.
    std::vector<event> keys_read(std::make_move_iterator(messages->begin()),
                                 std::make_move_iterator(messages->end()));
    if (!events.send_all(std::move(keys_read), stop)) return;
  }
}

}  // namespace

cancellable_input::cancellable_input(int fd, std::string name, unique_fd watcher, pipe_ends wake_up)
    : fd_(fd),
      terminal_(is_terminal(fd)),
      name_(std::move(name)),
      watcher_(std::move(watcher)),
      wake_up_(std::move(wake_up)) {}

result<std::shared_ptr<cancellable_input>> cancellable_input::open(int fd, std::string name) {
  unique_fd watcher(::epoll_create1(EPOLL_CLOEXEC));
  if (!watcher) return system_error("create epoll", errno);
  auto wake_up = make_pipe();
  if (!wake_up) return std::move(wake_up).error();
  for (const int watched : {fd, wake_up->read.get()}) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = watched;
    if (::epoll_ctl(watcher.get(), EPOLL_CTL_ADD, watched, &interest) != 0) {
      // Spelt as users and scripts already know it.
      return error{"add reader to epoll interrest list"};
    }
  }
  return std::shared_ptr<cancellable_input>(
      new cancellable_input(fd, std::move(name), std::move(watcher), *std::move(wake_up)));
}

result<std::size_t> cancellable_input::read(char* buffer, std::size_t size) {
  if (cancelled_.load()) return std::size_t{0};
  epoll_event ready{};
  const int count = retry_on_eintr([&] { return ::epoll_wait(watcher_.get(), &ready, 1, -1); });
  // "kevent", though the wait is epoll's: the text users and scripts already know.
  if (count < 0) return system_error("kevent", errno);
  if (ready.data.fd == wake_up_.read.get()) {
    char wake = 0;
    [[maybe_unused]] const ssize_t consumed = ::read(wake_up_.read.get(), &wake, 1);
    return std::size_t{0};
  }
  if (ready.data.fd != fd_) return error{"unknown error"};
  const ssize_t got = retry_on_eintr([&] { return ::read(fd_, buffer, size); });
  if (got < 0) return system_error("read " + name_, errno);
  // A terminal in raw mode never ends: its read waits for a byte. It ends when the terminal has
  // hung up, as when its window closes or its connection drops, and the hang-up signal does not
  // end the process (ignored, as under nohup): the read that meets the hang-up under way fails
  // with EIO, every read after it finds an end of input. Both are the same end, and told alike.
  if (got == 0 && terminal_) return system_error("read " + name_, EIO);
  return static_cast<std::size_t>(got);
}

bool cancellable_input::more_within(std::chrono::milliseconds wait) const {
  epoll_event ready{};
  const auto timeout = static_cast<int>(wait.count());
  const int count =
      retry_on_eintr([&] { return ::epoll_wait(watcher_.get(), &ready, 1, timeout); });
  return count == 1 && ready.data.fd == fd_;
}

bool cancellable_input::cancel() {
  cancelled_.store(true);
  const char wake = 'c';
  return retry_on_eintr([&] { return ::write(wake_up_.write.get(), &wake, 1); }) == 1;
}

reader_task::reader_task(std::shared_ptr<cancellable_input> input,
                         std::shared_ptr<channel<event>> events, std::stop_token stop,
                         const clock::time_point& deadline)
    : input_(std::move(input)), deadline_(deadline), ended_(std::make_shared<ending>()) {
  thread_ = std::thread([input = input_, events = std::move(events), stop, ended = ended_] {
    guarded("read keys", *events, [&] { read_keys(*input, *events, stop); });
    const std::lock_guard lock(ended->mutex);
    ended->ended = true;
    ended->told.notify_all();
  });
}

reader_task::~reader_task() {
  const bool delivered = input_->cancel();
  std::unique_lock lock(ended_->mutex);
  if (delivered && ended_->told.wait_until(lock, deadline_, [&] { return ended_->ended; })) {
    lock.unlock();
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace terminal
