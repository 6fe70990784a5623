#include "os/error_line.hpp"

#include <unistd.h>

#include "os/fd.hpp"

namespace terminal {

void write_error_line(const error& failure) {
  write_all(STDOUT_FILENO, "Alas, there's been an error: " + failure.text);
}

}  // namespace terminal
