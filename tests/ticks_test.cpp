// The ticks of a list: which indices each change leaves ticked, across the edges of the words
// they are kept in, and when two sets hold the same ticks.

#include "ticks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using indices = std::vector<std::int64_t>;

// Gives 0 to count - 1 in increasing order, and an empty list for 0: first(65) ends at 64, the
// lowest bit of the second word.
indices first(std::int64_t count) {
  indices all;
  for (std::int64_t i = 0; i < count; ++i) all.push_back(i);
  return all;
}

// Keeps the increasing order of first(), which the comparison with the set's iteration depends on.
indices all_but(std::int64_t count, const indices& left_out) {
  indices kept;
  for (const std::int64_t i : first(count)) {
    if (std::find(left_out.begin(), left_out.end(), i) == left_out.end()) kept.push_back(i);
  }
  return kept;
}

// Builds the set through insert alone, so a row's start never depends on tick_all or invert, which
// the rows test.
tick_set with(const indices& ticked) {
  tick_set ticks;
  for (const std::int64_t index : ticked) ticks.insert(index);
  return ticks;
}

TEST(model_ticks, each_change_leaves_these_ticked) {
  struct row {
    const char* name;
    indices start;
    // Runs once, on a fresh set that holds just the ticks of `start`.
    std::function<void(tick_set&)> change;
    indices ticked;  // in increasing order
  };
  const row rows[] = {
      {"ticks on both sides of a word's edge",
       {},
       [](tick_set& t) {
         // Out of order on purpose: 128 grows the set to three words at once, and the later ticks
         // land in words already there, yet iteration must still give them sorted.
         for (const std::int64_t i : {128, 64, 63, 0, 127}) t.insert(i);
       },
       {0, 63, 64, 127, 128}},
      {"a tick twice is one tick", {5}, [](tick_set& t) { t.insert(5); }, {5}},
      {"an untick of an unticked item changes nothing", {3}, [](tick_set& t) { t.erase(70); }, {3}},
      {"an untick past every tick changes nothing",
       {},
       [](tick_set& t) { t.erase(1'000'000); },
       {}},
      {"unticks the last of a word", {63, 64}, [](tick_set& t) { t.erase(63); }, {64}},
      {"clears every tick", {1, 64, 200}, [](tick_set& t) { t.clear(); }, {}},
      {"all of no items", {}, [](tick_set& t) { t.tick_all(0); }, {}},
      {"all of one item", {}, [](tick_set& t) { t.tick_all(1); }, {0}},
      {"all of a word less one", {}, [](tick_set& t) { t.tick_all(63); }, first(63)},
      {"all of a whole word", {}, [](tick_set& t) { t.tick_all(64); }, first(64)},
      {"all of a word and one", {}, [](tick_set& t) { t.tick_all(65); }, first(65)},
      {"all of fewer items than were ticked",
       {1, 100},
       [](tick_set& t) { t.tick_all(3); },
       first(3)},
      {"inverts none into all", {}, [](tick_set& t) { t.invert(65); }, first(65)},
      {"inverts all into none", first(64), [](tick_set& t) { t.invert(64); }, {}},
      {"inverts across a word's edge",
       {0, 63, 64},
       [](tick_set& t) { t.invert(130); },
       all_but(130, {0, 63, 64})},
      {"inverts twice into the same",
       {2, 70},
       [](tick_set& t) {
         // 71 is the smallest count that covers the tick at 70. The first call leaves 71 - 2 = 69
         // ticks, the second 71 - 69 = 2.
         t.invert(71);
         t.invert(71);
       },
       {2, 70}},
      {"ticks after inverting",
       {},
       [](tick_set& t) {
         // Inverting gives 0, 1 and 2 in a single word; 200 is in word 3, so the insert has to
         // grow what invert sized.
         t.invert(3);
         t.insert(200);
         t.erase(1);
       },
       {0, 2, 200}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    tick_set ticks = with(r.start);
    r.change(ticks);
    EXPECT_EQ(indices(ticks.begin(), ticks.end()), r.ticked);
    // The size is a counter kept apart from the bits, so a right iteration does not prove it
    // right.
    EXPECT_EQ(ticks.size(), r.ticked.size());
    EXPECT_EQ(ticks.empty(), r.ticked.empty());
    // One index past the last tick, so that an unticked item after it is asked for too. After
    // first(64) that is 64, which lies beyond the only word.
    const std::int64_t past = r.ticked.empty() ? 0 : r.ticked.back() + 1;
    for (std::int64_t i = 0; i <= past; ++i) {
      const bool expected = std::find(r.ticked.begin(), r.ticked.end(), i) != r.ticked.end();
      EXPECT_EQ(ticks.contains(i), expected) << "item " << i;
    }
  }
}

// Item 63 is the neighbour of 64 across the word's edge: unticking it must report 0 and leave 64
// alone. The second erase of 64 must not lower the count again, which the final empty() would
// show.
TEST(model_ticks, insert_and_erase_say_whether_they_changed_the_tick) {
  tick_set ticks;
  EXPECT_TRUE(ticks.insert(64));
  EXPECT_FALSE(ticks.insert(64));
  EXPECT_EQ(ticks.erase(63), 0U);
  EXPECT_EQ(ticks.erase(64), 1U);
  EXPECT_EQ(ticks.erase(64), 0U);
  EXPECT_TRUE(ticks.empty());
}

TEST(model_ticks, equal_when_the_same_items_are_ticked) {
  // Item 1000 is in word 15, so this set ends with sixteen words, all zero, against none in a set
  // never used.
  const auto grown_then_emptied = [] {
    tick_set ticks;
    ticks.insert(1000);
    ticks.erase(1000);
    return ticks;
  };
  // Eight words stay after the clear, with 7 in the first; the set it is compared with has one
  // word.
  const auto all_then_cleared = [] {
    tick_set ticks;
    ticks.tick_all(500);
    ticks.clear();
    ticks.insert(7);
    return ticks;
  };
  struct row {
    const char* name;
    tick_set a;
    tick_set b;
    bool equal;
  };
  const row rows[] = {
      {"both empty", {}, {}, true},
      {"empty, and emptied after growing", {}, grown_then_emptied(), true},
      {"one tick, kept in fewer words", {7}, all_then_cleared(), true},
      {"the same ticks in two words", {3, 90}, {90, 3}, true},
      {"a tick more", {3}, {3, 90}, false},
      {"another tick in the same word", {3}, {4}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.a == r.b, r.equal);
    // Equality treats the shorter and the longer set differently, so each pair is compared both
    // ways round.
    EXPECT_EQ(r.b == r.a, r.equal);
  }
}

}  // namespace
