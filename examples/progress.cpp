// progress: a bar that fills as a worker thread does its work, step by step.
//
//   $ progress && echo "all done"
//
// The worker tells the loop how far it has come through the program's poster, a handle any
// thread may use. The run ends when the work is done (exit 0) or when q or ctrl+c cancel it
// (exit 130, as a shell shows an interrupt); the worker stops then too. The model is in
// progress.hpp; this file does the work and runs the model.

#include "progress.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/program.hpp>

namespace {

constexpr int steps = 25;
constexpr std::chrono::milliseconds step_time{80};

}  // namespace

// main in a try block, as in menu.cpp: memory that runs out outside the run is a failure too.
int main() try {
  terminal::program<bar> program(bar{});

  // The worker. post() hands a message to the loop and waits until the loop takes it; once the
  // run is ending (the work is done, or the user cancelled) it returns false at once, which is
  // the worker's sign to stop.
  std::thread worker([poster = program.poster()] {
    for (int step = 1; step <= steps; ++step) {
      std::this_thread::sleep_for(step_time);  // one step of the work
      if (!poster.post(progress{step * 100 / steps})) return;
    }
  });

  auto ended = program.run();
  // The worker's next post, if it makes one, returns false: it is done, or soon will be.
  worker.join();
  if (!ended) {
    terminal::write_error_line(ended.error(), STDERR_FILENO, "\n");
    return 1;
  }
  return ended->percent >= 100 ? 0 : 130;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "progress: %s\n", failure.what());
  return 1;
}
