#pragma once
// The rendezvous queue between the tasks and the event loop: it holds no backlog, so a sender
// waits until the loop takes its message, and gives up once shutdown has begun. A final value,
// such as the failure that ends a run, is handed over without a rendezvous.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace terminal {

// Each side waits on a condition variable of its own, told with the lock released, so that a
// thread woken does not at once wait again for the lock that its waker still holds.
template <class T>
class channel {
 public:
  // Hands `value` over and returns true once the receiver has taken it; returns false, with
  // the value withdrawn, once `stop` is requested first. Any thread.
  bool send(T value, std::stop_token stop) {
    std::vector<T> one;
    one.push_back(std::move(value));
    return send_all(std::move(one), stop);
  }

  // Hands `values` over as one send, to be taken one after another with no other sender's
  // between them, and returns true once the receiver has taken the last; returns false, with
  // those not yet taken withdrawn, once `stop` is requested first. The receiver takes the values
  // without waking the sender for each, so that the many keys of one read cost one hand-off.
  // Any thread.
  bool send_all(std::vector<T> values, std::stop_token stop) {
    if (values.empty()) return true;
    // Made before the lock is taken, as a stop already requested runs it at once, here; ended
    // after the lock is released, as it waits for a run of it under way on another thread.
    const std::stop_callback wake(stop, [this] { wake_senders(); });
    std::unique_lock lock(mutex_);
    to_senders_.wait(lock, [&] { return offered_.empty() || stop.stop_requested(); });
    if (stop.stop_requested()) return false;
    offered_ = std::move(values);
    const std::uint64_t ticket = ++sends_;
    lock.unlock();
    to_receiver_.notify_one();
    lock.lock();
    to_senders_.wait(lock, [&] { return taken_ >= ticket || stop.stop_requested(); });
    if (taken_ >= ticket) return true;
    // Still ours, since nothing else is offered while values are: withdraw what is left, and its
    // ticket with it, so that the next sender's ticket is the next one taken.
    offered_.clear();
    next_ = 0;
    --sends_;
    lock.unlock();
    to_senders_.notify_all();
    return false;
  }

  // Hands `value` over as the one the receiver takes next, before any that a sender offers, and
  // returns at once: it waits for nobody and allocates nothing, so a sender with no memory left
  // can still tell it. Of the final values sent before the receiver takes one, the first is
  // kept. Any thread.
  void send_final(T value) noexcept {
    {
      const std::lock_guard lock(mutex_);
      if (final_) return;
      final_.emplace(std::move(value));
    }
    to_receiver_.notify_one();
  }

  // Takes the next value, waiting as long as it takes for a sender. One receiver.
  T receive() {
    std::unique_lock lock(mutex_);
    to_receiver_.wait(lock, [&] { return final_ || !offered_.empty(); });
    if (final_) {
      T value = *std::move(final_);
      final_.reset();
      return value;
    }
    T value = std::move(offered_[next_++]);
    if (next_ == offered_.size()) {
      offered_.clear();
      next_ = 0;
      ++taken_;
      lock.unlock();
      to_senders_.notify_all();
    }
    return value;
  }

 private:
  // Through the lock, so that each sender is either yet to look at its stop or already waiting.
  void wake_senders() {
    { const std::lock_guard lock(mutex_); }
    to_senders_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable to_receiver_;  // an offer or a final value came
  std::condition_variable to_senders_;   // the values of a send were taken or withdrawn, or a stop
  std::vector<T> offered_;               // the values of the send under way; empty between sends
  std::size_t next_ = 0;                 // the next of them to take
  std::uint64_t sends_ = 0;
  std::uint64_t taken_ = 0;  // sends whose every value has been taken
  std::optional<T> final_;   // a final value not yet taken
};

}  // namespace terminal
