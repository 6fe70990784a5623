// countdown: counts down in the terminal, redrawing the number each second, and ends by itself
// at zero.
//
//   $ countdown 10 && echo "time is up"
//
// The first argument is where it starts (3 when there is none); a second, the length of a tick
// in milliseconds (1000 when there is none). q or ctrl+c stop it early, with exit status 130,
// as a shell shows an interrupt. The model is in countdown.hpp; this file runs it.

#include "countdown.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/program.hpp>

namespace {

// The argument at `index` as a count of zero or more, `fallback` when there is none; nothing
// when it is not one.
std::optional<int> count_argument(int argc, char** argv, int index, int fallback) {
  if (index >= argc) return fallback;
  const std::string_view text = argv[index];
  int value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

// main in a try block, as in menu.cpp: memory that runs out outside the run is a failure too.
int main(int argc, char** argv) try {
  const auto from = count_argument(argc, argv, 1, 3);
  const auto milliseconds = count_argument(argc, argv, 2, 1000);
  if (argc > 3 || !from || !milliseconds) {
    std::fputs("usage: countdown [from] [milliseconds per tick]\n", stderr);
    return 2;
  }

  terminal::program<countdown> program(
      countdown{.left = *from, .delay = std::chrono::milliseconds(*milliseconds)});
  auto ended = program.run();
  if (!ended) {
    terminal::write_error_line(ended.error(), STDERR_FILENO, "\n");
    return 1;
  }
  return ended->left == 0 ? 0 : 130;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "countdown: %s\n", failure.what());
  return 1;
}
