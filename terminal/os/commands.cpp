#include "os/commands.hpp"

#include <thread>
#include <utility>

#include "os/task.hpp"

namespace terminal {

command_runner::command_runner(std::shared_ptr<channel<event>> events, std::stop_token stop)
    : events_(std::move(events)), stop_(std::move(stop)) {}

result<void> command_runner::run(command next) {
  return start_thread("command", [&] {
    // The task holds its own share of the channel and of the stop state, so that it may outlive
    // the runner and the run.
    std::thread([next = std::move(next), events = events_, stop = stop_] {
      guarded("command", *events, [&] { events->send(next(), stop); });
    }).detach();
  });
}

}  // namespace terminal
