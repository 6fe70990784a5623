// A host with signal handlers of its own, driven by the terminal layer, to show that the layer
// leaves them alone: each handler counts the signals it sees, any key redraws the counts, "q"
// and "ctrl+c" quit, and after the run the host prints the disposition of each of those signals
// and the counts.

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <mvuterm/core/key.hpp>
#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/program.hpp>

namespace {

struct counted {
  int signo;
  const char* name;
};

// The signals the host handles itself: one of each family the layer would otherwise take.
constexpr std::array<counted, 8> host_signals = {{
    {SIGUSR1, "USR1"},
    {SIGTERM, "TERM"},
    {SIGINT, "INT"},
    {SIGWINCH, "WINCH"},
    {SIGTSTP, "TSTP"},
    {SIGCONT, "CONT"},
    {SIGPIPE, "PIPE"},
    {SIGURG, "URG"},
}};

std::array<std::atomic<int>, NSIG> seen{};

void count(int signo) {
  seen[static_cast<std::size_t>(signo)].fetch_add(1);
}

std::string counts() {
  std::string text;
  for (const counted& c : host_signals) {
    text += std::string(c.name) + " " +
            std::to_string(seen[static_cast<std::size_t>(c.signo)].load()) + " ";
  }
  return text;
}

struct host_model {
  [[nodiscard]] terminal::command Init() const { return {}; }

  [[nodiscard]] std::pair<host_model, terminal::command> Update(
      const terminal::msg& message) const {
    const auto* key = std::get_if<terminal::key_msg>(&message);
    const std::string text = key != nullptr ? terminal::key_text(*key) : "";
    if (text == "q" || text == "ctrl+c") return {*this, terminal::quit()};
    return {*this, {}};
  }

  // The counts as the host's handlers saw them when this was drawn.
  [[nodiscard]] static std::string View() { return "seen: " + counts() + "\n"; }
};

// What `signo` is set to now: the host's handler, the default, or something else.
const char* disposition(int signo) {
  struct sigaction now {};
  ::sigaction(signo, nullptr, &now);
  if (now.sa_handler == count) return "host";
  return now.sa_handler == SIG_DFL ? "default" : "other";
}

}  // namespace

// With the argument "default", the host leaves every disposition at its default, so that the
// line after the run shows what the layer put back over those.
int main(int argc, char** argv) {
  const bool handlers = argc < 2 || std::string_view(argv[1]) != "default";
  struct sigaction action {};
  action.sa_handler = count;
  sigemptyset(&action.sa_mask);
  for (const counted& c : host_signals) {
    if (handlers) ::sigaction(c.signo, &action, nullptr);
  }
  {
    // Gone before the line after the run: while a program lives it ignores SIGPIPE.
    terminal::program<host_model> program(host_model{});
    if (auto ended = program.run(); !ended) {
      terminal::write_error_line(ended.error());
      return 1;
    }
  }
  std::string after = "after: ";
  for (const counted& c : host_signals) {
    after += std::string(c.name) + " " + disposition(c.signo) + " ";
  }
  std::printf("%s%s\n", after.c_str(), counts().c_str());
  return 0;
}
