#pragma once
// The rendezvous queue between the tasks and the event loop: it holds no backlog, so a sender
// waits until the loop takes its message, and gives up once shutdown has begun.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

namespace terminal {

template <class T>
class channel {
 public:
  // Hands `value` over and returns true once the receiver has taken it; returns false, with
  // the value withdrawn, once `stop` is requested first. Any thread.
  bool send(T value, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return !slot_; }) || stop.stop_requested()) return false;
    slot_ = std::move(value);
    const std::uint64_t ticket = ++offered_;
    changed_.notify_all();
    if (changed_.wait(lock, stop, [&] { return taken_ >= ticket; })) return true;
    // Still ours, since nothing else is offered while the slot is full: withdraw it, and its
    // ticket with it, so that the next sender's ticket is the next one taken.
    slot_.reset();
    --offered_;
    changed_.notify_all();
    return false;
  }

  // Takes the next value, waiting as long as it takes for a sender. One receiver.
  T receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot_.has_value(); });
    T value = std::move(*slot_);
    slot_.reset();
    ++taken_;
    changed_.notify_all();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<T> slot_;
  std::uint64_t offered_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace terminal
