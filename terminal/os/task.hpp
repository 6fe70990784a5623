#pragma once
// Starting the layer's threads so that no exception ever leaves one: a thread the system cannot
// give is a failure value, and what a thread's body throws becomes the run's failure. Telling a
// failure never needs memory that may be gone: out of it, the failure is "out of memory".

#include <exception>
#include <initializer_list>
#include <stop_token>
#include <string>
#include <string_view>

#include "os/channel.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>

namespace terminal {

// The failure told when there is no memory left to tell another. Its text is short enough for
// std::string to keep inside itself (up to 15 characters), so making it allocates nothing.
[[nodiscard]] inline error out_of_memory() noexcept {
  return error{"out of memory"};
}

// What the exception being handled says: what() of a standard exception, else "unknown
// exception". Valid while that exception is handled; allocates nothing. Call only from inside a
// catch block.
[[nodiscard]] inline std::string_view current_fault() noexcept {
  try {
    throw;
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The exception being handled as a failure: the words of `what`, ": " and its description; or
// out_of_memory() when there is no memory for that text. Call only from inside a catch block.
[[nodiscard]] inline error current_failure(std::initializer_list<std::string_view> what) noexcept {
  try {
    std::string text;
    for (const std::string_view word : what) text += word;
    text += ": ";
    text += current_fault();
    return error{std::move(text)};
  } catch (...) {
    return out_of_memory();
  }
}

// Runs `start`, which starts a thread. Fails with "start <name> thread: <reason>" when the
// system cannot give one (threads or memory exhausted), instead of throwing.
template <class Start>
[[nodiscard]] result<void> start_thread(std::string_view name, Start start) noexcept {
  try {
    start();
    return {};
  } catch (...) {
    return current_failure({"start ", name, " thread"});
  }
}

// Runs the body of a thread so that nothing it throws escapes: it ends the run as the failure
// "<name>: <description>", handed to the loop as the channel's final value, which needs neither
// memory nor the loop's attention to be told.
template <class Body>
void guarded(std::string_view name, channel<event>& events, Body body) noexcept {
  try {
    body();
  } catch (...) {
    events.send_final(current_failure({name}));
  }
}

}  // namespace terminal
