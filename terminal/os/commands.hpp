#pragma once
// Running the model's commands: each on a short task of its own, which queues the message the
// command yields for the loop. The start command's task is waited for when the runner ends; any
// other is left running.

#include <memory>
#include <stop_token>
#include <thread>

#include "os/channel.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>
#include <mvuterm/core/step.hpp>

namespace terminal {

class command_runner {
 public:
  // Queues what the commands yield on `events`, which the tasks share with the loop, until
  // `stop` is requested.
  command_runner(std::shared_ptr<channel<event>> events, std::stop_token stop);
  command_runner(const command_runner&) = delete;
  command_runner& operator=(const command_runner&) = delete;

  // Waits for the start command's task to end: once `stop` is requested its queuing gives way,
  // but the command itself runs to its end.
  ~command_runner();

  // Starts `first`, the model's start command, on a task that the runner's end waits for. Fails
  // with "start command thread: <reason>" when no thread can be started. Loop thread, once.
  [[nodiscard]] result<void> start(loop_command first);

  // Starts `next` on a task of its own, straight from the caller: no second hand-off. The task
  // is left running at shutdown, neither stopped nor waited for: only its queuing gives way, and
  // what it yields then is dropped. It shares the channel and the stop state, so that it may
  // outlive the runner and the run. Fails with "start command thread: <reason>" when no thread
  // can be started. Loop thread.
  [[nodiscard]] result<void> run(loop_command next);

 private:
  std::shared_ptr<channel<event>> events_;
  std::stop_token stop_;
  std::thread first_;
};

}  // namespace terminal
