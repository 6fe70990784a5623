// checklist: a shopping list to tick off, drawn inline in the terminal.

#include <cstdio>

#include "model.hpp"
#include "os/program.hpp"

int main() {
  terminal::program<model> program(starting_model());
  if (auto ended = program.run(); !ended) {
    // No line break: the shell's prompt follows on the same line.
    std::printf("Alas, there's been an error: %s", ended.error().text.c_str());
    std::fflush(stdout);  // now, while a closed output still cannot end the process
    return 1;
  }
  return 0;
}
