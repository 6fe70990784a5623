// The test kit: a model run through the loop with no terminal, fed reads, sizes, messages and
// its commands, and the screen read back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <mvuterm/core/headless.hpp>
#include <mvuterm/core/key.hpp>
#include <mvuterm/core/message.hpp>

namespace {

using terminal::command;
using terminal::key_kind;
using terminal::key_msg;
using terminal::msg;
using lines = std::vector<std::string>;

// A model that shows what it has been handed, one message a line: a key by its key text, a
// size as "size WxH", a mouse report as "mouse". Init's command yields the key "started"; the
// key "g" gets a command yielding "done" and how many messages came before it, "G" one
// yielding "g"; "q" quits.
struct echo {
  // Grows by one line for each message that reaches Update, the window size at the start included.
  // The tests compare this list whole, so a message lost, doubled or out of order shows up in it.
  std::vector<std::string> seen;

  [[nodiscard]] command Init() const {
    return [] { return msg{key_msg{key_kind::character, "started", false}}; };
  }
  [[nodiscard]] std::pair<echo, command> Update(const msg& message) const {
    // Update is const and works on a copy, so the model it was called on keeps its old list. The
    // count taken further down relies on that.
    echo next = *this;
    next.seen.push_back(describe(message));
    // The commands are chosen by the described text, not by the key's kind. A "g" yielded by the
    // command of "G" therefore gets a command of its own, just like a typed one.
    const std::string& text = next.seen.back();
    if (text == "q") return {next, terminal::quit()};
    if (text == "G") return {next, [] { return msg{key_msg{key_kind::character, "g", false}}; }};
    if (text == "g") {
      // This reads the old model's list, not the copy's, so the current message is not counted:
      // with the size and one "g" before it, the second "g" gives "done 2". The text is captured
      // by value because the command runs after this call has returned.
      const std::string done = "done " + std::to_string(seen.size());
      return {next, [done] { return msg{key_msg{key_kind::character, done, false}}; }};
    }
    return {next, {}};
  }
  [[nodiscard]] std::string View() const {
    std::string view;
    // Each line ends with a line break, so the view has one empty line more than there are
    // messages, and the cursor comes to rest at the start of that line.
    for (const std::string& line : seen) view += line + "\n";
    return view;
  }

  // The last return takes whatever is neither a key nor a size, so a further kind of message
  // reaching this model would also read as "mouse".
  static std::string describe(const msg& message) {
    if (const auto* key = std::get_if<key_msg>(&message)) return terminal::key_text(*key);
    if (const auto* size = std::get_if<terminal::window_size_msg>(&message)) {
      return "size " + std::to_string(size->width) + "x" + std::to_string(size->height);
    }
    return "mouse";
  }
};

using kit = terminal::headless<echo>;

TEST(terminal_core_headless, it_starts_as_a_run_does) {
  // The run is const: constructing it is enough to hand over the size and draw the first frame,
  // with no call after it.
  const kit run(echo{}, {20, 4});
  EXPECT_EQ(run.model().seen, lines{"size 20x4"}) << "Init's command waits; the size comes";
  EXPECT_EQ(run.rows(), (lines{"size 20x4", "", "", ""}));
  EXPECT_EQ(run.cursor(), (terminal::screen_position{1, 0}));
  EXPECT_FALSE(run.ended());
}

TEST(terminal_core_headless, each_read_is_decoded_as_the_reader_decodes_it) {
  const struct {
    const char* name;
    // Each row makes its own calls, because how reads are grouped into calls matters. Strings in
    // one keys() call are reads that follow at once; a second keys() call comes after a pause.
    std::function<void(kit&)> feed;
    lines keys;
  } rows[] = {
      {"a read each",
       [](kit& k) {
         k.keys({"j", "k"});
       },
       {"j", "k"}},
      {"two characters in one read", [](kit& k) { k.keys({"jk"}); }, {"j", "k"}},
      {"an arrow", [](kit& k) { k.keys({"\x1b[A"}); }, {"up"}},
      {"two arrows in one read", [](kit& k) { k.keys({"\x1b[A\x1b[B"}); }, {"up", "down"}},
      {"an arrow cut by a read with another at once is carried",
       [](kit& k) {
         // The sequence is cut after its "[". The next read follows at once, so both parts make
         // one "up". In the row below, the call ends there instead: what was held is given out as
         // "alt+[", and the later "A" is a plain key.
         k.keys({"\x1b[", "A"});
       },
       {"up"}},
      {"an arrow cut by the last read ends there",
       [](kit& k) { k.keys({"\x1b["}).keys({"A"}); },
       {"alt+[", "A"}},
      {"ESC with nothing after it is Escape", [](kit& k) { k.keys({"\x1b"}); }, {"esc"}},
      {"ESC with a read at once is Alt",
       [](kit& k) {
         // A lone ESC is held until it is known whether a read follows. Here "j" does, so the two
         // make one key; in the row above nothing follows, and ESC counts as a key by itself.
         k.keys({"\x1b", "j"});
       },
       {"alt+j"}},
      {"a character cut by a read waits for the rest, even across calls",
       [](kit& k) { k.keys({"\xc3"}).keys({"\xa9"}); },
       {"\xc3\xa9"}},
      {"enter and ctrl+c",
       [](kit& k) {
         k.keys({"\r", "\x03"});
       },
       {"enter", "ctrl+c"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new run for each row keeps bytes held back by one row from joining the reads of the next.
    kit run(echo{}, {20, 4});
    r.feed(run);
    // The size handed over at construction stands before the keys in every row.
    lines expected{"size 20x4"};
    expected.insert(expected.end(), r.keys.begin(), r.keys.end());
    EXPECT_EQ(run.model().seen, expected);
  }
}

TEST(terminal_core_headless, commands_run_in_order_only_when_asked) {
  kit run(echo{}, {20, 6});
  run.keys({"g", "g"});
  // Both keys have been through Update, but their commands and Init's are still waiting, so no
  // "started" or "done" appears yet.
  EXPECT_EQ(run.model().seen, (lines{"size 20x6", "g", "g"}));
  run.run_commands();
  // Init's command was queued first and so runs first. The numbers were fixed when the keys
  // arrived: one message stood before the first "g", two before the second.
  EXPECT_EQ(run.model().seen, (lines{"size 20x6", "g", "g", "started", "done 1", "done 2"}));
  // Seven lines in a window of six: the frame is the last six.
  EXPECT_EQ(run.rows(), (lines{"g", "g", "started", "done 1", "done 2", ""}));
  EXPECT_EQ(run.cursor(), (terminal::screen_position{5, 0}));
}

TEST(terminal_core_headless, a_command_that_yields_a_command_runs_it_too) {
  kit run(echo{}, {20, 4});
  run.keys({"G"}).run_commands();
  // The "g" that the command yields goes through Update, and the command it gets there runs within
  // the same run_commands() call. Size, "G" and "started" came before it, hence "done 3".
  EXPECT_EQ(run.model().seen, (lines{"size 20x4", "G", "started", "g", "done 3"}));
}

TEST(terminal_core_headless, the_run_ends_on_quit_and_takes_nothing_more) {
  const struct {
    const char* name;
    std::function<void(kit&)> end;
    lines seen;
  } rows[] = {
      {"q, once its command runs",
       [](kit& k) { k.keys({"q"}).run_commands(); },
       {"size 20x4", "q", "started"}},
      {"the quit message", [](kit& k) { k.send(terminal::quit_msg{}); }, {"size 20x4"}},
      {"a read that does not decode",
       [](kit& k) {
         // The reads are taken in turn: "j" reaches the model, the undecodable byte ends the run,
         // and "k" is not delivered.
         k.keys({"j", "\xff", "k"});
       },
       {"size 20x4", "j"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    kit run(echo{}, {20, 4});
    r.end(run);
    EXPECT_TRUE(run.ended());
    // The quit message itself does not reach the model: it would have been listed as "mouse". In
    // the first row "started" is there because Init's command was queued ahead of the quit.
    EXPECT_EQ(run.model().seen, r.seen);
    const lines screen = run.rows();
    // One chain tries each way in: a read, a resize, a message and the commands. The screen must
    // keep its four rows, so the resize may not reach it either.
    run.keys({"x"}).resize(10, 2).send(key_msg{key_kind::character, "y", false}).run_commands();
    EXPECT_EQ(run.model().seen, r.seen);
    EXPECT_EQ(run.rows(), screen);
  }
}

// A model whose view does not end with a line break, so that the cursor ends on its last line.
struct open_ended {
  [[nodiscard]] command Init() const { return {}; }
  [[nodiscard]] std::pair<open_ended, command> Update(const msg& message) const {
    const auto* key = std::get_if<key_msg>(&message);
    // The null check has to come first, since the size message at the start is not a key.
    return {*this, key != nullptr && key->value == "q" ? terminal::quit() : command{}};
  }
  [[nodiscard]] std::string View() const { return "first\nlast"; }
};

TEST(terminal_core_headless, the_end_erases_the_line_the_cursor_is_on) {
  terminal::headless<open_ended> run(open_ended{}, {10, 3});
  EXPECT_EQ(run.rows(), (lines{"first", "last", ""}));
  run.keys({"q"}).run_commands();
  // The cursor rests on "last" when the run ends, so that line is lost and "first" stays. A view
  // ending in a line break loses no text this way, because the cursor's line is already empty.
  EXPECT_EQ(run.rows(), (lines{"first", "", ""}));
  EXPECT_EQ(run.cursor(), (terminal::screen_position{1, 0}));
}

TEST(terminal_core_headless, a_resize_reaches_the_model_and_the_screen) {
  kit run(echo{}, {20, 4});
  run.send(key_msg{key_kind::character, "a long key text to cut", false}).resize(8, 3);
  // The model gets the key text whole, all 22 characters. Cutting to the width happens in drawing,
  // and does not change what the model holds.
  EXPECT_EQ(run.model().seen, (lines{"size 20x4", "a long key text to cut", "size 8x3"}));
  // The view has four lines with the empty one at its end, and the window has three rows, so the
  // first line drops out. The key text is cut to 8 columns, while "size 8x3" fits exactly.
  EXPECT_EQ(run.rows(), (lines{"a long k", "size 8x3", ""}));
  EXPECT_EQ(run.cursor(), (terminal::screen_position{2, 0}));
}

TEST(terminal_core_headless, a_message_is_stepped_as_one_a_command_yields) {
  kit run(echo{}, {20, 4});
  run.send(terminal::mouse_msg{});
  EXPECT_EQ(run.model().seen, (lines{"size 20x4", "mouse"}));
  EXPECT_EQ(run.rows(), (lines{"size 20x4", "mouse", "", ""}));
}

// A program with a message of its own: a count of ticks, which its start command and sends bring.
struct ticks {
  int count = 0;
};
using clock_msg = terminal::messages<ticks>;

struct clock_model {
  int ticks_seen = 0;

  [[nodiscard]] terminal::command_of<clock_msg> Init() const {
    return [] { return clock_msg{ticks{1}}; };
  }
  [[nodiscard]] std::pair<clock_model, terminal::command_of<clock_msg>> Update(
      const clock_msg& message) const {
    clock_model next = *this;
    // The counts are added up, and other messages, such as the size at the start, add nothing.
    // That is why the first view reads "0 ticks".
    if (const auto* brought = std::get_if<ticks>(&message)) next.ticks_seen += brought->count;
    const auto* key = std::get_if<key_msg>(&message);
    if (key != nullptr && key->value == "q") return {next, terminal::quit()};
    return {next, {}};
  }
  [[nodiscard]] std::string View() const { return std::to_string(ticks_seen) + " ticks\n"; }
};

TEST(terminal_core_headless, a_program_s_own_messages_come_from_sends_and_commands) {
  terminal::headless<clock_model> run(clock_model{}, {10, 2});
  EXPECT_EQ(run.rows(), (lines{"0 ticks", ""}));
  run.send(ticks{5});
  EXPECT_EQ(run.rows(), (lines{"5 ticks", ""}));
  run.run_commands();
  // Init's command waits until run_commands(), so its one tick comes on top of the 5 already sent.
  EXPECT_EQ(run.model().ticks_seen, 6);
  EXPECT_EQ(run.rows(), (lines{"6 ticks", ""}));
  run.keys({"q"}).run_commands();
  EXPECT_TRUE(run.ended());
}

}  // namespace
