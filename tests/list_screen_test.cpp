// What a person sees of the lists: the checklist run through the loop with no terminal, keys
// typed, windows resized, and the screen read back row by row.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model.hpp"
#include <mvuterm/core/headless.hpp>

namespace {

using lines = std::vector<std::string>;
using terminal::screen_position;
using kit = terminal::headless<model>;

// The rows of a screen `height` high: `top`, then blank rows.
lines screen(lines top, std::size_t height) {
  top.resize(height);
  return top;
}

const std::string question = "What should we buy at the market?";
const std::string footer = "Press q to quit.";
const std::string own_footer = "space tick \xc2\xb7 a all \xc2\xb7 enter done \xc2\xb7 q cancel";

TEST(market_screen, keys_typed_then_q_leave_the_last_frame_and_the_cursor_under_it) {
  kit run(starting_model());
  EXPECT_EQ(run.rows(), screen({question, "", "> [ ] Buy carrots", "  [ ] Buy celery",
                                "  [ ] Buy kohlrabi", "", footer},
                               24));
  run.keys({"j", " ", "q"}).run_commands();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.rows(), screen({question, "", "  [ ] Buy carrots", "> [x] Buy celery",
                                "  [ ] Buy kohlrabi", "", footer},
                               24));
  // Where the shell's prompt will go.
  EXPECT_EQ(run.cursor(), (screen_position{7, 0}));
}

TEST(market_screen, a_window_shrunk_below_the_list_shows_its_last_lines_and_grown_back_one_list) {
  kit run(starting_model(), {80, 10});
  run.resize(80, 5).keys({"j"});
  EXPECT_EQ(run.rows(), (lines{"> [ ] Buy celery", "  [ ] Buy kohlrabi", "", footer, ""}));
  // The rows that the shrink pushed above the top come back as the window grows, carrots with
  // the cursor as they were before the move; the redraw goes back over them, and one list shows.
  run.resize(80, 10);
  EXPECT_EQ(run.rows(), screen({question, "", "  [ ] Buy carrots", "> [ ] Buy celery",
                                "  [ ] Buy kohlrabi", "", footer},
                               10));
  EXPECT_EQ(run.cursor(), (screen_position{7, 0}));
}

TEST(market_screen, a_narrow_window_cuts_every_line_and_wraps_none) {
  kit run(starting_model(), {14, 9});
  run.keys({"j", " ", "j"});
  EXPECT_EQ(run.rows(), screen({"What should we", "", "  [ ] Buy carr", "  [x] Buy cele",
                                "> [ ] Buy kohl", "", "Press q to qui"},
                               9));
}

model own_list(std::size_t items,
               std::size_t max_ticked = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::string> choices;
  for (std::size_t i = 0; i < items; ++i) choices.push_back("item " + std::to_string(i));
  return {
      .cursor = 0,
      .choices = choices,
      .selected = std::make_shared<tick_set>(),
      .settings = own_list_settings("", 0, max_ticked, {}),
  };
}

TEST(own_list_screen, a_long_list_scrolls_in_a_window_of_ten_rows) {
  const struct {
    const char* name;
    std::string keys;
    lines rows;
  } rows[] = {
      {"at the start",
       "",
       {"", "> [ ] item 0", "  [ ] item 1", "  [ ] item 2", "  [ ] item 3", "  [ ] item 4",
        "  \xe2\x86\x93 95 more", "", own_footer, ""}},
      {"at the end",
       "G",
       {"  \xe2\x86\x91 95 more", "  [ ] item 95", "  [ ] item 96", "  [ ] item 97",
        "  [ ] item 98", "> [ ] item 99", "", "", own_footer, ""}},
      {"a page down and a tick",
       "\x1b[6~ ",
       {"  \xe2\x86\x91 1 more", "  [ ] item 1", "  [ ] item 2", "  [ ] item 3", "  [ ] item 4",
        "> [x] item 5", "  \xe2\x86\x93 94 more", "", own_footer, ""}},
      {"back to the top from the end",
       "Gg",
       {"", "> [ ] item 0", "  [ ] item 1", "  [ ] item 2", "  [ ] item 3", "  [ ] item 4",
        "  \xe2\x86\x93 95 more", "", own_footer, ""}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    kit run(own_list(100), {80, 10});
    run.keys({r.keys});
    EXPECT_EQ(run.rows(), r.rows);
    EXPECT_EQ(run.cursor(), (screen_position{9, 0}));
  }
}

TEST(own_list_screen, a_resize_refits_the_list_to_the_window) {
  kit run(own_list(100), {80, 10});
  run.keys({"G"}).resize(30, 6);
  // Six rows hold the cursor's item alone between the lines that count the others, and the
  // footer, cut to the width.
  EXPECT_EQ(run.rows(), (lines{"  \xe2\x86\x91 99 more", "> [ ] item 99", "", "",
                               "space tick \xc2\xb7 a all \xc2\xb7 enter don", ""}));
  run.resize(80, 10);
  EXPECT_EQ(run.rows(),
            (lines{"  \xe2\x86\x91 95 more", "  [ ] item 95", "  [ ] item 96", "  [ ] item 97",
                   "  [ ] item 98", "> [ ] item 99", "", "", own_footer, ""}));
}

TEST(own_list_screen, a_refused_key_shows_why_and_enter_accepts_with_the_list_left_on_screen) {
  kit run(own_list(3, 1), {80, 8});
  run.keys({" ", "j", " "});
  EXPECT_EQ(run.rows(), (lines{"  [x] item 0", "> [ ] item 1", "  [ ] item 2", "Tick at most 1.",
                               own_footer, "", "", ""}));
  run.keys({"\r"}).run_commands();
  EXPECT_TRUE(run.ended());
  EXPECT_TRUE(run.model().accepted);
  EXPECT_EQ(run.rows(),
            (lines{"  [x] item 0", "> [ ] item 1", "  [ ] item 2", "", own_footer, "", "", ""}));
  EXPECT_EQ(run.cursor(), (screen_position{5, 0}));
}

}  // namespace
