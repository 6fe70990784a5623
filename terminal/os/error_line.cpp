#include "os/error_line.hpp"

#include <unistd.h>

#include "os/output.hpp"

namespace terminal {

// Within the bound of every way out: an output that takes nothing more does not hold the
// program at its very end.
void write_error_line(const error& failure, int fd, std::string_view after) {
  output::open(fd).write("Alas, there's been an error: " + failure.text + std::string(after),
                         output::clock::now() + ending_bound);
}

}  // namespace terminal
