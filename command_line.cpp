/*
 * Turns the command line into the run it asks for, then works out which items start ticked. The
 * outcome of the reading is one value: the market list, a list of one's own, a request for the
 * usage or version, or a usage error. An empty optional passed up from the option methods means
 * "keep reading", and a filled one ends the reading there. Limits are checked in two stages:
 * against each other once the arguments are read, and against the items in `ticks_at_start`, which
 * needs the complete list.
 */
#include "command_line.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

#include <mvuterm/core/visible.hpp>

namespace {

// An argument echoed in an error: it may hold anything, and the error goes to a terminal.
std::string quoted(std::string_view argument) {
  std::string shown = "'";
  shown += terminal::visible_text(argument, std::numeric_limits<terminal::cells>::max(), {});
  shown += "'";
  return shown;
}

// The text goes out as given, so a caller that puts an argument into `what` passes it through
// `quoted` first.
usage_error usage(const std::string& what) {
  return {"checklist: " + what + " (see checklist --help)\n"};
}

enum class option { prompt, checked, min, max, from_stdin, null, help, version };

struct option_name {
  std::string_view long_name;
  char short_name;  // '\0' for none
  option meaning;
  bool takes_value;
};

constexpr option_name options[] = {
    {"prompt", 'p', option::prompt, true},      {"checked", 'c', option::checked, true},
    {"min", '\0', option::min, true},           {"max", '\0', option::max, true},
    {"stdin", '\0', option::from_stdin, false}, {"null", '0', option::null, false},
    {"help", 'h', option::help, false},         {"version", 'V', option::version, false},
};

// Names match in full, with no abbreviations. The pointer leads into the constant table, so it
// stays valid.
const option_name* find_long(std::string_view name) {
  const auto* found = std::ranges::find(options, name, &option_name::long_name);
  return found == std::end(options) ? nullptr : found;
}
// Options without a short name hold '\0' there, so a search for '\0' would find `min`; the extra
// test refuses it.
const option_name* find_short(char name) {
  const auto* found = std::ranges::find(options, name, &option_name::short_name);
  return found == std::end(options) || name == '\0' ? nullptr : found;
}

// Takes digits only, to the last character: "12" gives 12, while "12x", "-1", "+1", " 1", an empty
// text and a number too large for size_t give nothing.
std::optional<std::size_t> whole_number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// Reads the arguments one at a time into `run`, stopping at the first that ends the reading.
class reader {
 public:
  explicit reader(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  // `next_` moves on before the argument is looked at, so `take_value` finds the option's value
  // there. A lone "-" and an empty argument count as items, and options may still follow items
  // until "--" is met.
  run_description read() {
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      std::optional<run_description> ended;
      if (only_items_ || argument == "-" || !argument.starts_with('-')) {
        run_.items.emplace_back(argument);
      } else if (argument == "--") {
        only_items_ = true;
      } else if (argument.starts_with("--")) {
        ended = read_long(argument.substr(2));
      } else {
        ended = read_short(argument.substr(1));
      }
      if (ended) return *std::move(ended);
    }
    return finish();
  }

 private:
  // Splits at the first '=' only: "checked=a=b" gives the value "a=b", and "prompt=" an empty one.
  // Without '=' the search gives npos, and substr then keeps the whole argument as the name.
  std::optional<run_description> read_long(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const option_name* name = find_long(argument.substr(0, equals));
    if (name == nullptr) return usage("unknown option " + quoted("--" + std::string(argument)));
    const std::string shown = "--" + std::string(name->long_name);
    if (equals != std::string_view::npos) {
      if (!name->takes_value) return usage("option " + shown + " takes no value");
      return apply(*name, shown, argument.substr(equals + 1));
    }
    return take_value(*name, shown);
  }

  // Walks a group of letters. The first that takes a value claims the rest of the group, so
  // "-0pWhich" sets the separator and then the question "Which"; in "-0p" the value is the next
  // argument.
  std::optional<run_description> read_short(std::string_view group) {
    for (std::size_t at = 0; at < group.size(); ++at) {
      const std::string shown{'-', group[at]};
      const option_name* name = find_short(group[at]);
      if (name == nullptr) return usage("unknown option " + quoted(shown));
      if (name->takes_value && at + 1 < group.size()) {
        return apply(*name, shown, group.substr(at + 1));
      }
      if (auto ended = take_value(*name, shown)) return ended;
    }
    return {};
  }

  // Applies an option whose value, if it takes one, is the next argument.
  std::optional<run_description> take_value(const option_name& name, const std::string& shown) {
    // The next argument is taken whatever it looks like: "--prompt --help" asks the question
    // "--help".
    if (!name.takes_value) return apply(name, shown, {});
    if (next_ == arguments_.size()) return usage("option " + shown + " needs a value");
    return apply(name, shown, arguments_[next_++]);
  }

  // A repeated prompt, min or max replaces the one before, while each checked item is added. Help
  // and version end the reading at once, so a mistake after them is not reported, but one before
  // them is.
  std::optional<run_description> apply(const option_name& name, const std::string& shown,
                                       std::string_view value) {
    switch (name.meaning) {
      case option::prompt:
        run_.question = value;
        return {};
      case option::checked:
        run_.checked.emplace_back(value);
        return {};
      case option::min:
      case option::max: {
        const auto number = whole_number(value);
        if (!number)
          return usage("option " + shown + " needs a whole number, not " + quoted(value));
        (name.meaning == option::min ? run_.min_ticked : run_.max_ticked) = *number;
        return {};
      }
      case option::from_stdin:
        run_.items_from_stdin = true;
        return {};
      case option::null:
        run_.separator = '\0';
        return {};
      case option::help:
        return show_usage{};
      case option::version:
        return show_version{};
    }
    return {};
  }

  // These checks wait for the last argument because options come in any order: --min 3 may precede
  // the --max 5 that allows it. The description is moved out, so a reader serves for one `read`.
  run_description finish() {
    if (run_.items_from_stdin && !run_.items.empty()) {
      return usage("items given both as arguments and with --stdin");
    }
    if (!run_.items_from_stdin && run_.items.empty()) return usage("no items to choose from");
    if (run_.min_ticked > run_.max_ticked) {
      return usage("--min " + std::to_string(run_.min_ticked) + " is more than --max " +
                   std::to_string(run_.max_ticked));
    }
    return std::move(run_);
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  bool only_items_ = false;
  own_list_run run_;
};

}  // namespace

run_description read_command_line(std::span<const std::string_view> arguments) {
  // Only a wholly empty command line means the market list; options without items or --stdin end
  // in a usage error.
  if (arguments.empty()) return market_run{};
  return reader(arguments).read();
}

std::variant<tick_set, usage_error> ticks_at_start(const own_list_run& run,
                                                   const item_list& items) {
  // Needed here too: with --stdin, `finish` lets the run through before the items are known.
  if (items.empty()) return usage("no items to choose from");
  if (run.min_ticked > items.size()) {
    return usage("--min " + std::to_string(run.min_ticked) + " is more than the " +
                 std::to_string(items.size()) + " items");
  }
  // A list of a million lines cannot wait for each to be looked up when none is to be ticked.
  if (run.checked.empty()) return tick_set{};
  // Both sets hold views into `run` and `items`, which outlive them, so no text is copied.
  const std::unordered_set<std::string_view> checked(run.checked.begin(), run.checked.end());
  std::unordered_set<std::string_view> found;
  tick_set ticks;
  std::int64_t index = 0;
  for (const std::string_view item : items) {
    // Equal items are all ticked, by index: for a, b, a with --checked a, the ticks are 0 and 2,
    // which --max 1 then refuses.
    if (checked.contains(item)) {
      ticks.insert(index);
      found.insert(item);
    }
    ++index;
  }
  // Goes through the list rather than the set, so the error names the first missing item in
  // command-line order.
  for (const std::string& wanted : run.checked) {
    if (!found.contains(wanted)) return usage("--checked " + quoted(wanted) + " is not an item");
  }
  if (ticks.size() > run.max_ticked) {
    return usage("--checked ticks " + std::to_string(ticks.size()) + " items, more than --max " +
                 std::to_string(run.max_ticked));
  }
  return ticks;
}

// Written by hand apart from the `options` table, so a change to an option there needs one here as
// well.
std::string_view usage_text() {
  return R"(Usage: checklist                         the market list
       checklist [OPTION]... ITEM...        tick items of your own
       checklist [OPTION]... --stdin        tick items read from standard input

The list is drawn on the terminal; the ticked items are printed on standard output, one a line,
in list order, once the list is accepted.

Options:
  -p, --prompt TEXT    show TEXT as the question above the list
  -c, --checked ITEM   start with every item equal to ITEM ticked (repeatable)
      --min N          accept only with at least N items ticked
      --max N          let at most N items be ticked
      --stdin          read the items from standard input, one a line
  -0, --null           items read and picks printed end with NUL instead of a line break
  -h, --help           print this help and exit
  -V, --version        print the version and exit
      --               every argument after it is an item

Keys: up/k, down/j move; PgUp, PgDn move a page; Home/g, End/G go to the ends;
space ticks; a ticks all or none; i inverts; enter accepts; q, Esc or ctrl+c cancels.

Exit status: 0 accepted, 130 cancelled, 2 usage error, 1 any other failure.
)";
}
