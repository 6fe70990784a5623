// The example programs' models through the test kit: keys and messages in, the screen a person
// would see read back, with no terminal and no waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "countdown.hpp"
#include "menu.hpp"
#include "progress.hpp"
#include <mvuterm/core/headless.hpp>

namespace {

using lines = std::vector<std::string>;
using terminal::headless;

// The rows of a screen `height` high: `top`, then blank rows.
lines screen(lines top, std::size_t height) {
  // Resizing adds empty strings for the blank rows. It would also drop rows beyond the height
  // without a word, so `height` must be at least the number of rows in `top`.
  top.resize(height);
  return top;
}

const std::string menu_footer = "j/k move, enter picks, q cancels";

// Eight rows, to match the window of 40 by 8 that the table's test opens: title, blank, three
// items, blank, footer, and the one row left under the view. Another number of items or another
// height needs a change here too.
lines menu_screen(const char* first, const char* second, const char* third) {
  return {"Pick one:", "", first, second, third, "", menu_footer, ""};
}

TEST(menu_screen, keys_move_the_cursor_pick_and_cancel) {
  const struct {
    const char* name;
    // How bytes are grouped into reads matters: ESC alone in a read is the esc key, while ESC, "["
    // and "A" in one read are the up arrow. One read may also hold several keys, as "jjjj" does.
    std::vector<std::string> reads;  // each the bytes of one read
    lines shown;
    bool ended;
    // Picking and cancelling both end the run; only this tells them apart.
    bool chosen;
  } rows[] = {
      {"the first view", {}, menu_screen("> apple", "  banana", "  cherry"), false, false},
      {"j moves down", {"j"}, menu_screen("  apple", "> banana", "  cherry"), false, false},
      {"the down arrow too",
       {"\x1b[B"},
       menu_screen("  apple", "> banana", "  cherry"),
       false,
       false},
      {"k at the top stays", {"k"}, menu_screen("> apple", "  banana", "  cherry"), false, false},
      {"past the end stays on the last",
       {"jjjj"},
       menu_screen("  apple", "  banana", "> cherry"),
       false,
       false},
      {"the up arrow moves back",
       {"jj", "\x1b[A"},
       menu_screen("  apple", "> banana", "  cherry"),
       false,
       false},
      {"a key of no meaning changes nothing",
       {"x", "\x1b[C"},
       menu_screen("> apple", "  banana", "  cherry"),
       false,
       false},
      {"enter picks the item under the cursor",
       {"j", "\r"},
       menu_screen("  apple", "> banana", "  cherry"),
       true,
       true},
      {"q cancels", {"j", "q"}, menu_screen("  apple", "> banana", "  cherry"), true, false},
      {"esc cancels", {"\x1b"}, menu_screen("> apple", "  banana", "  cherry"), true, false},
      {"ctrl+c cancels", {"\x03"}, menu_screen("> apple", "  banana", "  cherry"), true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    headless<menu> run(menu{.choices = {"apple", "banana", "cherry"}}, {40, 8});
    // One call for each read keeps the grouping of the row. For "jj" and then the up arrow, the
    // cursor goes from 0 to 2 and back to 1, banana.
    for (const std::string& read : row.reads) run.keys({read});
    // Quitting is a command, so the commands the keys asked for have to run before ended() is
    // read.
    run.run_commands();
    EXPECT_EQ(run.rows(), row.shown);
    EXPECT_EQ(run.ended(), row.ended);
    EXPECT_EQ(run.model().chosen, row.chosen);
  }
}

TEST(menu_screen, a_narrow_window_cuts_the_items_and_a_pick_is_still_the_whole_item) {
  // At 8 cells the cursor mark takes two and leaves six for the item, "a rath"; the title loses
  // its colon the same way. Seven rows hold the view of two items and one blank row.
  headless<menu> run(menu{.choices = {"a rather long item", "short"}}, {8, 7});
  EXPECT_EQ(run.rows(), (lines{"Pick one", "", "> a rath", "  short", "", "j/k move", ""}));
  run.keys({"\r"});
  // The item is looked up in the model by the cursor, so the cut on the screen has no part in what
  // was picked.
  EXPECT_EQ(run.model().choices[run.model().cursor], "a rather long item");
}

using std::chrono::milliseconds;

TEST(countdown_screen, ticks_count_down_to_zero_and_end_the_run) {
  // No delay: the kit runs each tick's command at once, and each asks for the next.
  headless<countdown> run(countdown{.left = 3, .delay = milliseconds(0)}, {20, 3});
  // The first view is drawn before any command has run, so the count still stands at its start.
  EXPECT_EQ(run.rows(), screen({"3"}, 3));
  run.run_commands();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.model().left, 0);
  EXPECT_EQ(run.rows(), screen({"0"}, 3));
}

// Ticks are sent by hand and the commands they ask for are left unrun. With no delay, run_commands
// would go straight on to zero, as in the test above, and the steps between could not be checked.
TEST(countdown_screen, each_tick_is_one_less) {
  headless<countdown> run(countdown{.left = 3, .delay = milliseconds(0)}, {20, 3});
  for (const char* shown : {"2", "1", "0"}) {
    SCOPED_TRACE(shown);
    run.send(tick{});
    EXPECT_EQ(run.rows(), screen({shown}, 3));
  }
}

TEST(countdown_screen, q_stops_it_before_zero) {
  headless<countdown> run(countdown{.left = 5, .delay = milliseconds(0)}, {20, 3});
  // Left to itself, run_commands would take this count to zero. After "q" it must stop at 5: the
  // quit ends the run before a tick is counted.
  run.keys({"q"}).run_commands();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.model().left, 5);
  EXPECT_EQ(run.rows(), screen({"5"}, 3));
}

// The count must not pass below zero: a tick taken before the check for the end would show here as
// -1.
TEST(countdown_screen, from_zero_it_ends_at_once) {
  headless<countdown> run(countdown{.left = 0, .delay = milliseconds(0)}, {20, 3});
  run.run_commands();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.rows(), screen({"0"}, 3));
}

// The bar has 20 places of 5 percent each, rounded down: 4 fills none, 5 fills one, 52 fills ten
// and 99 fills nineteen, so the bar is full only at 100. The number is padded to three places,
// which keeps the line at one length.
TEST(progress_screen, the_bar_follows_the_reports_and_ends_the_run_when_full) {
  const struct {
    int percent;
    const char* bar;
    bool ended;
  } reports[] = {
      {4, "[                    ]   4%", false},  {5, "[#                   ]   5%", false},
      {52, "[##########          ]  52%", false}, {99, "[################### ]  99%", false},
      {100, "[####################] 100%", true},
  };
  // One run takes all the reports in turn, so the report of 100, which ends it, has to stay last
  // in the table.
  headless<bar> run(bar{}, {40, 3});
  EXPECT_EQ(run.rows(), screen({"[                    ]   0%", "q cancels"}, 3));
  for (const auto& report : reports) {
    SCOPED_TRACE(report.percent);
    // Running the commands after each report lets a quit take effect at once, so a run that ended
    // too early fails at the very report that caused it.
    run.send(progress{report.percent}).run_commands();
    EXPECT_EQ(run.rows(), screen({report.bar, "q cancels"}, 3));
    EXPECT_EQ(run.ended(), report.ended);
  }
}

TEST(progress_screen, q_cancels_with_the_bar_where_it_stood) {
  headless<bar> run(bar{}, {40, 3});
  // At 40 percent 40 / 5 = 8 places are filled. The quit must leave both the model's number and
  // the drawn bar as the last report set them.
  run.send(progress{40}).keys({"q"}).run_commands();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.model().percent, 40);
  EXPECT_EQ(run.rows(), screen({"[########            ]  40%", "q cancels"}, 3));
}

}  // namespace
