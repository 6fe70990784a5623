// A counter on the terminal: "+" counts up, "q" quits, and the count reached is printed once the
// terminal is given back. The smallest program a user of the layer writes: a model of its own,
// with its Init, Update and View, run by terminal::program.

#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include <mvuterm/core/key.hpp>
#include <mvuterm/core/message.hpp>
#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/program.hpp>

namespace {

struct counter {
  int count = 0;

  [[nodiscard]] terminal::command Init() const { return {}; }

  [[nodiscard]] std::pair<counter, terminal::command> Update(const terminal::msg& message) const {
    const auto* key = std::get_if<terminal::key_msg>(&message);
    const std::string text = key != nullptr ? terminal::key_text(*key) : "";
    if (text == "q") return {*this, terminal::quit()};
    if (text == "+") return {counter{count + 1}, {}};
    return {*this, {}};
  }

  [[nodiscard]] std::string View() const { return "count: " + std::to_string(count) + "\n"; }
};

}  // namespace

int main() {
  terminal::program<counter> program(counter{});
  auto ended = program.run();
  if (!ended) {
    terminal::write_error_line(ended.error());
    return 1;
  }
  std::printf("counted %d\n", ended->count);
  return 0;
}
