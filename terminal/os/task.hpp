#pragma once
// Starting the layer's threads so that no exception ever leaves one: a thread the system cannot
// give is a failure value, and what a thread's body throws becomes the run's failure.

#include <exception>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

#include "core/message.hpp"
#include "core/result.hpp"
#include "os/channel.hpp"
#include "os/fd.hpp"

namespace terminal {

// The text of a thrown fault: what() of a standard exception, else "unknown exception".
[[nodiscard]] inline std::string describe(std::exception_ptr fault) {
  try {
    std::rethrow_exception(std::move(fault));
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Runs `start`, which starts a thread. Fails with "start <name> thread: <reason>" when the
// system cannot give one (threads or memory exhausted), instead of throwing.
template <class Start>
[[nodiscard]] result<void> start_thread(std::string_view name, Start start) {
  const std::string what = "start " + std::string(name) + " thread";
  try {
    start();
    return {};
  } catch (const std::system_error& failed) {
    return system_error(what, failed.code().value());
  } catch (const std::exception& failed) {
    return error{what + ": " + failed.what()};
  }
}

// Runs the body of a thread so that nothing it throws escapes: it is queued on `events` as the
// run's failure, "<name>: <description>".
template <class Body>
void guarded(std::string_view name, channel<event>& events, std::stop_token stop, Body body) {
  try {
    try {
      body();
    } catch (...) {
      events.send(error{std::string(name) + ": " + describe(std::current_exception())}, stop);
    }
  } catch (...) {
    // Not even the failure could be told (no memory left): the run ends by another way out.
  }
}

}  // namespace terminal
