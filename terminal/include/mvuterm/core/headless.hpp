#pragma once
// The test kit: a program's model run through the real loop with no terminal, keys and sizes fed
// in, and the screen a person would see read back. Pure: no system call, no thread.

namespace terminal {

// A place on the screen, 0-based from the top-left.
struct screen_position {
  int row = 0;
  int column = 0;

  friend bool operator==(const screen_position&, const screen_position&) = default;
};

}  // namespace terminal
