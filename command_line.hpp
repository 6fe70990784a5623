#pragma once
// The command line, read into a description of the run: the market list when there is no
// argument; otherwise a list of the user's own, the usage or the version, or a usage error.
// No system call.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "items.hpp"
#include "ticks.hpp"

// No argument: the market list, as it has always been.
struct market_run {};

// A list of the user's own.
struct own_list_run {
  std::vector<std::string> items{};  // from the arguments; none when they come from stdin
  bool items_from_stdin = false;
  char separator = '\n';   // between items read from standard input, and after each pick printed
  std::string question{};  // "" for none
  std::vector<std::string> checked{};  // items to start ticked, every item equal to one of them
  std::size_t min_ticked = 0;
  std::size_t max_ticked = std::numeric_limits<std::size_t>::max();
};

struct show_usage {};
struct show_version {};

// The one line that says what is wrong with the command line, ending in a line break.
struct usage_error {
  std::string line;
};

using run_description =
    std::variant<market_run, own_list_run, show_usage, show_version, usage_error>;

// Reads `arguments` (without the program's name). Options may come before, between and after
// the items, until "--"; a long option takes its value after "=" or as the next argument, a
// short one attached or as the next argument, and short options may be grouped ("-0c item").
[[nodiscard]] run_description read_command_line(std::span<const std::string_view> arguments);

// The indices to tick at start, checked against the items the list has: every item equal to
// one that `run` names checked, within its limits. Fails with a usage error when a checked item
// is not in the list, when there are no items, or when no choice could meet the limits.
[[nodiscard]] std::variant<tick_set, usage_error> ticks_at_start(const own_list_run& run,
                                                                 const item_list& items);

// What --help prints: how to run the program, its options and keys, and its exit statuses.
[[nodiscard]] std::string_view usage_text();
