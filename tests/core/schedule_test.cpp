// The redraw schedule: when frames are due and which frame each tick draws, with the time passed
// in by hand.

#include "core/schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/frame.hpp"
#include "market_views.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

namespace {

using namespace std::chrono_literals;
using terminal::drawn_frame;
using terminal::redraw_schedule;
using terminal::window_size_msg;

using clock_time = redraw_schedule::clock::time_point;
using offset = std::chrono::nanoseconds;

constexpr terminal::width_rules narrow{false};
constexpr clock_time start{1h};  // any point will do: nothing here reads a clock
constexpr offset period = redraw_schedule::period;

const std::string checklist(market_views::at_start);
const std::string checklist_after_down(market_views::after_down);

// The frame that takes the screen from `last` to `text`, as frame composition gives it.
std::string frame(const drawn_frame& last, const std::string& text, window_size_msg size) {
  // The expected bytes come from the composer itself. These tests therefore check which text,
  // earlier frame and size the schedule picks, not whether the bytes draw the right picture.
  return terminal::compose_frame(last, text, size, narrow).bytes;
}

struct due_row {
  const char* name;
  // Run on a new schedule that began at `start`. Ticks inside the events must be given times
  // counted from the same `start`, or the expected offsets mean nothing.
  std::function<void(redraw_schedule&)> events;
  std::optional<offset> due;  // after the start; none: the clock sleeps without a deadline
};

TEST(terminal_core_schedule, the_next_tick_is_due_only_while_text_waits) {
  const due_row rows[] = {
      {"nothing handed over", [](redraw_schedule&) {}, std::nullopt},
      {"a size, but no text",
       [](redraw_schedule& s) {
         s.resize({80, 24});
       },
       std::nullopt},
      {"the first text, before any size: one period after the start",
       [](redraw_schedule& s) { s.show(checklist); }, period},
      {"the first tick comes when the size is known",
       [](redraw_schedule& s) {
         // Text before size: the wait of one period seen in the row above is given up as soon as
         // the size arrives, and the tick is due at the start itself.
         s.show(checklist);
         s.resize({80, 24});
       },
       0ns},
      {"text after a tick: a period after that tick",
       [](redraw_schedule& s) {
         // The period is counted from the tick that was made, not from a fixed grid: a tick at 5ms
         // puts the next one at 5ms plus a period, not at two periods.
         s.show(checklist);
         (void)s.tick(start + 5ms);
         s.show(checklist_after_down);
       },
       5ms + period},
      {"a resize after the first tick hurries nothing",
       [](redraw_schedule& s) {
         // Unlike the first size, a later resize does not bring the deadline forward. The new text
         // waits for its full period after the last tick.
         s.show(checklist);
         (void)s.tick(start + 5ms);
         s.resize({40, 24});
         s.show(checklist);
       },
       5ms + period},
      {"the text on the screen handed over again: nothing waits, no tick comes",
       [](redraw_schedule& s) {
         s.show(checklist);
         (void)s.tick(start + 5ms);
         // The text equals what was drawn, so handing it over leaves nothing waiting, and the
         // clock can sleep without a deadline.
         s.show(checklist);
       },
       std::nullopt},
      {"a tick that drew the waiting text: idle again",
       [](redraw_schedule& s) {
         s.show(checklist);
         (void)s.tick(start + 5ms);
       },
       std::nullopt},
      {"a fresh start before any frame: nothing to draw",
       [](redraw_schedule& s) { s.draw_afresh(); }, std::nullopt},
      {"the last frame drew the waiting text: idle again",
       [](redraw_schedule& s) {
         // last_frame() uses up the waiting text as a tick does, so no later tick is asked for.
         s.show(checklist);
         (void)s.last_frame();
       },
       std::nullopt},
  };
  for (const due_row& row : rows) {
    SCOPED_TRACE(row.name);
    redraw_schedule schedule(start, narrow);
    row.events(schedule);
    const std::optional<clock_time> expected =
        row.due ? std::optional(start + *row.due) : std::nullopt;
    // A missing deadline must compare equal to a missing one. A deadline far in the future would
    // fail the rows without a due time.
    EXPECT_EQ(schedule.next_tick(), expected);
  }
}

struct due_at_row {
  const char* name;
  std::function<void(redraw_schedule&)> events;
  offset now;  // after the start
  bool due;
};

// The limit is inclusive: one nanosecond before the period has passed the tick is not due, and
// exactly at the period it is. No row gives a size, so the first tick is due a period after the
// start.
TEST(terminal_core_schedule, a_tick_is_due_once_its_time_has_come_and_text_waits) {
  const due_at_row rows[] = {
      {"nothing waits, however late", [](redraw_schedule&) {}, 1h, false},
      {"text waits, a period after the start: not yet", [](redraw_schedule& s) { s.show("a"); },
       period - 1ns, false},
      {"text waits, a period after the start: now", [](redraw_schedule& s) { s.show("a"); }, period,
       true},
      {"text waits, long past its tick", [](redraw_schedule& s) { s.show("a"); }, 1h, true},
      {"the text drawn, handed over again, long after",
       [](redraw_schedule& s) {
         s.show("a");
         (void)s.tick(start + period);
         // Time alone makes no tick due: the same text an hour later leaves nothing to draw.
         s.show("a");
       },
       1h, false},
  };
  for (const due_at_row& row : rows) {
    SCOPED_TRACE(row.name);
    redraw_schedule schedule(start, narrow);
    row.events(schedule);
    EXPECT_EQ(schedule.due(start + row.now), row.due);
  }
}

struct tick_row {
  const char* name;
  std::function<void(redraw_schedule&)> before;  // what happened since the first frame
  std::string expected;                          // what the next tick writes
};

TEST(terminal_core_schedule, each_tick_draws_the_latest_text_from_what_the_screen_shows) {
  // The text on the screen and its line count. The checklist has seven line breaks, so eight lines
  // with the empty one at the end.
  const drawn_frame shown{checklist, 8};
  const tick_row rows[] = {
      {"a burst within one period draws once, the latest text",
       [](redraw_schedule& s) {
         // The expected frame goes from the screen's text straight to the last one handed over.
         // Comparing with the text last handed over, instead of the text last drawn, would give
         // wrong bytes here and in the row that comes back to the drawn text.
         s.show(checklist_after_down);
         s.show(checklist);
         s.show(checklist_after_down);
       },
       frame(shown, checklist_after_down, {80, 24})},
      {"text the screen already shows writes nothing",
       [](redraw_schedule& s) { s.show(checklist); }, ""},
      {"keys that come back to the drawn text write nothing",
       [](redraw_schedule& s) {
         s.show(checklist_after_down);
         s.show(checklist);
       },
       ""},
      {"a resize forgets the last text: the same text is drawn whole, cut to the new width",
       [](redraw_schedule& s) {
         // The text is forgotten but the count of eight lines is kept: the next frame still goes
         // back over the old lines, yet takes none of them as already right.
         s.resize({10, 24});
         s.show(checklist);
       },
       frame({"", 8}, checklist, {10, 24})},
      {"the same size again forgets nothing: the frame on the screen is still right",
       [](redraw_schedule& s) {
         s.resize({80, 24});
         s.show(checklist);
       },
       ""},
      {"a change of height alone draws the frame whole, its last rows lines",
       [](redraw_schedule& s) {
         // A new height counts as a new size even when the width stays, so the old text may not be
         // used to skip lines here either.
         s.resize({80, 5});
         s.show(checklist);
       },
       frame({"", 8}, checklist, {80, 5})},
      {"empty text is drawn as one space", [](redraw_schedule& s) { s.show(""); },
       frame(shown, " ", {80, 24})},
      {"a fresh start draws the text last drawn again, whole, going back over nothing",
       [](redraw_schedule& s) { s.draw_afresh(); }, frame({}, checklist, {80, 24})},
      {"a fresh start draws the latest text, whole, going back over nothing",
       [](redraw_schedule& s) {
         // Unlike a resize, a fresh start forgets the line count as well. The expected frame
         // begins from an empty drawn_frame, so it does not move up over rows that are no longer
         // its own.
         s.show(checklist_after_down);
         s.draw_afresh();
       },
       frame({}, checklist_after_down, {80, 24})},
      {"dropped text is not drawn",
       [](redraw_schedule& s) {
         s.show(checklist_after_down);
         s.drop_waiting();
       },
       ""},
  };
  for (const tick_row& row : rows) {
    SCOPED_TRACE(row.name);
    redraw_schedule schedule(start, narrow);
    schedule.resize({80, 24});
    schedule.show(checklist);
    // Every row builds on this first frame, so a mismatch stops the test here rather than failing
    // the rows for the wrong reason.
    ASSERT_EQ(schedule.tick(start), frame({}, checklist, {80, 24}));
    row.before(schedule);
    // One period later the tick is no longer held back by time, so an empty result means there was
    // nothing to write.
    EXPECT_EQ(schedule.tick(start + period), row.expected);
  }
}

// Shrunk below the frame, the window pushes its first lines above the top row; grown again, a
// terminal may bring them back. The frame after the growth goes back over all of them.
TEST(terminal_core_schedule, a_window_shrunk_below_the_frame_and_grown_back_redraws_it_all) {
  redraw_schedule schedule(start, narrow);
  schedule.resize({80, 24});
  schedule.show(checklist);
  ASSERT_EQ(schedule.tick(start), frame({}, checklist, {80, 24}));
  schedule.resize({80, 5});
  schedule.show(checklist);
  // The line count stays at eight although the window has five rows.
  EXPECT_EQ(schedule.tick(start + period), frame({"", 8}, checklist, {80, 5}));
  schedule.show(checklist_after_down);
  // The text is known again after the whole redraw, so this frame is composed against it. Its line
  // count must still be eight, not the five that fit.
  EXPECT_EQ(schedule.tick(start + 2 * period),
            frame({checklist, 8}, checklist_after_down, {80, 5}));
  schedule.resize({80, 24});
  schedule.show(checklist_after_down);
  // Had the count fallen to five, this frame would start too low and leave the first lines of the
  // old one above it.
  EXPECT_EQ(schedule.tick(start + 3 * period), frame({"", 8}, checklist_after_down, {80, 24}));
}

TEST(terminal_core_schedule, the_last_frame_draws_what_waits_and_only_that) {
  redraw_schedule schedule(start, narrow);
  EXPECT_EQ(schedule.last_frame(), "") << "nothing was ever handed over";
  schedule.show(checklist);
  // last_frame() takes no time and waits for no period or size. Without a resize the size is 0 by
  // 0, which is what the composer is given here.
  EXPECT_EQ(schedule.last_frame(), frame({}, checklist, {0, 0})) << "before any tick or size";
  EXPECT_EQ(schedule.last_frame(), "") << "drawn already";
  schedule.show(checklist_after_down);
  // This frame starts from the checklist, so last_frame() also records what it drew, as a tick
  // does.
  EXPECT_EQ(schedule.last_frame(), frame({checklist, 8}, checklist_after_down, {0, 0}));
}

}  // namespace
