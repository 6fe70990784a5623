// A list of the user's own: its keys and limits, the rows it shows in a window, and its items
// shown as text.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "model.hpp"

namespace {

using terminal::key_kind;
using terminal::key_msg;
using ticks = tick_set;

// The largest size there is, so no count of ticks can exceed it and the maximum never refuses.
constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// Numbering starts at 0, so an item's text gives its index: "item 95" is the one the cursor is on
// at 95.
std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back("item " + std::to_string(i));
  return items;
}

// The rows name only the fields that differ from these defaults. Designated initialisers must
// follow the order of declaration, so moving a field here breaks rows that name several.
struct start {
  std::size_t items = 3;
  std::int64_t cursor = 0;
  ticks ticked{};
  // The minimum is enforced when enter is pressed, the maximum when ticks are added; a refusal by
  // either leaves the ticks as they were.
  std::size_t min = 0;
  std::size_t max = no_limit;
  // Tall enough for the three default items, so a row that needs scrolling sets both a longer list
  // and a smaller window.
  terminal::window_size_msg window{80, 24};
  std::string question{};
};

model own_list(const start& s, std::vector<std::string> items = {}) {
  // Items given by the caller win over the count in the start; an empty list of them means
  // numbered ones.
  if (items.empty()) items = numbered(s.items);
  model m{
      .cursor = s.cursor,
      .choices = items,
      .selected = std::make_shared<ticks>(s.ticked),
      .settings = own_list_settings(s.question, s.min, s.max, {}),
  };
  // The size goes in as a message, the way a resize does, so the model has already fitted its rows
  // to the window before a test sends its first key.
  return m.Update(s.window).first;
}

key_msg named(std::string name) {
  return {key_kind::named, std::move(name), false};
}
key_msg characters(std::string text) {
  return {key_kind::character, std::move(text), false};
}

bool yields_quit(const terminal::command& command) {
  return command && std::holds_alternative<terminal::quit_msg>(command());
}

TEST(own_list_update, each_key_and_limit) {
  struct row {
    const char* name;
    start from;
    key_msg key;
    std::int64_t cursor;
    ticks ticked;
    // The text shown when a limit stops the key, empty when nothing was refused.
    std::string refusal;
    bool quits;
    // Accepting and cancelling both quit, so this flag alone tells them apart: enter sets it,
    // while q, esc and ctrl+c leave it false.
    bool accepted;
  };
  // Limits apply to the whole result of a key, not to part of it: inverting {0} of three items
  // would give {1, 2}, which a maximum of 1 refuses, so {0} stays. A window of 10 rows has room
  // for 5 items, so page down goes from 0 to 5 and page up from 50 to 45, while 97 stops at 99.
  const row rows[] = {
      {"enter accepts", {.ticked = {1}}, named("enter"), 0, {1}, "", true, true},
      {"enter accepts nothing ticked", {}, named("enter"), 0, {}, "", true, true},
      {"enter below the minimum",
       {.ticked = {0}, .min = 2},
       named("enter"),
       0,
       {0},
       "Tick at least 2.",
       false,
       false},
      {"enter at the minimum",
       {.ticked = {0, 2}, .min = 2},
       named("enter"),
       0,
       {0, 2},
       "",
       true,
       true},
      {"q cancels", {.ticked = {1}}, characters("q"), 0, {1}, "", true, false},
      {"esc cancels", {}, named("esc"), 0, {}, "", true, false},
      {"ctrl+c cancels", {}, named("ctrl+c"), 0, {}, "", true, false},
      {"space ticks", {.cursor = 1}, characters(" "), 1, {1}, "", false, false},
      {"space unticks", {.cursor = 1, .ticked = {1}}, characters(" "), 1, {}, "", false, false},
      {"a tick past the maximum",
       {.cursor = 1, .ticked = {0}, .max = 1},
       characters(" "),
       1,
       {0},
       "Tick at most 1.",
       false,
       false},
      {"an untick at the maximum",
       {.ticked = {0}, .max = 1},
       characters(" "),
       0,
       {},
       "",
       false,
       false},
      {"a maximum of none", {.max = 0}, characters(" "), 0, {}, "Tick at most 0.", false, false},
      {"a ticks all", {.ticked = {1}}, characters("a"), 0, {0, 1, 2}, "", false, false},
      {"a unticks all when all are ticked",
       {.ticked = {0, 1, 2}},
       characters("a"),
       0,
       {},
       "",
       false,
       false},
      {"a past the maximum", {.max = 2}, characters("a"), 0, {}, "Tick at most 2.", false, false},
      {"a at the maximum", {.max = 3}, characters("a"), 0, {0, 1, 2}, "", false, false},
      {"i inverts", {.ticked = {0, 2}}, characters("i"), 0, {1}, "", false, false},
      {"i of nothing ticks all", {}, characters("i"), 0, {0, 1, 2}, "", false, false},
      {"i past the maximum",
       {.ticked = {0}, .max = 1},
       characters("i"),
       0,
       {0},
       "Tick at most 1.",
       false,
       false},
      {"down", {}, named("down"), 1, {}, "", false, false},
      {"j stops at the end", {.cursor = 2}, characters("j"), 2, {}, "", false, false},
      {"k stops at the top", {}, characters("k"), 0, {}, "", false, false},
      {"page down moves by the rows shown",
       {.items = 100, .window = {80, 10}},
       named("pgdown"),
       5,
       {},
       "",
       false,
       false},
      {"page down stops at the end",
       {.items = 100, .cursor = 97, .window = {80, 10}},
       named("pgdown"),
       99,
       {},
       "",
       false,
       false},
      {"page down at the end",
       {.items = 100, .cursor = 99, .window = {80, 10}},
       named("pgdown"),
       99,
       {},
       "",
       false,
       false},
      {"page up",
       {.items = 100, .cursor = 50, .window = {80, 10}},
       named("pgup"),
       45,
       {},
       "",
       false,
       false},
      {"page up stops at the top",
       {.items = 100, .cursor = 3, .window = {80, 10}},
       named("pgup"),
       0,
       {},
       "",
       false,
       false},
      {"page down in a list that fits goes to the end",
       {},
       named("pgdown"),
       2,
       {},
       "",
       false,
       false},
      {"home", {.cursor = 2}, named("home"), 0, {}, "", false, false},
      {"g", {.cursor = 2}, characters("g"), 0, {}, "", false, false},
      {"end", {}, named("end"), 2, {}, "", false, false},
      {"G", {.items = 100000}, characters("G"), 99999, {}, "", false, false},
      {"upper-case A does nothing", {}, characters("A"), 0, {}, "", false, false},
      {"a paste of ai does nothing", {}, characters("ai"), 0, {}, "", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const model before = own_list(r.from);
    const auto [next, command] = before.Update(r.key);
    EXPECT_EQ(next.cursor, r.cursor);
    EXPECT_EQ(*next.selected, r.ticked);
    EXPECT_EQ(next.refusal, r.refusal);
    EXPECT_EQ(yields_quit(command), r.quits);
    EXPECT_EQ(next.accepted, r.accepted);
    if (!r.quits) {
      EXPECT_FALSE(command) << "a key other than a quit returned a command";
    }
  }
}

TEST(own_list_update, a_refusal_shows_until_the_next_key) {
  // Already at its maximum, with the cursor on an unticked item, so a space must be refused.
  const model full = own_list({.cursor = 1, .ticked = {0}, .max = 1, .window = {80, 10}});
  const model refused = full.Update(characters(" ")).first;
  // The refusal takes the line that is otherwise blank above the footer, so the screen keeps its
  // height when one appears or goes.
  EXPECT_EQ(refused.View(),
            "  [x] item 0\n> [ ] item 1\n  [ ] item 2\nTick at most 1.\n"
            "space tick \xc2\xb7 a all \xc2\xb7 enter done \xc2\xb7 q cancel\n");
  const model resized = refused.Update(terminal::window_size_msg{80, 12}).first;
  EXPECT_EQ(resized.refusal, "Tick at most 1.") << "a resize is not a key";
  // This key is bound to nothing, so the only thing it can change is the refusal.
  const model moved = resized.Update(characters("x")).first;
  EXPECT_EQ(moved.refusal, "") << "any key clears it, bound or not";
  // The windows differ, 10 rows against 12, but three items fit in both, so the views must match
  // once the refusal is gone.
  EXPECT_EQ(moved.View(), full.View());
}

TEST(own_list_view, the_screen) {
  struct row {
    const char* name;
    start from;
    std::vector<key_msg> keys;
    std::string view;
  };
  // The escaped bytes are the UTF-8 form of a middle dot.
  const std::string footer = "space tick \xc2\xb7 a all \xc2\xb7 enter done \xc2\xb7 q cancel\n";
  // The counts beside the arrows and the items shown add up to the whole list: page up from 50
  // leaves 45 above, 5 shown and 50 below, 100 in all. In a list that scrolls, an arrow with
  // nothing to count leaves its line blank, so the items do not shift. At a width of 10, the mark,
  // the box and "item" use up every column and the number is cut off.
  const row rows[] = {
      {"no question line without a prompt",
       {},
       {},
       "> [ ] item 0\n  [ ] item 1\n  [ ] item 2\n\n" + footer},
      {"the question",
       {.ticked = {2}, .question = "Which?"},
       {named("down")},
       "Which?\n\n  [ ] item 0\n> [ ] item 1\n  [x] item 2\n\n" + footer},
      {"scrolled to the end",
       {.items = 100, .window = {80, 10}},
       {named("end")},
       "  \xe2\x86\x91 95 more\n  [ ] item 95\n  [ ] item 96\n  [ ] item 97\n  [ ] item 98\n"
       "> [ ] item 99\n\n\n" +
           footer},
      {"at the top, nothing hidden above",
       {.items = 100, .window = {80, 10}},
       {named("down")},
       "\n  [ ] item 0\n> [ ] item 1\n  [ ] item 2\n  [ ] item 3\n  [ ] item 4\n"
       "  \xe2\x86\x93 95 more\n\n" +
           footer},
      {"hidden on both sides",
       {.items = 100, .cursor = 50, .window = {80, 10}},
       {named("pgup")},
       "  \xe2\x86\x91 45 more\n> [ ] item 45\n  [ ] item 46\n  [ ] item 47\n  [ ] item 48\n"
       "  [ ] item 49\n  \xe2\x86\x93 50 more\n\n" +
           footer},
      {"a window of two rows shows the cursor's item alone",
       {.items = 100, .cursor = 7, .window = {80, 2}, .question = "Which?"},
       {},
       "> [ ] item 7\n"},
      {"items cut to the width, the question too",
       {.window = {10, 24}, .question = "Which one of these?"},
       {},
       "Which one \n\n> [ ] item\n  [ ] item\n  [ ] item\n\n" + footer},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    model m = own_list(r.from);
    // The keys go through Update one by one, since the first row shown depends on the moves made
    // before and not only on where the cursor ends.
    for (const key_msg& key : r.keys) m = m.Update(key).first;
    EXPECT_EQ(m.View(), r.view);
  }
}

TEST(own_list_view, items_are_shown_as_text) {
  struct row {
    const char* name;
    std::string item;
    std::string shown;
  };
  // A control character becomes a caret and the character 64 places above it: escape, 27, gives
  // "[" at 91, and a line feed, 10, gives "J" at 74. Bytes that are not valid UTF-8 become one
  // replacement character each, so a three-byte character cut to two gives two. Some literals are
  // split because a hex escape would otherwise take in the digit or letter after it.
  const row rows[] = {
      {"colour", "\x1b[31mred\x1b[0m", "^[[31mred^[[0m"},
      {"a clipboard write", "\x1b]52;c;aGk=\x07", "^[]52;c;aGk=^G"},
      {"a link", "\x1b]8;;http://x\x1b\\l\x1b]8;;\x1b\\", "^[]8;;http://x^[\\l^[]8;;^[\\"},
      {"a line break and a carriage return", "a\nb\rc", "a^Jb^Mc"},
      {"a tab", "a\tb", "a^Ib"},
      {"a C1 control sequence introducer",
       "\xc2\x9b"
       "2J",
       "\xef\xbf\xbd"
       "2J"},
      {"an invalid byte",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"a cut character", "a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The item list is not empty, so it replaces the numbered ones and the screen holds this item
    // alone, under the cursor.
    const model m = own_list({.window = {80, 24}}, {r.item});
    EXPECT_EQ(m.View(), "> [ ] " + r.shown +
                            "\n\nspace tick \xc2\xb7 a all \xc2\xb7 enter done "
                            "\xc2\xb7 q cancel\n");
  }
}

TEST(own_list_update, a_resize_keeps_the_cursor_in_view) {
  // At 50 rows the window has room for 45 items, so the jump to the end leaves a first row that is
  // too early once the window shrinks to 5 items.
  model m = own_list({.items = 1000, .window = {80, 50}});
  m = m.Update(characters("G")).first;
  m = m.Update(terminal::window_size_msg{80, 10}).first;
  // The mark is part of the text searched for, so the item must be both on the screen and under
  // the cursor.
  EXPECT_NE(m.View().find("> [ ] item 999\n"), std::string::npos);
  m = m.Update(terminal::window_size_msg{80, 40}).first;
  EXPECT_NE(m.View().find("> [ ] item 999\n"), std::string::npos);
  // Growing to 40 rows makes room for 35 items, and the list has to scroll back to fill them: 1000
  // less 35 leaves 965 hidden above. Keeping the old first row would have left most of the window
  // empty.
  EXPECT_NE(m.View().find("\xe2\x86\x91 965 more\n"), std::string::npos);
}

}  // namespace
