// The checklist model: what each key does to the cursor and the ticks, and the screen it gives.

#include "model.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <mvuterm/core/message.hpp>

namespace {

using terminal::key_kind;
using terminal::key_msg;
using ticks = tick_set;

// Three choices make 0 to 2 the valid cursor positions. The rows of the tables below count on
// that: 0 is the top, 2 the bottom, and ticks are written as indices into this list.
const std::vector<std::string> items = {"Buy carrots", "Buy celery", "Buy kohlrabi"};

// A checklist as the program starts it, with the cursor and the ticks where a row wants them.
model checklist(std::int64_t cursor = 0, const ticks& ticked = {}) {
  // Each call makes a new set from a copy of `ticked`, so a tick made in one row can't leak into
  // the next. `settings` is not named here and takes its default, which gives the market question
  // and the "Press q to quit." footer that the view tests expect.
  return model{
      .cursor = cursor,
      .choices = items,
      .selected = std::make_shared<ticks>(ticked),
  };
}

// This and `characters` build keys that can carry the same text and differ only in kind, so a row
// can set the named key "enter" against a paste that spells "enter".
key_msg named(std::string name, bool alt = false) {
  return {key_kind::named, std::move(name), alt};
}
key_msg characters(std::string text, bool alt = false) {
  return {key_kind::character, std::move(text), alt};
}

// The only way to learn what a command yields is to run it, so this calls it. The check for an
// empty command must stay first: && then skips the call when there is nothing to run.
bool yields_quit(const terminal::command& command) {
  return command && std::holds_alternative<terminal::quit_msg>(command());
}

// Each row gives the state before one key and the whole state expected after it, so a key that
// does its own job but also disturbs the cursor or the ticks fails as well.
TEST(model_update, each_binding_from_each_position) {
  struct row {
    const char* name;
    std::int64_t cursor;
    ticks ticked;
    key_msg key;
    std::int64_t next_cursor;
    ticks next_ticked;
    // False asks for more than no quit: the loop below then requires that there be no command at
    // all.
    bool quits;
  };
  // The rows at either end show that the cursor stops and doesn't wrap: up from 0 stays 0, down
  // from 2 stays 2. In "enter beside other ticks", the cursor at 0 with {1, 2} ticked gives {0, 1,
  // 2}. The paste rows hold that a key is known by its whole text, whichever kind it has.
  const row rows[] = {
      {"up from the middle", 1, {}, named("up"), 0, {}, false},
      {"up from the bottom", 2, {}, named("up"), 1, {}, false},
      {"up stops at the top", 0, {}, named("up"), 0, {}, false},
      {"k from the bottom", 2, {}, characters("k"), 1, {}, false},
      {"k stops at the top", 0, {}, characters("k"), 0, {}, false},
      {"down from the top", 0, {}, named("down"), 1, {}, false},
      {"down from the middle", 1, {}, named("down"), 2, {}, false},
      {"down stops at the bottom", 2, {}, named("down"), 2, {}, false},
      {"j from the top", 0, {}, characters("j"), 1, {}, false},
      {"j stops at the bottom", 2, {}, characters("j"), 2, {}, false},
      {"moving keeps the ticks", 1, {0, 2}, named("down"), 2, {0, 2}, false},
      {"enter ticks", 1, {}, named("enter"), 1, {1}, false},
      {"enter unticks", 1, {0, 1}, named("enter"), 1, {0}, false},
      {"enter beside other ticks", 0, {1, 2}, named("enter"), 0, {0, 1, 2}, false},
      {"space ticks the last item", 2, {0}, characters(" "), 2, {0, 2}, false},
      {"space unticks", 0, {0}, characters(" "), 0, {}, false},
      {"q quits and changes nothing", 1, {2}, characters("q"), 1, {2}, true},
      {"ctrl+c quits and changes nothing", 2, {0, 2}, named("ctrl+c"), 2, {0, 2}, true},
      {"q at the top", 0, {}, characters("q"), 0, {}, true},
      {"a paste of the word down moves down", 0, {}, characters("down"), 1, {}, false},
      {"a paste of the word up moves up", 2, {}, characters("up"), 1, {}, false},
      {"a paste of the word enter ticks", 1, {}, characters("enter"), 1, {1}, false},
      {"a paste of the word ctrl+c quits", 1, {}, characters("ctrl+c"), 1, {}, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const model before = checklist(r.cursor, r.ticked);
    const auto [next, command] = before.Update(r.key);
    EXPECT_EQ(next.cursor, r.next_cursor);
    EXPECT_EQ(*next.selected, r.next_ticked);
    // This compares the pointers, where the line above compares the contents. Update changes the
    // set in place, so `before` shows the new ticks too and can't serve as a record of the old
    // ones.
    EXPECT_EQ(next.selected, before.selected) << "the returned model has a set of its own";
    EXPECT_EQ(next.choices, items);
    EXPECT_EQ(yields_quit(command), r.quits);
    // `yields_quit` is false both for an empty command and for one that yields some other message;
    // this tells the two apart.
    if (!r.quits) {
      EXPECT_FALSE(command) << "a key other than a quit returned a command";
    }
  }
}

TEST(model_update, other_keys_do_nothing) {
  struct row {
    const char* name;
    key_msg key;
  };
  // Three near misses are covered: a bound key with alt held, the wrong case, and text that only
  // contains or repeats a binding, such as "jj", which must not count as two moves down.
  const row rows[] = {
      {"alt+q", characters("q", true)},
      {"alt+j", characters("j", true)},
      {"alt+k", characters("k", true)},
      {"alt+space", characters(" ", true)},
      {"alt+up", named("up", true)},
      {"alt+down", named("down", true)},
      {"alt+enter", named("enter", true)},
      {"alt+ctrl+c", named("ctrl+c", true)},
      {"upper-case Q", characters("Q")},
      {"upper-case J", characters("J")},
      {"upper-case K", characters("K")},
      {"a key without a name", named("")},
      {"a key without a name, with alt", named("", true)},
      {"no characters", characters("")},
      {"a paste of jj", characters("jj")},
      {"a paste of kk", characters("kk")},
      {"a paste of qq", characters("qq")},
      {"a paste of Down", characters("Down")},
      {"a paste of down and a space", characters("down ")},
      {"a carriage return as a character", characters("\r")},
      {"another letter", characters("x")},
      {"left", named("left")},
      {"right", named("right")},
      {"tab", named("tab")},
      {"shift+tab", named("shift+tab")},
      {"esc", named("esc")},
      {"backspace", named("backspace")},
      {"home", named("home")},
      {"pgdown", named("pgdown")},
      {"ctrl+d", named("ctrl+d")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Item 1 is ticked throughout, so a key wrongly taken for enter shows at every position: at 1
    // it would clear the tick, at 0 or 2 it would add one.
    for (std::int64_t cursor = 0; cursor < 3; ++cursor) {
      SCOPED_TRACE("cursor " + std::to_string(cursor));
      const model before = checklist(cursor, {1});
      // The text has to be taken before Update. Both models share one set, so a view of `before`
      // made afterwards would include a stray tick and match the new view.
      const std::string view = before.View();
      const auto [next, command] = before.Update(r.key);
      EXPECT_EQ(next.cursor, cursor);
      EXPECT_EQ(*next.selected, ticks{1});
      EXPECT_FALSE(command);
      EXPECT_EQ(next.View(), view);
    }
  }
}

TEST(model_update, messages_other_than_keys_change_nothing) {
  struct row {
    const char* name;
    terminal::msg message;
  };
  // Even a size of 10 by 3 must leave this list's View as it was, so fitting its lines to a narrow
  // window is not View's work. The quit message gets no command in reply.
  const row rows[] = {
      {"a window size", terminal::window_size_msg{80, 24}},
      {"a narrow window", terminal::window_size_msg{10, 3}},
      {"a mouse report", terminal::mouse_msg{0, 1, 1}},
      {"the quit message", terminal::quit_msg{}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const model before = checklist(1, {0});
    const std::string view = before.View();
    const auto [next, command] = before.Update(r.message);
    EXPECT_EQ(next.cursor, 1);
    EXPECT_EQ(*next.selected, ticks{0});
    EXPECT_FALSE(command);
    EXPECT_EQ(next.View(), view);
  }
}

// Copying a model copies its cursor but shares its ticks, so a tick made through one copy appears
// in all of them while a move stays with the model returned.
TEST(model_update, ticks_are_shared_by_every_copy) {
  const model start = checklist();
  const model copy = start;
  const auto [ticked, command] = start.Update(named("enter"));
  EXPECT_FALSE(command);
  EXPECT_EQ(*start.selected, ticks{0});
  // The views match because both cursors are 0 and both models read the same set, although `copy`
  // was made before the tick.
  EXPECT_EQ(copy.View(), ticked.View());
  const model moved = copy.Update(named("down")).first;
  EXPECT_EQ(moved.cursor, 1);
  EXPECT_EQ(start.cursor, 0) << "Update changed the model it was called on";
  // `moved` descends from `copy`, not from `ticked`, yet its space adds 1 to the 0 already there,
  // and `start` sees {0, 1}.
  const model both = moved.Update(characters(" ")).first;
  EXPECT_EQ(*both.selected, (ticks{0, 1}));
  EXPECT_EQ(*start.selected, (ticks{0, 1}));
}

TEST(model_update, init_has_no_command) {
  EXPECT_FALSE(checklist().Init());
}

// The model after each key in turn, as the loop steps it.
model after(const std::vector<key_msg>& keys) {
  model current = checklist();
  // The commands are dropped, so a quit key in the list would not stop the keys after it.
  for (const key_msg& key : keys) current = current.Update(key).first;
  return current;
}

TEST(model_view, the_screen_after_keys) {
  struct row {
    const char* name;
    std::vector<key_msg> keys;
    std::string view;
  };
  // In "past the bottom, then enter" the cursor goes 0, 1, 2, 2, 2, and enter ticks item 2. In
  // "everything ticked, then up past the top" it ends 2, 1, 0, 0.
  const row rows[] = {
      {"at start",
       {},
       "What should we buy at the market?\n\n> [ ] Buy carrots\n  [ ] Buy celery\n"
       "  [ ] Buy kohlrabi\n\nPress q to quit.\n"},
      {"down, then space",
       {named("down"), characters(" ")},
       "What should we buy at the market?\n\n  [ ] Buy carrots\n> [x] Buy celery\n"
       "  [ ] Buy kohlrabi\n\nPress q to quit.\n"},
      {"past the bottom, then enter",
       {named("down"), characters("j"), named("down"), characters("j"), named("enter")},
       "What should we buy at the market?\n\n  [ ] Buy carrots\n  [ ] Buy celery\n"
       "> [x] Buy kohlrabi\n\nPress q to quit.\n"},
      {"tick, move, tick, back, untick",
       {characters(" "), characters("j"), characters(" "), characters("k"), named("enter")},
       "What should we buy at the market?\n\n> [ ] Buy carrots\n  [x] Buy celery\n"
       "  [ ] Buy kohlrabi\n\nPress q to quit.\n"},
      {"everything ticked, then up past the top",
       {characters(" "), characters("j"), characters(" "), characters("j"), characters(" "),
        named("up"), characters("k"), named("up")},
       "What should we buy at the market?\n\n> [x] Buy carrots\n  [x] Buy celery\n"
       "  [x] Buy kohlrabi\n\nPress q to quit.\n"},
      {"enter twice",
       {named("enter"), named("enter")},
       "What should we buy at the market?\n\n> [ ] Buy carrots\n  [ ] Buy celery\n"
       "  [ ] Buy kohlrabi\n\nPress q to quit.\n"},
      {"keys that do nothing",
       {characters("j", true), characters("J"), characters("jj"), named("down", true)},
       "What should we buy at the market?\n\n> [ ] Buy carrots\n  [ ] Buy celery\n"
       "  [ ] Buy kohlrabi\n\nPress q to quit.\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(after(r.keys).View(), r.view);
  }
}

TEST(model_view, twice_gives_the_same_text_and_changes_nothing) {
  // Down, space, down leaves the cursor on 2 and the tick on 1, so a View that altered either
  // would show in the checks below.
  const model shown = after({named("down"), characters(" "), named("down")});
  const std::string first = shown.View();
  EXPECT_EQ(shown.View(), first);
  EXPECT_EQ(shown.cursor, 2);
  EXPECT_EQ(*shown.selected, ticks{1});
}

}  // namespace
