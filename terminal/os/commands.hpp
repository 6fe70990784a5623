#pragma once
// Running the model's commands: each on a short task of its own, which queues the message the
// command yields for the loop.

#include <memory>
#include <stop_token>

#include "core/message.hpp"
#include "os/channel.hpp"

namespace terminal {

class command_runner {
 public:
  // Queues what the commands yield on `events`, which the tasks share with the loop.
  explicit command_runner(std::shared_ptr<channel<event>> events);

  // Starts `next` on a task of its own, straight from the caller: no second hand-off. A task
  // still running at shutdown is not stopped; only its queuing gives way. Loop thread.
  void run(command next);

  // From now on, no task waits any longer to queue its message. Any thread.
  void request_stop() { stop_.request_stop(); }

 private:
  std::shared_ptr<channel<event>> events_;
  std::stop_source stop_;
};

}  // namespace terminal
