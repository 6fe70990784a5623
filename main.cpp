// checklist: a list to tick off, drawn inline in the terminal. With no argument it is the market
// list; with arguments, a list of the user's own, whose ticked items it prints.

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "model.hpp"
#include <mvuterm/os/error_line.hpp>
#include <mvuterm/os/fd.hpp>
#include <mvuterm/os/program.hpp>
#include <mvuterm/os/tty.hpp>

namespace {

// The exit statuses of a list of the user's own, as scripts tell them apart.
constexpr int accepted = 0;
constexpr int failed = 1;
constexpr int misused = 2;
constexpr int cancelled = 130;  // as a shell shows an interrupt

// Keeps every thread of the run about to start on the CPU it starts on, so that a hand-off
// between them wakes a thread on a CPU already awake, with its caches warm. Taken as the run
// starts, not before: reading a list from a pipe is left free to move away from its writer.
void stay_on_this_cpu() {
  if (const int cpu = ::sched_getcpu(); cpu >= 0) {
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(static_cast<std::size_t>(cpu), &here);
    ::sched_setaffinity(0, sizeof here, &here);
  }
}

int run_market_list() {
  terminal::program<model> program(starting_model());
  stay_on_this_cpu();
  if (auto ended = program.run(); !ended) {
    terminal::write_error_line(ended.error());
    return failed;
  }
  return accepted;
}

// The terminal the list is drawn on: standard output when it is one, so that the picks can go
// anywhere else; otherwise the controlling terminal, opened here.
terminal::result<terminal::unique_fd> open_terminal_unless_stdout() {
  if (terminal::is_terminal(STDOUT_FILENO)) return terminal::unique_fd{};
  terminal::unique_fd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!tty) return terminal::system_error("open /dev/tty", errno);
  return tty;
}

terminal::result<item_list> read_items(const own_list_run& run) {
  if (!run.items_from_stdin) return item_list(run.items);
  auto text = terminal::read_to_end(STDIN_FILENO, "/dev/stdin");
  if (!text) return std::move(text).error();
  return item_list::split(*std::move(text), run.separator);
}

// The ticked items, in list order, each as it was given and followed by the separator.
std::string picks(const model& final, char separator) {
  std::string printed;
  for (const std::int64_t index : *final.selected) {
    printed += final.choices[static_cast<std::size_t>(index)];
    printed += separator;
  }
  return printed;
}

int fail(const terminal::error& failure) {
  terminal::write_error_line(failure, STDERR_FILENO, "\n");
  return failed;
}

int run_own_list(const own_list_run& run) {
  auto items = read_items(run);
  if (!items) return fail(items.error());
  auto ticks = ticks_at_start(run, *items);
  if (const auto* misuse = std::get_if<usage_error>(&ticks)) {
    (void)terminal::write_all(STDERR_FILENO, misuse->line, "write usage error");
    return misused;
  }
  auto tty = open_terminal_unless_stdout();
  if (!tty) return fail(tty.error());
  const int drawn_on = *tty ? tty->get() : STDOUT_FILENO;

  model start{
      .choices = *std::move(items),
      .selected = std::make_shared<tick_set>(std::get<0>(std::move(ticks))),
      .settings = own_list_settings(run.question, run.min_ticked, run.max_ticked,
                                    terminal::width_rules_from_environment()),
  };
  // The first frame fits the window: the list does not wait for the size task to learn it.
  if (auto size = terminal::window_size(drawn_on)) start.window = *size;
  terminal::program<model> program(
      std::move(start), {.keys = run.items_from_stdin ? terminal::key_source::controlling_terminal
                                                      : terminal::key_source::standard_input,
                         .output = drawn_on});
  stay_on_this_cpu();
  auto ended = program.run();
  if (!ended) return fail(ended.error());
  if (!ended->accepted) return cancelled;
  if (auto printed =
          terminal::write_all(STDOUT_FILENO, picks(*ended, run.separator), "write picks");
      !printed) {
    return fail(printed.error());
  }
  return accepted;
}

int print(std::string_view text) {
  if (auto printed = terminal::write_all(STDOUT_FILENO, text, "write"); !printed) {
    return fail(printed.error());
  }
  return accepted;
}

int run(const std::vector<std::string_view>& arguments) {
  const run_description run = read_command_line(arguments);
  if (std::holds_alternative<market_run>(run)) return run_market_list();
  if (const auto* own = std::get_if<own_list_run>(&run)) return run_own_list(*own);
  if (std::holds_alternative<show_usage>(run)) return print(usage_text());
  if (std::holds_alternative<show_version>(run)) {
    return print("checklist " CHECKLIST_VERSION "\n");
  }
  (void)terminal::write_all(STDERR_FILENO, std::get<usage_error>(run).line, "write usage error");
  return misused;
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread of a run allocates from the one arena: each would otherwise map an arena of its
  // own at its first allocation, for the few short strings it ever makes, which a key pays for
  // on its way to the frame.
  ::mallopt(M_ARENA_MAX, 1);
  // Every thread of a run has a stack of 1 MiB, which its few frames of calls never come near,
  // instead of 8: the stacks of the threads that end at the quit then all fit in the C library's
  // cache of stacks, and none is unmapped on the way out. Left as it is when it cannot be set.
  if (pthread_attr_t stacks{}; ::pthread_attr_init(&stacks) == 0) {
    constexpr std::size_t stack_bytes = std::size_t{1} << 20;
    if (::pthread_attr_setstacksize(&stacks, stack_bytes) == 0)
      ::pthread_setattr_default_np(&stacks);
    ::pthread_attr_destroy(&stacks);
  }
  try {
    return run({argv + 1, argv + argc});
  } catch (...) {
    // Out of memory before a run or after it, when the terminal is not ours; the line is
    // written without allocating.
    constexpr std::string_view out_of_memory = "checklist: out of memory\n";
    // A line that cannot be written has nowhere else to go.
    [[maybe_unused]] const ssize_t wrote =
        ::write(STDERR_FILENO, out_of_memory.data(), out_of_memory.size());
    return failed;
  }
}
