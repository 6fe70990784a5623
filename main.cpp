// checklist: a shopping list to tick off, drawn inline in the terminal.

#include <cstdio>
#include <memory>
#include <set>

#include "model.hpp"
#include "terminal/program.hpp"

int main() {
  const model start{
      .cursor = 0,
      .choices = {"Buy carrots", "Buy celery", "Buy kohlrabi"},
      .selected = std::make_shared<std::set<std::int64_t>>(),
  };
  terminal::program<model> program(start);
  if (auto ended = program.run(); !ended) {
    // No line break: the shell's prompt follows on the same line.
    std::printf("Alas, there's been an error: %s", ended.error().text.c_str());
    return 1;
  }
  return 0;
}
