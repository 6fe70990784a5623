#pragma once
// The checklist: what to buy, which item the cursor is on, and which items are ticked.
// A plain value that the terminal loop drives; it sees messages, never bytes, and returns
// text, never escape sequences.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/message.hpp"

struct model {
  std::int64_t cursor = 0;           // index of the highlighted item, never out of range
  std::vector<std::string> choices;  // the items, in display order
  // The ticked items, by index. Every copy of the model shares this one set, which lives for the
  // whole run: Update ticks in place and reports the cursor through the model it returns.
  std::shared_ptr<std::set<std::int64_t>> selected;

  // The command to run at start: none.
  [[nodiscard]] terminal::command Init() const;

  // The next model and command for one message. Keys move the cursor (up/k, down/j, stopping at
  // the ends), tick or untick the item under it (enter, space) or quit (q, ctrl+c); every other
  // key and message changes nothing.
  [[nodiscard]] std::pair<model, terminal::command> Update(const terminal::msg& message) const;

  // The screen: the question, the items with cursor and tick marks, and how to quit.
  [[nodiscard]] std::string View() const;
};

// The model the program starts with: the cursor on the first of three things to buy, nothing
// ticked, and a new set of ticks for the run.
[[nodiscard]] model starting_model();
