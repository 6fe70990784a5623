#include <unistd.h>

#include "os/output.hpp"
#include <mvuterm/os/error_line.hpp>

namespace terminal {

// Within the bound of every way out: an output that takes nothing more does not hold the
// program at its very end. Written in parts rather than joined, since joining them could need
// memory that the run has run out of.
void write_error_line(const error& failure, int fd, std::string_view after) {
  output out = output::open(fd);
  const auto deadline = output::clock::now() + ending_bound;
  for (const std::string_view part :
       {std::string_view("Alas, there's been an error: "), std::string_view(failure.text), after}) {
    if (!out.write(part, deadline)) return;
  }
}

}  // namespace terminal
