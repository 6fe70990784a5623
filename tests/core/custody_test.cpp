// Who holds the terminal: the program and its signal handlers on several threads, driven by hand
// against a fake terminal that records every mode switch, write and stop, and lets a test act
// while the process is stopped, while a thread naps or while the mode is switched. Each row is
// one interleaving: a stop or a continue in start-up, while drawing and in the ending, in the
// foreground and the background, and the races between handlers and the program's own end.

#include "core/custody.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ansi.hpp"

namespace {

using terminal::custody_effects;
using terminal::terminal_custody;
using phase = terminal_custody::phase;
namespace ansi = terminal::ansi;

// One entry of the log: the thread, what it did, and the bytes, when there are any.
std::string entry(std::uint32_t id, std::string_view what, std::string_view bytes = {}) {
  // An entry reads as "T2 writes" and then the bytes after a space. With no bytes the space is
  // left out too, so entry(2, "mode saved") is exactly "T2 mode saved", which is what record()
  // logs for a mode switch.
  std::string line = "T";
  line += std::to_string(id);
  line += ' ';
  line += what;
  if (!bytes.empty()) {
    line += ' ';
    line += bytes;
  }
  return line;
}

// The main thread, a thread that takes a signal, and the drawing thread.
constexpr std::uint32_t main_thread = 1;
constexpr std::uint32_t handler_thread = 2;
constexpr std::uint32_t clock_thread = 3;

class fake_terminal final : public custody_effects {
 public:
  // The log is compared whole and in order by run(), so one extra, missing or misplaced effect
  // fails a row.
  std::vector<std::string> log;
  // The id of the thread that is taken to be running. The tests run on one real thread: world::on
  // changes this value around a call, and thread() hands it to the custody.
  std::uint32_t current = main_thread;
  bool raw = false;  // the terminal's mode: the program's raw one, or another
  bool background = false;
  bool orphaned = false;
  // What happens while the process is stopped, one entry for each stop in turn: how the shell
  // changes the terminal and continues the job, and what other threads do meanwhile.
  std::deque<std::function<void()>> while_stopped;
  // What another thread does when this one next naps, or next switches the mode.
  std::function<void()> at_nap;
  // Runs inside set_mode, after the switch is logged and made and before the custody goes on,
  // which is how a row gets between the mode switch and what follows it.
  std::function<void()> at_mode;

  // Anything but the raw mode leaves `raw` false, so after the saved mode is set mode_changed()
  // answers true, just as it does after a shell has changed the terminal.
  void set_mode(mode which) override {
    record(which == mode::raw ? "mode raw" : "mode saved");
    raw = which == mode::raw;
    // The hook is taken out before it is called. A hook may itself cause another mode switch, as
    // give_back_for_good does in the last row of the last test, and would otherwise call itself
    // without end.
    if (at_mode) std::exchange(at_mode, {})();
  }
  bool mode_changed() override { return !raw; }
  bool in_background() override { return background; }
  // Logged as "writes", for what the custody sends itself. Bytes that the program sends through
  // the gate are logged as "draws", so a row can tell the two apart.
  void write_now(std::string_view bytes) override { record("writes", bytes); }
  bool stop_would_be_discarded() override { return orphaned; }
  // Returning from here is the process being continued. Whatever happens during the stop, on
  // whichever thread, is a call nested in this one.
  void stop(stop_signal signal) override {
    record(signal == stop_signal::terminal_stop ? "stops SIGTSTP" : "stops SIGTTOU");
    // A stop that the row did not foresee throws here, before front() is called on an empty deque,
    // which would be undefined.
    if (while_stopped.empty()) throw std::logic_error("stopped, and nobody continues it");
    // The action is moved out and its entry removed before it runs, so a stop made from within it,
    // or after it, meets the next entry and not the same one again.
    auto continued = std::move(while_stopped.front());
    while_stopped.pop_front();
    continued();
  }
  std::uint32_t thread() override { return current; }
  // The custody naps while it waits for another thread. As there is no other real thread, the hook
  // does that thread's part. Without a hook the naps are counted, and the 100,001st throws, so
  // that a wait nobody can end fails the test and does not hang it. A wait that gives up sooner
  // passes.
  void nap() override {
    if (at_nap) {
      std::exchange(at_nap, {})();
    } else if (++idle_naps_ > 100'000) {
      throw std::logic_error("napped for ever");
    }
  }

  void record(std::string_view what, std::string_view bytes = {}) {
    log.push_back(entry(current, what, bytes));
  }

 private:
  // Counts the naps without a hook over the whole life of the world, across separate waits; it is
  // not reset.
  int idle_naps_ = 0;
};

// A fresh world is made for each row. `fake` has to stay declared before `custody`, because
// members are initialised in the order of their declaration and the custody is given the fake.
struct world {
  fake_terminal fake;
  terminal_custody custody{fake};

  // Runs `action` as the thread `id`, as a signal or a scheduler would interleave it.
  template <class F>
  auto on(std::uint32_t id, F action) {
    // Calls nest: a handler as thread 2 may be stopped, the clock run as thread 3 meanwhile, and
    // the log must go back to T2 when that is done. Hence the old id is kept and not simply reset
    // to the main thread.
    const std::uint32_t was = std::exchange(fake.current, id);
    // The id is put back by a destructor, so it is restored after the return value has been made
    // and also when the action throws, as the fake does for an unforeseen stop.
    struct back {
      fake_terminal& fake;
      std::uint32_t was;
      ~back() { fake.current = was; }
    } restore{fake, was};
    return action();
  }

  // A write of the program on thread `id`, through the gate, in two steps that other threads
  // may come between: into the gate, then the bytes drawn and out again.
  bool enters(std::uint32_t id) {
    return on(id, [&] { return custody.enter_gate(); });
  }
  // To be called only after enters() gave true for the same thread. The bytes are logged while the
  // thread is still inside the gate, where a handler has to reckon with them.
  void finishes(std::uint32_t id, std::string_view bytes) {
    on(id, [&] {
      fake.record("draws", bytes);
      custody.leave_gate();
    });
  }
  // A refused write is logged as well, so a row shows that the bytes were held back. It does not
  // leave the gate, having never entered it.
  void program_writes(std::uint32_t id, std::string_view bytes) {
    if (enters(id)) {
      finishes(id, bytes);
    } else {
      on(id, [&] { fake.record("refused", bytes); });
    }
  }

  // Start-up as the program makes it: armed, raw mode, the cursor hidden.
  void start() {
    // Arming comes before the mode changes. The raw mode is set on the fake directly, not through
    // set_mode, so the log has no "mode raw" here; such an entry in a row stems from the custody
    // itself. The custody is told of the hidden cursor before the bytes go out: a stop that comes
    // before cursor_hidden() gives the terminal back without writing show_cursor.
    custody.arm();
    fake.raw = true;
    program_writes(main_thread, "raw mode");
    custody.cursor_hidden();
    program_writes(main_thread, ansi::hide_cursor);
  }

  // The program's own end: the cursor shown, then the saved mode back.
  void end() {
    // The custody learns of the ending first, since from then on a stop no longer leads to the
    // terminal being taken afresh. cursor_shown() is called only when the bytes were let through;
    // until then a handler that gives the terminal back shows the cursor itself.
    custody.begin_ending();
    on(main_thread, [&] {
      if (custody.enter_gate()) {
        fake.record("draws", ansi::show_cursor);
        custody.leave_gate();
        custody.cursor_shown();
      } else {
        fake.record("refused", ansi::show_cursor);
      }
      // Called whether or not the gate let the cursor through. Where a handler has given the
      // terminal back already, the rows expect no second "mode saved" from it, but the phase still
      // becomes unarmed.
      custody.give_back();
    });
  }

  void shell_takes_the_terminal() { fake.raw = false; }
  void bg() { fake.background = true; }
  void fg() { fake.background = false; }
};

const std::string frame = "a frame";

// Start-up's own entries, before anything a row does.
const std::vector<std::string> started = {
    entry(main_thread, "draws", "raw mode"),
    entry(main_thread, "draws", ansi::hide_cursor),
};

// One interleaving: the script is run on a new world, and then the log and the phase the custody
// ends in are compared.
struct row {
  const char* name;
  std::function<void(world&)> script;
  std::vector<std::string> log;  // after start-up's, when `starts` holds
  phase after;
  // False for rows that make start-up by hand, or interrupt it. Their `log` is then the whole log,
  // with nothing put in front.
  bool starts = true;
};

// Given back for a stop on `id`: the saved mode, the cursor shown, the stop.
std::vector<std::string> given_back_and_stopped(std::uint32_t id) {
  // All three happen in this order, and the stop is last: once stopped, the process can do nothing
  // more for the terminal until it is continued.
  return {entry(id, "mode saved"), entry(id, "writes", ansi::show_cursor),
          entry(id, "stops SIGTSTP")};
}

std::vector<std::string> taken_afresh(std::uint32_t id) {
  return {entry(id, "mode raw"), entry(id, "writes", ansi::hide_cursor)};
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The expected log is start-up's two entries followed by the row's own, or the row's alone when
// `starts` is false. A failure names the row through the trace.
void run(const row& r) {
  SCOPED_TRACE(r.name);
  world w;
  if (r.starts) w.start();
  r.script(w);
  std::vector<std::string> expected = r.starts ? started : std::vector<std::string>{};
  expected.insert(expected.end(), r.log.begin(), r.log.end());
  EXPECT_EQ(w.fake.log, expected);
  EXPECT_EQ(w.custody.now(), r.after);
}

TEST(terminal_core_custody, a_stop_gives_the_terminal_back_and_only_the_foreground_takes_it) {
  const row rows[] = {
      {"stopped, then fg: given back, taken afresh, and the next frame starts afresh",
       [](world& w) {
         // The shell changes the mode during the stop. stop_by_request() gives true when its own
         // call took the terminal again. The phase is then afresh, and the gate refuses the
         // clock's frame until draw_afresh() has been called, which turns the phase to running and
         // lets the second frame through.
         w.fake.while_stopped = {[&] { w.shell_takes_the_terminal(); }};
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
         w.program_writes(clock_thread, frame);  // composed for the old place
         EXPECT_TRUE(w.custody.draw_afresh());
         w.program_writes(clock_thread, frame);
       },
       joined({given_back_and_stopped(handler_thread),
               taken_afresh(handler_thread),
               {entry(clock_thread, "refused", frame), entry(clock_thread, "draws", frame)}}),
       phase::running},
      {"stopped, bg, fg: in the background it stops again, drawing nothing, and takes the "
       "terminal at fg",
       [](world& w) {
         // Two entries for two stops. The first is the SIGTSTP asked for; after it the job is in
         // the background, so the custody stops itself with SIGTTOU and writes nothing in between.
         // After the second, fg has been given and the terminal is taken.
         w.fake.while_stopped = {[&] {
                                   w.shell_takes_the_terminal();
                                   w.bg();
                                 },
                                 [&] {
                                   w.program_writes(clock_thread, frame);
                                   w.fg();
                                 }};
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
       },
       joined({given_back_and_stopped(handler_thread),
               {entry(handler_thread, "stops SIGTTOU"), entry(clock_thread, "refused", frame)},
               taken_afresh(handler_thread)}),
       phase::afresh},
      {"bg, and the continue on a second thread too: one thread stops for both",
       [](world& w) {
         // The clock's take_afresh() comes while the handler is in its second stop. It has to
         // return false at once and stop nothing, or the fake, with no third entry, would throw.
         w.fake.while_stopped = {
             [&] { w.bg(); },
             [&] {
               EXPECT_FALSE(w.on(clock_thread, [&] { return w.custody.take_afresh(); }));
               w.fg();
             }};
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
       },
       joined({given_back_and_stopped(handler_thread),
               {entry(handler_thread, "stops SIGTTOU")},
               taken_afresh(handler_thread)}),
       phase::afresh},
      {"fg, and the continue on a second thread first: the terminal is taken once",
       [](world& w) {
         // Here the other thread takes the terminal before the stopped handler goes on. The
         // handler then finds the work done and returns false, so "mode raw" is logged once, by
         // the clock thread.
         w.fake.while_stopped = {[&] {
           w.shell_takes_the_terminal();
           EXPECT_TRUE(w.on(clock_thread, [&] { return w.custody.take_afresh(); }));
         }};
         EXPECT_FALSE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
       },
       joined({given_back_and_stopped(handler_thread), taken_afresh(clock_thread)}), phase::afresh},
      {"a stop the kernel would discard does nothing",
       [](world& w) {
         w.fake.orphaned = true;
         EXPECT_FALSE(w.custody.stop_by_request());
       },
       {},
       phase::running},
      {"a stop while a frame is written waits for the frame",
       [](world& w) {
         // The clock is inside the gate when the stop is asked for. The handler naps, the hook
         // finishes the frame, and only then is the terminal given back: the draw stands before
         // "mode saved" in the log.
         w.fake.while_stopped = {[] {}};
         ASSERT_TRUE(w.enters(clock_thread));
         w.fake.at_nap = [&] { w.finishes(clock_thread, frame); };
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
       },
       joined({{entry(clock_thread, "draws", frame)},
               given_back_and_stopped(handler_thread),
               taken_afresh(handler_thread)}),
       phase::afresh},
  };
  for (const row& r : rows) run(r);
}

TEST(terminal_core_custody, a_continue_after_a_stop_it_could_not_see) {
  const row rows[] = {
      {"SIGSTOP, and the shell set its mode: the continue takes the terminal afresh",
       [](world& w) {
         w.shell_takes_the_terminal();
         EXPECT_TRUE(w.custody.take_afresh());
       },
       taken_afresh(main_thread), phase::afresh},
      {"a continue that changed nothing does nothing",
       [](world& w) { EXPECT_FALSE(w.custody.take_afresh()); },
       {},
       phase::running},
      {"SIGSTOP, then bg: given back from the background, stopped again, taken at fg",
       [](world& w) {
         // The mode is still raw here, so it is being in the background that makes the custody
         // act: it restores the mode, shows the cursor and stops until fg.
         w.bg();
         w.fake.while_stopped = {[&] { w.fg(); }};
         EXPECT_TRUE(w.custody.take_afresh());
       },
       {entry(main_thread, "mode saved"), entry(main_thread, "writes", ansi::show_cursor),
        entry(main_thread, "stops SIGTTOU"), entry(main_thread, "mode raw"),
        entry(main_thread, "writes", ansi::hide_cursor)},
       phase::afresh},
      {"continued in the background where no shell can continue it: given back, not stopped",
       [](world& w) {
         // A stop would be discarded, so the terminal is given back without one, and the phase
         // stays held, with false returned, as nothing was taken.
         w.bg();
         w.fake.orphaned = true;
         EXPECT_FALSE(w.custody.take_afresh());
       },
       {entry(main_thread, "mode saved"), entry(main_thread, "writes", ansi::show_cursor)},
       phase::held},
  };
  for (const row& r : rows) run(r);
}

TEST(terminal_core_custody, a_stop_in_start_up_never_leaves_the_run_blind) {
  const row rows[] = {
      {"before raw mode: a plain stop, and start-up goes on drawing",
       [](world& w) {
         // Nothing is armed yet, so there is no mode to restore and nothing to take: the log has
         // the bare stop, the call gives false, and start() then goes through as usual.
         w.fake.while_stopped = {[] {}};
         EXPECT_FALSE(w.custody.stop_by_request());
         w.start();
         w.program_writes(clock_thread, frame);
       },
       joined(
           {{entry(main_thread, "stops SIGTSTP")}, started, {entry(clock_thread, "draws", frame)}}),
       phase::running, false},
      {"between arming and the switch: taken afresh at the continue, the cursor hidden",
       [](world& w) {
         // The cursor has not been reported hidden, so no show_cursor is written before the stop.
         // The continue sets raw mode and hides the cursor itself; start-up's own two writes are
         // then refused, and drawing resumes after draw_afresh().
         w.custody.arm();
         w.fake.while_stopped = {[] {}};
         EXPECT_TRUE(w.custody.stop_by_request());
         w.program_writes(main_thread, "raw mode");
         w.custody.cursor_hidden();
         w.program_writes(main_thread, ansi::hide_cursor);
         EXPECT_TRUE(w.custody.draw_afresh());
         w.program_writes(clock_thread, frame);
       },
       {entry(main_thread, "mode saved"), entry(main_thread, "stops SIGTSTP"),
        entry(main_thread, "mode raw"), entry(main_thread, "writes", ansi::hide_cursor),
        entry(main_thread, "refused", "raw mode"), entry(main_thread, "refused", ansi::hide_cursor),
        entry(clock_thread, "draws", frame)},
       phase::running,
       false},
      {"started in the background: the switch stops it, and fg takes the terminal with the "
       "cursor hidden",
       [](world& w) {
         // The main thread stays inside the gate while the handler takes the terminal. No hook is
         // set for a nap, so the handler has to manage without the main thread ever leaving; the
         // main thread's draw is logged after the handler's entries.
         w.custody.arm();
         w.bg();
         ASSERT_TRUE(w.enters(main_thread));
         // The kernel stops the switch made from the background; fg continues it.
         w.fg();
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.take_afresh(); }));
         w.finishes(main_thread, "raw mode");
         w.custody.cursor_hidden();
         w.program_writes(main_thread, ansi::hide_cursor);
         EXPECT_TRUE(w.custody.draw_afresh());
       },
       {entry(handler_thread, "mode raw"), entry(handler_thread, "writes", ansi::hide_cursor),
        entry(main_thread, "draws", "raw mode"), entry(main_thread, "refused", ansi::hide_cursor)},
       phase::running,
       false},
      {"started in the background, bg: it stops again, writing nothing, and fg takes the "
       "terminal",
       [](world& w) {
         // The main thread is stuck in the gate and nobody lets it out. The handler's wait for it
         // therefore has to give up before the fake's limit on naps, and then stop the process
         // again.
         w.custody.arm();
         w.bg();
         ASSERT_TRUE(w.enters(main_thread));
         w.fake.while_stopped = {[&] { w.fg(); }};
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.take_afresh(); }));
         w.finishes(main_thread, "raw mode");
       },
       {entry(handler_thread, "mode saved"), entry(handler_thread, "stops SIGTTOU"),
        entry(handler_thread, "mode raw"), entry(handler_thread, "writes", ansi::hide_cursor),
        entry(main_thread, "draws", "raw mode")},
       phase::afresh,
       false},
      {"started in the background, bg, and fg while the continue waits for the stopped "
       "switch: taken, and what the gate refused meanwhile drawn afresh",
       [](world& w) {
         // The same state as in the row before, but fg comes during the handler's first nap. The
         // handler must look again at where the job is after waiting: it neither restores the
         // saved mode nor stops, and takes the terminal at once.
         w.custody.arm();
         w.bg();
         ASSERT_TRUE(w.enters(main_thread));
         w.fake.at_nap = [&] {
           w.fg();
           w.finishes(main_thread, "raw mode");
           w.custody.cursor_hidden();
           w.program_writes(main_thread, ansi::hide_cursor);
         };
         EXPECT_TRUE(w.on(handler_thread, [&] { return w.custody.take_afresh(); }));
       },
       {entry(main_thread, "draws", "raw mode"), entry(main_thread, "refused", ansi::hide_cursor),
        entry(handler_thread, "mode raw"), entry(handler_thread, "writes", ansi::hide_cursor)},
       phase::afresh,
       false},
  };
  for (const row& r : rows) run(r);
}

TEST(terminal_core_custody, a_stop_in_the_ending_ends_it_short) {
  const row rows[] = {
      {"fg: the line erased, mouse reporting off and the cursor shown, and nothing after",
       [](world& w) {
         // Since the ending has begun, the continue does not go back to raw mode. The handler
         // clears up with three writes and returns false; the gate then refuses both the late
         // frame and the cursor bytes of end(), whose second begin_ending() adds nothing to the
         // log.
         w.custody.begin_ending();
         w.fake.while_stopped = {[&] { w.shell_takes_the_terminal(); }};
         EXPECT_FALSE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
         w.program_writes(clock_thread, frame);  // the last frame, meant for the old place
         w.end();
       },
       joined({given_back_and_stopped(handler_thread),
               {entry(handler_thread, "writes", ansi::erase_line),
                entry(handler_thread, "writes", ansi::mouse_off),
                entry(handler_thread, "writes", ansi::show_cursor),
                entry(clock_thread, "refused", frame),
                entry(main_thread, "refused", ansi::show_cursor)}}),
       phase::unarmed},
      {"bg: it ends in the background, writing nothing more",
       [](world& w) {
         w.custody.begin_ending();
         w.fake.while_stopped = {[&] { w.bg(); }};
         EXPECT_FALSE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
         w.end();
       },
       joined({given_back_and_stopped(handler_thread),
               {entry(main_thread, "refused", ansi::show_cursor)}}),
       phase::unarmed},
      {"after the program gave the terminal back, stops and continues change nothing",
       [](world& w) {
         // Once the program has given the terminal back, the phase is unarmed: a stop is a bare
         // stop, a continue takes nothing although the mode is not raw, and the gate lets writes
         // through again.
         w.end();
         w.fake.while_stopped = {[] {}};
         EXPECT_FALSE(w.custody.stop_by_request());
         EXPECT_FALSE(w.custody.take_afresh());
         w.program_writes(main_thread, "an error line");
       },
       {entry(main_thread, "draws", ansi::show_cursor), entry(main_thread, "mode saved"),
        entry(main_thread, "stops SIGTSTP"), entry(main_thread, "draws", "an error line")},
       phase::unarmed},
  };
  for (const row& r : rows) run(r);
}

TEST(terminal_core_custody, a_signal_that_ends_the_process_gives_the_terminal_back_for_good) {
  const row rows[] = {
      {"before the program shows the cursor: the handler shows it, and the gate stays shut",
       [](world& w) {
         w.on(handler_thread, [&] { w.custody.give_back_for_good(); });
         w.end();
       },
       {entry(handler_thread, "mode saved"), entry(handler_thread, "writes", ansi::show_cursor),
        entry(main_thread, "refused", ansi::show_cursor)},
       phase::unarmed},
      {"while the program's show is under way: it is waited for, and the cursor is shown",
       [](world& w) {
         // The handler waits for the show that is under way. By the time it goes on,
         // cursor_shown() has been called, so it restores the mode and writes no second
         // show_cursor.
         w.custody.begin_ending();
         ASSERT_TRUE(w.enters(main_thread));
         w.fake.at_nap = [&] {
           w.finishes(main_thread, ansi::show_cursor);
           w.custody.cursor_shown();
         };
         w.on(handler_thread, [&] { w.custody.give_back_for_good(); });
       },
       {entry(main_thread, "draws", ansi::show_cursor), entry(handler_thread, "mode saved")},
       phase::given_back},
      {"while a handler gives it back on another thread, the program is not settled",
       [](world& w) {
         // The question is put from inside the mode switch, before the handler has written
         // show_cursor. settled() must be false there and true once give_back_for_good() has
         // returned.
         w.fake.at_mode = [&] {
           EXPECT_FALSE(w.on(main_thread, [&] { return w.custody.settled(); }));
         };
         w.on(handler_thread, [&] { w.custody.give_back_for_good(); });
         EXPECT_TRUE(w.custody.settled());
       },
       {entry(handler_thread, "mode saved"), entry(handler_thread, "writes", ansi::show_cursor)},
       phase::given_back},
      {"a flood of continues and stops after it: nothing is taken afresh",
       [](world& w) {
         // The changed mode would make take_afresh() act in the running phase; after giving back
         // for good it does not. A stop is still made, but without touching the terminal, and the
         // gate stays shut.
         w.on(handler_thread, [&] { w.custody.give_back_for_good(); });
         w.shell_takes_the_terminal();
         w.fake.while_stopped = {[] {}};
         EXPECT_FALSE(w.custody.take_afresh());
         EXPECT_FALSE(w.custody.stop_by_request());
         EXPECT_FALSE(w.custody.take_afresh());
         w.program_writes(clock_thread, frame);
       },
       {entry(handler_thread, "mode saved"), entry(handler_thread, "writes", ansi::show_cursor),
        entry(main_thread, "stops SIGTSTP"), entry(clock_thread, "refused", frame)},
       phase::given_back},
      {"on a stopped job, as `kill %1` ends one: the terminal is back already",
       [](world& w) {
         // During the second stop another thread gives the terminal back for good. It is back
         // already, so that adds nothing to the log. The handler, still in the background, then
         // has to return false and not stop a third time.
         w.fake.while_stopped = {
             [&] { w.bg(); }, [&] { w.on(clock_thread, [&] { w.custody.give_back_for_good(); }); }};
         EXPECT_FALSE(w.on(handler_thread, [&] { return w.custody.stop_by_request(); }));
       },
       joined({given_back_and_stopped(handler_thread), {entry(handler_thread, "stops SIGTTOU")}}),
       phase::given_back},
      {"while the program gives the terminal back on the same thread: given back all the same",
       [](world& w) {
         // The signal interrupts give_back() on its own thread, so waiting for that call to finish
         // would never end. The mode is restored a second time instead, and the outer call must
         // leave the phase at given_back, not turn it to unarmed.
         w.fake.at_mode = [&] { w.custody.give_back_for_good(); };
         w.end();
       },
       {entry(main_thread, "draws", ansi::show_cursor), entry(main_thread, "mode saved"),
        entry(main_thread, "mode saved")},
       phase::given_back},
  };
  for (const row& r : rows) run(r);
}

}  // namespace
