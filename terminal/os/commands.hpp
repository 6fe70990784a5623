#pragma once
// Running the model's commands: each on a short task of its own, which queues the message the
// command yields for the loop.

#include <memory>
#include <stop_token>

#include "os/channel.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>

namespace terminal {

class command_runner {
 public:
  // Queues what the commands yield on `events`, which the tasks share with the loop, until
  // `stop` is requested.
  command_runner(std::shared_ptr<channel<event>> events, std::stop_token stop);

  // Starts `next` on a task of its own, straight from the caller: no second hand-off. A task
  // still running at shutdown is not stopped; only its queuing gives way. Fails with
  // "start command thread: <reason>" when no thread can be started. Loop thread.
  [[nodiscard]] result<void> run(command next);

 private:
  std::shared_ptr<channel<event>> events_;
  std::stop_token stop_;
};

}  // namespace terminal
