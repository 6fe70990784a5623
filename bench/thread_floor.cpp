// The floor of the checklist's threads: the same tasks, waiting the same ways and handing over the
// same way, doing no work. The reader waits in epoll beside a wake-up pipe, two listeners on
// semaphores, the clock on a condition variable; every key crosses a rendezvous to the loop, the
// clock writes a frame of the same bytes, and q starts a task that hands the quit back, after
// which shutdown cancels the reader and joins every task. No decoding, no model, no composing:
// what this program takes from a key to its frame and from q to its exit is what the structure
// costs by itself. peers.py builds it with the same flags as the release build and runs it
// beside the others.

#include <semaphore.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view first_frame =
    "\x1b[?25lWhat should we buy at the market?\r\n\r\n> [ ] Buy carrots\r\n  [ ] Buy celery\r\n"
    "  [ ] Buy kohlrabi\r\n\r\nPress q to quit.\r\n\x1b[80D";
// A cursor move's frame, 141 bytes, as the checklist draws it.
constexpr std::string_view move_frame =
    "\x1b[1A\x1b[1A\x1b[1A\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[1A\x1b[80D\x1b[2KWhat should we "
    "buy at the market?\r\n\x1b[1B  [ ] Buy carrots\r\n> [ ] Buy celery\r\n\x1b[1B\x1b[1B\x1b[1B"
    "\x1b[80D";
constexpr int quit_message = -1;
constexpr std::string_view ending = "\x1b[2K\x1b[?1002l\x1b[?1003l\x1b[?25h";

void put(std::string_view bytes) {
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

// A queue that holds no backlog, as the checklist's: the sender waits until its key is taken.
// A key is its first byte; the quit message is quit_message.
class rendezvous {
 public:
  bool send(int key, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return !slot_; })) return false;
    slot_ = key;
    changed_.notify_all();
    return changed_.wait(lock, stop, [&] { return !slot_; });
  }
  int receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot_.has_value(); });
    const int key = *slot_;
    slot_.reset();
    changed_.notify_all();
    return key;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<int> slot_;
};

// The redraw clock: sleeps until a frame is due, then writes it.
class clock_task {
 public:
  clock_task() : thread_([this](std::stop_token stop) { run(stop); }) {}
  void show() {
    const std::lock_guard lock(mutex_);
    waiting_ = true;
    due_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (due_.wait(lock, stop, [&] { return waiting_; })) {
      put(move_frame);
      waiting_ = false;
    }
  }
  std::mutex mutex_;
  std::condition_variable_any due_;
  bool waiting_ = false;
  std::jthread thread_;
};

// A listener blocked on a semaphore that nothing posts but its stop.
void listen(sem_t& signal, std::stop_token stop) {
  const std::stop_callback wake(stop, [&] { ::sem_post(&signal); });
  while (::sem_wait(&signal) != 0) {
  }
}

}  // namespace

int main() {
  termios saved{};
  ::tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  raw.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
  raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  put(first_frame);

  rendezvous keys;
  int wake_up[2];
  if (::pipe(wake_up) != 0) return 1;
  const int watcher = ::epoll_create1(0);
  for (const int fd : {STDIN_FILENO, wake_up[0]}) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = fd;
    ::epoll_ctl(watcher, EPOLL_CTL_ADD, fd, &interest);
  }
  sem_t interrupts;
  sem_t resizes;
  ::sem_init(&interrupts, 0, 0);
  ::sem_init(&resizes, 0, 0);
  {
    std::jthread interrupt_listener([&](std::stop_token stop) { listen(interrupts, stop); });
    std::jthread resize_listener([&](std::stop_token stop) { listen(resizes, stop); });
    clock_task clock;
    std::jthread reader([&](std::stop_token stop) {
      char buffer[256];
      for (;;) {
        epoll_event ready{};
        if (::epoll_wait(watcher, &ready, 1, -1) != 1 || ready.data.fd != STDIN_FILENO) return;
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
        if (!keys.send(buffer[0], stop)) return;
      }
    });
    std::stop_source commands;
    for (;;) {
      const int key = keys.receive();
      if (key == quit_message) break;
      if (key == 'q') {
        std::thread([&keys, stop = commands.get_token()] {
          keys.send(quit_message, stop);
        }).detach();
        continue;
      }
      clock.show();
    }
    // Shutdown, as the checklist's: every task told at once, the reader cancelled through its
    // pipe, then each waited for.
    commands.request_stop();
    interrupt_listener.request_stop();
    resize_listener.request_stop();
    reader.request_stop();
    [[maybe_unused]] const ssize_t woken = ::write(wake_up[1], "c", 1);
  }
  put(ending);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
