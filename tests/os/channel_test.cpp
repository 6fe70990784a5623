// The rendezvous queue between the tasks and the event loop.

#include "os/channel.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using terminal::channel;

// A thread that sends, and tells which thread it is first, so that the test can see it block.
class sender {
 public:
  template <class F>
  explicit sender(F send)
      : thread_([this, send] {
          id_ = ::gettid();
          send();
          returned_ = true;
        }) {}
  // The thread refers to this object, which therefore stays where it is.
  sender(const sender&) = delete;
  sender& operator=(const sender&) = delete;

  // True once the sender sleeps in a futex; false if its send returns first, or if it has not
  // blocked within a generous while. A sender's only lock is the channel's, which no thread
  // holds across a wait; so while every other thread that uses the channel waits in it too, a
  // sender asleep in a futex waits inside send: for the slot, or for its value to be taken.
  [[nodiscard]] bool wait_until_blocked() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!returned_ && std::chrono::steady_clock::now() < deadline) {
      if (id_ != 0 && asleep_in_futex(id_)) return true;
      std::this_thread::yield();
    }
    return false;
  }

  void join() { thread_.join(); }

 private:
  // Whether thread `id` of this process is blocked in the futex system call, as the kernel
  // shows it: the number of the call it is in, or "running".
  static bool asleep_in_futex(pid_t id) {
    std::ifstream state("/proc/self/task/" + std::to_string(id) + "/syscall");
    long call = -1;
    return state >> call && call == SYS_futex;
  }

  std::atomic<pid_t> id_ = 0;
  std::atomic<bool> returned_ = false;
  std::jthread thread_;
};

TEST(channel, a_send_returns_true_only_once_its_value_is_taken) {
  channel<int> values;
  bool sent = false;
  sender one([&] { sent = values.send(42, std::stop_source().get_token()); });
  ASSERT_TRUE(one.wait_until_blocked()) << "the send returned before anything took its value";
  EXPECT_EQ(values.receive(), 42);
  one.join();
  EXPECT_TRUE(sent);
}

TEST(channel, values_from_one_sender_arrive_in_order) {
  constexpr int count = 1000;
  channel<int> values;
  std::jthread sender([&](std::stop_token stop) {
    for (int i = 0; i < count; ++i) {
      if (!values.send(i, stop)) return;
    }
  });
  for (int i = 0; i < count; ++i) ASSERT_EQ(values.receive(), i);
}

TEST(channel, with_several_senders_every_value_arrives_exactly_once) {
  constexpr int senders = 4;
  constexpr int per_sender = 500;
  channel<int> values;
  std::vector<std::jthread> threads;
  threads.reserve(senders);
  std::atomic<int> refused = 0;
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([&, s](std::stop_token stop) {
      for (int i = 0; i < per_sender; ++i) {
        if (!values.send(s * per_sender + i, stop)) ++refused;
      }
    });
  }
  std::map<int, int> arrivals;
  std::vector<int> last_from(senders, -1);
  for (int n = 0; n < senders * per_sender; ++n) {
    const int value = values.receive();
    ++arrivals[value];
    const int from = value / per_sender;
    ASSERT_GE(from, 0);
    ASSERT_LT(from, senders);
    EXPECT_GT(value, last_from[static_cast<std::size_t>(from)]) << "out of order from one sender";
    last_from[static_cast<std::size_t>(from)] = value;
  }
  for (std::jthread& thread : threads) thread.join();
  EXPECT_EQ(refused, 0);
  ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(senders * per_sender));
  for (const auto& [value, times] : arrivals) EXPECT_EQ(times, 1) << value;
}

TEST(channel, a_stop_releases_a_waiting_sender_and_withdraws_its_value) {
  channel<int> values;
  std::stop_source shutdown;
  bool sent = true;
  sender one([&] { sent = values.send(1, shutdown.get_token()); });
  ASSERT_TRUE(one.wait_until_blocked());
  shutdown.request_stop();
  one.join();
  EXPECT_FALSE(sent);

  // Nothing of the withdrawn send is left: the next value is the next one taken.
  std::jthread next([&](std::stop_token stop) { EXPECT_TRUE(values.send(2, stop)); });
  EXPECT_EQ(values.receive(), 2);
}

TEST(channel, a_stop_releases_senders_waiting_for_the_slot_too) {
  channel<int> values;
  std::stop_source shutdown;
  std::vector<std::unique_ptr<sender>> senders;
  std::atomic<int> refused = 0;
  // One at a time, so that each blocks while the others already wait: the first for its value
  // to be taken, the next two for the slot.
  for (int value = 1; value <= 3; ++value) {
    senders.push_back(std::make_unique<sender>([&, value] {
      if (!values.send(value, shutdown.get_token())) ++refused;
    }));
    ASSERT_TRUE(senders.back()->wait_until_blocked()) << value;
  }
  shutdown.request_stop();
  for (const auto& one : senders) one->join();
  EXPECT_EQ(refused, 3);

  std::jthread next([&](std::stop_token stop) { EXPECT_TRUE(values.send(4, stop)); });
  EXPECT_EQ(values.receive(), 4);
}

TEST(channel, a_send_after_stop_returns_false_at_once) {
  channel<int> values;
  std::stop_source shutdown;
  shutdown.request_stop();
  EXPECT_FALSE(values.send(1, shutdown.get_token()));

  std::jthread next([&](std::stop_token stop) { EXPECT_TRUE(values.send(2, stop)); });
  EXPECT_EQ(values.receive(), 2);
}

// A withdrawn send must leave the channel as it found it, so that a later sender that stops
// only after its value was taken still learns that it was taken.
TEST(channel, a_send_taken_after_a_withdrawn_one_returns_true) {
  channel<int> values;
  std::stop_source first_stop;
  bool first_sent = true;
  sender first([&] { first_sent = values.send(1, first_stop.get_token()); });
  ASSERT_TRUE(first.wait_until_blocked());
  first_stop.request_stop();
  first.join();
  ASSERT_FALSE(first_sent);

  std::stop_source second_stop;
  bool second_sent = false;
  std::jthread second([&] { second_sent = values.send(2, second_stop.get_token()); });
  EXPECT_EQ(values.receive(), 2);
  // The value is taken; a stop from now on comes too late to withdraw it.
  second_stop.request_stop();
  second.join();
  EXPECT_TRUE(second_sent);
}

// The keys of one read go over as one send: in order, with no value among them of another
// sender, not even of one that is already waiting to send while they are taken.
TEST(channel, the_values_of_one_send_arrive_together_and_in_order) {
  channel<int> values;
  bool sent = false;
  std::jthread batch([&] { sent = values.send_all({1, 2, 3}, std::stop_source().get_token()); });
  EXPECT_EQ(values.receive(), 1);
  sender single([&] { EXPECT_TRUE(values.send(9, std::stop_source().get_token())); });
  EXPECT_TRUE(single.wait_until_blocked()) << "a send went through while another's was taken";
  EXPECT_EQ(values.receive(), 2);
  EXPECT_EQ(values.receive(), 3);
  EXPECT_EQ(values.receive(), 9);
  batch.join();
  single.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(values.send_all({}, std::stop_source().get_token())) << "nothing to hand over";
}

// A sender learns that its values went over only once the last of them is taken: a stop before
// then withdraws those left, however few.
TEST(channel, a_stop_withdraws_the_values_of_a_send_not_yet_taken) {
  struct stop_row {
    const char* name;
    int taken;  // of the three values, before the stop
  };
  for (const stop_row& row :
       {stop_row{"after the first", 1}, stop_row{"after all but the last", 2}}) {
    SCOPED_TRACE(row.name);
    channel<int> values;
    std::stop_source shutdown;
    bool sent = true;
    std::jthread batch([&] { sent = values.send_all({1, 2, 3}, shutdown.get_token()); });
    for (int value = 1; value <= row.taken; ++value) EXPECT_EQ(values.receive(), value);
    shutdown.request_stop();
    batch.join();
    EXPECT_FALSE(sent);

    // Nothing of the withdrawn send is left: the next value is the next one taken.
    std::jthread next([&](std::stop_token stop) { EXPECT_TRUE(values.send(4, stop)); });
    EXPECT_EQ(values.receive(), 4);
  }
}

// A final value ends the run: it goes before whatever a sender offers, without a rendezvous, and
// a second one told before the first is taken changes nothing.
TEST(channel, a_final_value_is_taken_next_and_the_first_of_them_is_kept) {
  channel<int> values;
  bool sent = false;
  std::jthread batch([&] { sent = values.send_all({1, 2, 3}, std::stop_source().get_token()); });
  EXPECT_EQ(values.receive(), 1);
  values.send_final(7);
  values.send_final(8);
  EXPECT_EQ(values.receive(), 7);
  EXPECT_EQ(values.receive(), 2);
  EXPECT_EQ(values.receive(), 3);
  batch.join();
  EXPECT_TRUE(sent);

  values.send_final(9);
  EXPECT_EQ(values.receive(), 9) << "a final value told after the last one was taken";
}

TEST(channel, a_final_value_wakes_a_receiver_that_waits) {
  channel<int> values;
  int taken = 0;
  sender receiver([&] { taken = values.receive(); });
  ASSERT_TRUE(receiver.wait_until_blocked()) << "the receive returned with nothing sent";
  values.send_final(5);
  receiver.join();
  EXPECT_EQ(taken, 5);
}

}  // namespace
