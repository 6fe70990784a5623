#include "os/commands.hpp"

#include <thread>
#include <utility>

namespace terminal {

command_runner::command_runner(std::shared_ptr<channel<event>> events)
    : events_(std::move(events)) {}

void command_runner::run(command next) {
  // The task holds its own share of the channel and of the stop state, so that it may outlive
  // the runner and the run.
  std::thread([next = std::move(next), events = events_, stop = stop_.get_token()] {
    events->send(next(), stop);
  }).detach();
}

}  // namespace terminal
