// A model whose Update or View throws, or whose code crashes, driven by the terminal layer like
// the checklist, to show that a fault in a model's code still gives the terminal back: a thrown
// fault ends the run as a failure, a crash takes its default effect once the terminal is back.
// "u" throws from Update; "v" makes the next View throw; "s" stores to an address that is not
// mapped; "t" calls std::terminate; "q" quits.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <mvuterm/core/key.hpp>
#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/program.hpp>

namespace {

struct throwing_model {
  bool view_throws = false;

  [[nodiscard]] terminal::command Init() const { return {}; }

  [[nodiscard]] std::pair<throwing_model, terminal::command> Update(
      const terminal::msg& message) const {
    const auto* key = std::get_if<terminal::key_msg>(&message);
    const std::string text = key != nullptr ? terminal::key_text(*key) : "";
    if (text == "u") throw std::runtime_error("update broke");
    if (text == "s") {
      // A crash on purpose, through an address that nothing maps.
      const volatile std::uintptr_t unmapped = 16;
      *reinterpret_cast<volatile int*>(unmapped) = 0;  // NOLINT(performance-no-int-to-ptr)
    }
    if (text == "t") std::terminate();
    if (text == "q") return {*this, terminal::quit()};
    return {throwing_model{text == "v"}, {}};
  }

  [[nodiscard]] std::string View() const {
    if (view_throws) throw std::runtime_error("view broke");
    return "a model that throws\n";
  }
};

}  // namespace

int main() {
  terminal::program<throwing_model> program(throwing_model{});
  if (auto ended = program.run(); !ended) {
    terminal::write_error_line(ended.error());
    return 1;
  }
  return 0;
}
