#include "os/commands.hpp"

#include <utility>

#include "os/task.hpp"

namespace terminal {
namespace {

// The body of a command's task. It holds its own share of the channel and of the stop state, so
// that it may outlive the runner and the run.
auto task_of(loop_command next, std::shared_ptr<channel<event>> events, std::stop_token stop) {
  return [next = std::move(next), events = std::move(events), stop = std::move(stop)] {
    guarded("command", *events, [&] { events->send(next(), stop); });
  };
}

}  // namespace

command_runner::command_runner(std::shared_ptr<channel<event>> events, std::stop_token stop)
    : events_(std::move(events)), stop_(std::move(stop)) {}

command_runner::~command_runner() {
  if (first_.joinable()) first_.join();
}

result<void> command_runner::start(loop_command first) {
  return start_thread("command",
                      [&] { first_ = std::thread(task_of(std::move(first), events_, stop_)); });
}

result<void> command_runner::run(loop_command next) {
  return start_thread("command",
                      [&] { std::thread(task_of(std::move(next), events_, stop_)).detach(); });
}

}  // namespace terminal
