// The command line: what each good one describes, and the one line each bad one gets.

#include "command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

// Gives the tables one way to call the parser, and its vector parameter lets a test write
// `read({})` for a run without arguments. The arguments leave out the program's name: in the rows
// below the first element is already an item or an option.
run_description read(const std::vector<std::string_view>& arguments) {
  return read_command_line(arguments);
}

// Each row holds the whole result, not just the part its name is about. A field that a row does
// not name keeps the default of own_list_run and is compared too, so `--prompt=` must leave the
// question just as it is when no prompt is given.
TEST(command_line, what_a_good_one_describes) {
  struct row {
    const char* name;
    std::vector<std::string_view> arguments;
    own_list_run described;
  };
  // Designated initialisers must follow the order in which own_list_run declares its fields, so a
  // new row has to keep that order. In a group, an option that takes a value ends it: in `-0ca`
  // the `0` picks the NUL separator and `c` takes the rest, "a", while in `-0c` nothing is left
  // and `c` takes the next argument. Both rows therefore end with one item and one checked text.
  const row rows[] = {
      {"items", {"a", "b", "c"}, {.items = {"a", "b", "c"}}},
      {"an empty item", {""}, {.items = {""}}},
      {"items may repeat", {"a", "a"}, {.items = {"a", "a"}}},
      {"a dash alone is an item", {"-"}, {.items = {"-"}}},
      {"the prompt, short", {"-p", "Which?", "a"}, {.items = {"a"}, .question = "Which?"}},
      {"the prompt, long", {"--prompt", "Which?", "a"}, {.items = {"a"}, .question = "Which?"}},
      {"the prompt, long with =", {"--prompt=Which?", "a"}, {.items = {"a"}, .question = "Which?"}},
      {"the prompt, attached", {"-pWhich?", "a"}, {.items = {"a"}, .question = "Which?"}},
      {"a value may begin with a dash", {"-p", "-x", "a"}, {.items = {"a"}, .question = "-x"}},
      {"an empty value after =", {"--prompt=", "a"}, {.items = {"a"}}},
      {"options after the items", {"a", "-p", "Q", "b"}, {.items = {"a", "b"}, .question = "Q"}},
      {"checked, repeated",
       {"-c", "a", "--checked", "b", "--checked=c", "a", "b", "c"},
       {.items = {"a", "b", "c"}, .checked = {"a", "b", "c"}}},
      {"limits",
       {"--min", "1", "--max=2", "a"},
       {.items = {"a"}, .min_ticked = 1, .max_ticked = 2}},
      {"min equal to max",
       {"--min=2", "--max", "2", "a"},
       {.items = {"a"}, .min_ticked = 2, .max_ticked = 2}},
      {"a max of 0", {"--max", "0", "a"}, {.items = {"a"}, .max_ticked = 0}},
      {"from standard input", {"--stdin"}, {.items_from_stdin = true}},
      {"NUL-separated, short", {"--stdin", "-0"}, {.items_from_stdin = true, .separator = '\0'}},
      {"NUL-separated, long", {"--null", "a"}, {.items = {"a"}, .separator = '\0'}},
      {"short options grouped",
       {"-0c", "a", "a"},
       {.items = {"a"}, .separator = '\0', .checked = {"a"}}},
      {"a grouped option's value attached",
       {"-0ca", "a"},
       {.items = {"a"}, .separator = '\0', .checked = {"a"}}},
      {"-- ends the options", {"--", "-p", "--help", "--"}, {.items = {"-p", "--help", "--"}}},
      {"options before --", {"-p", "Q", "--", "-c"}, {.items = {"-c"}, .question = "Q"}},
  };
  for (const row& r : rows) {
    // All rows share the same checks, so a failure would not tell which row it came from without
    // this name.
    SCOPED_TRACE(r.name);
    const run_description got = read(r.arguments);
    // The pointer leads into `got`, which is why the result is kept in a variable of its own for
    // the whole iteration.
    const auto* run = std::get_if<own_list_run>(&got);
    // A failed ASSERT leaves the test function, so later rows do not run. It has to be fatal
    // because the checks below read through the pointer.
    ASSERT_NE(run, nullptr);
    // The fields are compared one by one, and a failed EXPECT lets the others still be reported. A
    // field added to own_list_run is not covered until it gets a line here.
    EXPECT_EQ(run->items, r.described.items);
    EXPECT_EQ(run->items_from_stdin, r.described.items_from_stdin);
    EXPECT_EQ(run->separator, r.described.separator);
    EXPECT_EQ(run->question, r.described.question);
    EXPECT_EQ(run->checked, r.described.checked);
    EXPECT_EQ(run->min_ticked, r.described.min_ticked);
    EXPECT_EQ(run->max_ticked, r.described.max_ticked);
  }
}

// Help and version are answered even where the rest could not run: `--help --bogus` gives no usage
// error, and `-0V` needs no items although `0` is an ordinary option.
TEST(command_line, no_argument_is_the_market_list_and_help_or_version_wins) {
  EXPECT_TRUE(std::holds_alternative<market_run>(read({})));
  struct row {
    const char* name;
    std::vector<std::string_view> arguments;
    // True when the row expects show_usage, false when it expects show_version.
    bool usage;
  };
  const row rows[] = {
      {"-h", {"-h"}, true},
      {"--help", {"--help"}, true},
      {"help among items", {"a", "--help", "b"}, true},
      {"help before a bad option", {"--help", "--bogus"}, true},
      {"-V", {"-V"}, false},
      {"--version", {"--version"}, false},
      {"version grouped", {"-0V"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_description got = read(r.arguments);
    // Both alternatives are checked for each row, so a third result, such as a usage error, fails
    // whichever of the two is expected.
    EXPECT_EQ(std::holds_alternative<show_usage>(got), r.usage);
    EXPECT_EQ(std::holds_alternative<show_version>(got), !r.usage);
  }
}

// The text is compared whole, with the program's prefix, the hint at the end and the line feed, so
// a change of wording in the parser must be made here as well.
TEST(command_line, each_usage_error_and_its_line) {
  struct row {
    const char* name;
    std::vector<std::string_view> arguments;
    std::string line;
  };
  // An unknown long option is quoted with its value, as in '--bogus=1', but from a group only the
  // letter at fault is named: `-0x` reports '-x'. Control bytes come out in caret form, so an
  // argument cannot send the terminal an escape sequence through the error line: 0x1b becomes ^[
  // and 0x07 becomes ^G.
  const row rows[] = {
      {"no item", {"-p", "Q"}, "checklist: no items to choose from (see checklist --help)\n"},
      {"only --", {"--"}, "checklist: no items to choose from (see checklist --help)\n"},
      {"an unknown long option",
       {"--bogus", "a"},
       "checklist: unknown option '--bogus' (see checklist --help)\n"},
      {"an unknown long option with a value",
       {"--bogus=1", "a"},
       "checklist: unknown option '--bogus=1' (see checklist --help)\n"},
      {"an unknown short option",
       {"-x", "a"},
       "checklist: unknown option '-x' (see checklist --help)\n"},
      {"an unknown option in a group",
       {"-0x", "a"},
       "checklist: unknown option '-x' (see checklist --help)\n"},
      {"a prefix is not an option",
       {"--pro", "Q", "a"},
       "checklist: unknown option '--pro' (see checklist --help)\n"},
      {"a value missing, short",
       {"a", "-p"},
       "checklist: option -p needs a value (see checklist --help)\n"},
      {"a value missing, long",
       {"a", "--checked"},
       "checklist: option --checked needs a value (see checklist --help)\n"},
      {"a value given to a flag",
       {"--stdin=yes"},
       "checklist: option --stdin takes no value (see checklist --help)\n"},
      {"a limit that is not a number",
       {"--min", "two", "a"},
       "checklist: option --min needs a whole number, not 'two' (see checklist --help)\n"},
      {"a negative limit",
       {"--max=-1", "a"},
       "checklist: option --max needs a whole number, not '-1' (see checklist --help)\n"},
      {"a limit with trailing text",
       {"--max", "2x", "a"},
       "checklist: option --max needs a whole number, not '2x' (see checklist --help)\n"},
      {"an empty limit",
       {"--max=", "a"},
       "checklist: option --max needs a whole number, not '' (see checklist --help)\n"},
      {"a limit too large",
       {"--max", "99999999999999999999999", "a"},
       "checklist: option --max needs a whole number, not '99999999999999999999999' (see "
       "checklist --help)\n"},
      {"min above max",
       {"--min", "3", "--max", "2", "a", "b", "c"},
       "checklist: --min 3 is more than --max 2 (see checklist --help)\n"},
      {"items and --stdin",
       {"--stdin", "a"},
       "checklist: items given both as arguments and with --stdin (see checklist --help)\n"},
      {"an option echoed as text",
       {"--\x1b]52;c;aGk=\x07", "a"},
       "checklist: unknown option '--^[]52;c;aGk=^G' (see checklist --help)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_description got = read(r.arguments);
    const auto* misuse = std::get_if<usage_error>(&got);
    ASSERT_NE(misuse, nullptr);
    EXPECT_EQ(misuse->line, r.line);
  }
}

// The items are handed over apart from the run, as they may come from standard input, so the rows
// leave `run.items` empty. Ticks are positions counted from 0, and one checked text ticks each
// item equal to it: "a" against a, b, a gives 0 and 2.
TEST(command_line, ticks_at_start_against_the_items) {
  struct row {
    const char* name;
    own_list_run run;
    std::vector<std::string> items;
    tick_set ticks;
    std::string line;  // the usage error, or "" for none
  };
  // The limit is held against the ticks, not against the number of `--checked` options: one "a"
  // ticks both items of a, a, and 2 is more than the max of 1. Repeating an option adds nothing,
  // so "b" twice still gives only position 1.
  const row rows[] = {
      {"nothing checked", {}, {"a", "b"}, {}, ""},
      {"every equal item", {.checked = {"a"}}, {"a", "b", "a"}, {0, 2}, ""},
      {"checked twice", {.checked = {"b", "b"}}, {"a", "b"}, {1}, ""},
      {"an empty item", {.checked = {""}}, {"a", ""}, {1}, ""},
      {"whole items only",
       {.checked = {"a"}},
       {"ab", "a b"},
       {},
       "checklist: --checked 'a' is not an item (see checklist --help)\n"},
      {"no items", {}, {}, {}, "checklist: no items to choose from (see checklist --help)\n"},
      {"min above the items",
       {.min_ticked = 3},
       {"a", "b"},
       {},
       "checklist: --min 3 is more than the 2 items (see checklist --help)\n"},
      {"min of all the items", {.min_ticked = 2}, {"a", "b"}, {}, ""},
      {"checked above max",
       {.checked = {"a"}, .max_ticked = 1},
       {"a", "a"},
       {},
       "checklist: --checked ticks 2 items, more than --max 1 (see checklist --help)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = ticks_at_start(r.run, item_list(r.items));
    // An empty line marks a row that must succeed. In the other rows `ticks` is left empty and is
    // not looked at.
    if (r.line.empty()) {
      ASSERT_TRUE(std::holds_alternative<tick_set>(got));
      // Reads the first alternative by its index, so the order of alternatives in the return type
      // of ticks_at_start matters here.
      EXPECT_EQ(std::get<0>(got), r.ticks);
    } else {
      ASSERT_TRUE(std::holds_alternative<usage_error>(got));
      EXPECT_EQ(std::get<usage_error>(got).line, r.line);
    }
  }
}

// A separator ends an item rather than standing between two. That is why "a\n" is one item,
// "a\n\n" is "a" and an empty one, and a text without any bytes has none.
TEST(item_list, split_into_items) {
  struct row {
    const char* name;
    std::string text;
    char separator;
    std::vector<std::string> items;
  };
  // The texts with a NUL inside are built with their length, 6 and 3 bytes, because a string made
  // from the bare literal would stop at the first NUL and lose the rest.
  const row rows[] = {
      {"nothing", "", '\n', {}},
      {"one line", "a\n", '\n', {"a"}},
      {"a last line without its break", "a\nb", '\n', {"a", "b"}},
      {"an empty line alone", "\n", '\n', {""}},
      {"empty lines are items", "a\n\nb\n", '\n', {"a", "", "b"}},
      {"only a single break at the end is dropped", "a\n\n", '\n', {"a", ""}},
      {"carriage returns stay", "a\r\nb\r\n", '\n', {"a\r", "b\r"}},
      {"NUL-separated", std::string("a\nb\0c\0", 6), '\0', {"a\nb", "c"}},
      {"NUL-separated, the last open", std::string("a\0b", 3), '\0', {"a", "b"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto items = item_list::split(r.text, r.separator);
    // The split can fail, so the result is checked before its value is read.
    ASSERT_TRUE(items);
    EXPECT_EQ(items.value(), r.items);
    EXPECT_EQ(items->size(), r.items.size());
  }
}

}  // namespace
