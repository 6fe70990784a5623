// The rendezvous queue between the tasks and the event loop.

#include "os/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

using terminal::channel;

// Time for a thread to reach its wait. Only ever a chance given: every assertion holds whether
// or not the thread has got there.
void let_it_block() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(channel, a_send_returns_true_only_once_its_value_is_taken) {
  channel<int> values;
  std::atomic<bool> returned = false;
  bool sent = false;
  std::jthread sender([&] {
    sent = values.send(42, std::stop_source().get_token());
    returned = true;
  });
  let_it_block();
  EXPECT_FALSE(returned) << "the send returned before anything took its value";
  EXPECT_EQ(values.receive(), 42);
  sender.join();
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
  std::jthread sender([&] { sent = values.send(1, shutdown.get_token()); });
  let_it_block();
  shutdown.request_stop();
  sender.join();
  EXPECT_FALSE(sent);

  // Nothing of the withdrawn send is left: the next value is the next one taken.
  std::jthread next([&](std::stop_token stop) { EXPECT_TRUE(values.send(2, stop)); });
  EXPECT_EQ(values.receive(), 2);
}

TEST(channel, a_stop_releases_senders_waiting_for_the_slot_too) {
  channel<int> values;
  std::stop_source shutdown;
  std::vector<std::jthread> senders;
  std::atomic<int> refused = 0;
  for (int value = 1; value <= 3; ++value) {
    senders.emplace_back([&, value] {
      if (!values.send(value, shutdown.get_token())) ++refused;
    });
  }
  let_it_block();
  shutdown.request_stop();
  for (std::jthread& sender : senders) sender.join();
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
  std::jthread first([&] { first_sent = values.send(1, first_stop.get_token()); });
  let_it_block();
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

}  // namespace
