#pragma once
// The checklist: what to pick from, which item the cursor is on, and which items are ticked.
// A plain value that the terminal loop drives; it sees messages, never bytes, and returns
// text, never escape sequences. One model serves both lists the program shows: the market list,
// and a list of the user's own, which differ only in their settings.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items.hpp"
#include "ticks.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

// What a key does to the list.
enum class list_action {
  quit,
  accept,
  up,
  down,
  page_up,
  page_down,
  first,
  last,
  tick,
  all,
  invert
};

// The key texts that do one action. Fixed when the program is built, so that the tables of
// bindings take no memory when it starts.
struct binding {
  std::initializer_list<std::string_view> keys;
  list_action action;
};

// How one kind of list looks and what its keys do. It lives for the whole run, and every copy of
// the model points at it.
struct list_settings {
  std::string question;  // the line above the items, with an empty line under it; "" for none
  std::string footer;    // the line under the items
  std::span<const binding> keys;
  // A list of the user's own fits the window: it shows only the rows of items that fit, scrolls
  // to keep the cursor's item in view, and shows its items as text cut to the width. The market
  // list always shows every line as it is.
  bool fits_window = false;
  std::size_t min_ticked = 0;  // fewest ticked items that the list may be accepted with
  std::size_t max_ticked = std::numeric_limits<std::size_t>::max();  // the most ticked at once
  terminal::width_rules widths{};
};

// The market list's settings: its question, its footer, and keys to move, tick and quit.
[[nodiscard]] std::shared_ptr<const list_settings> market_settings();

// A list of the user's own, under `question` ("" for none), with its limits on ticks: keys to
// move by one, by a page and to either end, to tick one, all or the others, to accept and to
// cancel.
[[nodiscard]] std::shared_ptr<const list_settings> own_list_settings(std::string question,
                                                                     std::size_t min_ticked,
                                                                     std::size_t max_ticked,
                                                                     terminal::width_rules widths);

struct model {
  std::int64_t cursor = 0;  // index of the highlighted item, never out of range
  item_list choices;        // the items, in display order; every copy shares them
  // The ticked items, by index. Every copy of the model shares this one set, which lives for the
  // whole run: Update ticks in place and reports the cursor through the model it returns.
  std::shared_ptr<tick_set> selected;
  std::shared_ptr<const list_settings> settings = market_settings();

  // What a list that fits the window keeps between keys: the window, the first item shown, the
  // reason the last key was refused (shown until the next key), and whether the list was
  // accepted rather than cancelled.
  terminal::window_size_msg window{};
  std::int64_t top = 0;
  std::string refusal{};
  bool accepted = false;

  // The command to run at start: none.
  [[nodiscard]] terminal::command Init() const;

  // The next model and command for one message. A key does what its binding says: the market
  // list moves the cursor (up/k, down/j, stopping at the ends), ticks or unticks the item under
  // it (enter, space) or quits (q, ctrl+c); every other key and message changes nothing. A list
  // of the user's own also keeps the window's size, refuses a key that would break a limit on
  // ticks, and quits as accepted on enter.
  [[nodiscard]] std::pair<model, terminal::command> Update(const terminal::msg& message) const;

  // The screen: the question, the items with cursor and tick marks, and the footer.
  [[nodiscard]] std::string View() const;
};

// The model the program starts with: the cursor on the first of three things to buy, nothing
// ticked, and a new set of ticks for the run.
[[nodiscard]] model starting_model();
