// checklist: a shopping list to tick off, drawn inline in the terminal.

#include "model.hpp"
#include "os/error_line.hpp"
#include "os/program.hpp"

int main() {
  terminal::program<model> program(starting_model());
  if (auto ended = program.run(); !ended) {
    terminal::write_error_line(ended.error());
    return 1;
  }
  return 0;
}
