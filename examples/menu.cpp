// menu: picks one item from a list in the terminal, and prints it.
//
//   $ fruit=$(menu apple banana cherry) && echo "you picked $fruit"
//
// The items are the arguments (three fruits when there are none). Up and down, or k and j,
// move the cursor; enter prints the item under it on standard output and exits 0; q, esc or
// ctrl+c cancel: nothing is printed and the exit status is 130, as a shell shows an interrupt.
// The model is in menu.hpp; this file runs it.

#include "menu.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/fd.hpp>
#include <mvuterm/os/program.hpp>

// The whole of main in a try block: memory that runs out before the run or after it throws
// std::bad_alloc, which is reported like any other failure. (During the run, the layer reports
// it itself, with the terminal given back.)
int main(int argc, char** argv) try {
  menu start{.choices = {argv + 1, argv + argc}};
  if (start.choices.empty()) start.choices = {"apple", "banana", "cherry"};

  // The menu is drawn on the terminal itself, not on standard output, so that standard output
  // holds the answer alone even when a script captures it.
  const terminal::unique_fd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!tty) {
    terminal::write_error_line(terminal::system_error("open /dev/tty", errno), STDERR_FILENO, "\n");
    return 1;
  }

  // The run takes the terminal (raw mode, the cursor hidden), feeds the model its keys and
  // draws its view, until Update returns terminal::quit(); then it gives the terminal back as
  // it found it and returns the final model.
  terminal::program<menu> program(std::move(start), {.output = tty.get()});
  auto ended = program.run();
  if (!ended) {
    terminal::write_error_line(ended.error(), STDERR_FILENO, "\n");
    return 1;
  }
  if (!ended->chosen) return 130;
  std::puts(ended->choices[ended->cursor].c_str());
  return 0;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "menu: %s\n", failure.what());
  return 1;
}
