/*
 * Turns a message into the list's next state, and a state into the text of its frame. A key's text
 * is looked up in the settings' bindings, and the action found runs a helper that takes the model
 * by value and hands it back changed. Which rows show is worked out by `fit`, both when the cursor
 * moves and when the frame is drawn. Ticks are changed in place in a set that copies share, so an
 * older copy sees them too, while the cursor, the first row and the refusal belong to each copy.
 */
#include "model.hpp"

#include <algorithm>
#include <variant>

#include "viewport.hpp"
#include <mvuterm/core/key.hpp>
#include <mvuterm/core/visible.hpp>

namespace {

// The settings keep a span over this table, not a copy, so it has to outlive every model.
const binding market_keys[] = {
    {{"ctrl+c", "q"}, list_action::quit},
    {{"up", "k"}, list_action::up},
    {{"down", "j"}, list_action::down},
    {{"enter", " "}, list_action::tick},
};

const binding own_list_keys[] = {
    {{"q", "esc", "ctrl+c"}, list_action::quit},
    {{"enter"}, list_action::accept},
    {{"up", "k"}, list_action::up},
    {{"down", "j"}, list_action::down},
    {{"pgup"}, list_action::page_up},
    {{"pgdown"}, list_action::page_down},
    {{"home", "g"}, list_action::first},
    {{"end", "G"}, list_action::last},
    {{" "}, list_action::tick},
    {{"a"}, list_action::all},
    {{"i"}, list_action::invert},
};

// The cursor mark, the tick mark and the brackets around it, before each item's text.
constexpr terminal::cells item_prefix_cells = 6;

// With nothing hidden the line is still there, only empty, so the rows below it stay put as the
// list scrolls. Three hidden items give the arrow followed by "3 more".
std::string hidden_line(std::string_view arrow, std::size_t hidden) {
  if (hidden == 0) return "\n";
  return "  " + std::string(arrow) + " " + std::to_string(hidden) + " more\n";
}

}  // namespace

// Built at the first call and shared from then on. The limits keep their defaults, 0 and the
// largest size, so neither can refuse a tick here.
std::shared_ptr<const list_settings> market_settings() {
  static const auto market = std::make_shared<const list_settings>(list_settings{
      .question = "What should we buy at the market?",
      .footer = "Press q to quit.",
      .keys = market_keys,
  });
  return market;
}

std::shared_ptr<const list_settings> own_list_settings(std::string question, std::size_t min_ticked,
                                                       std::size_t max_ticked,
                                                       terminal::width_rules widths) {
  return std::make_shared<const list_settings>(list_settings{
      .question = std::move(question),
      .footer = "space tick \xc2\xb7 a all \xc2\xb7 enter done \xc2\xb7 q cancel",
      .keys = own_list_keys,
      .fits_window = true,
      .min_ticked = min_ticked,
      .max_ticked = max_ticked,
      .widths = widths,
  });
}

// The set must be given here: `selected` has no default, and the code that ticks and draws
// dereferences it unchecked.
model starting_model() {
  return {
      .cursor = 0,
      .choices = std::vector<std::string>{"Buy carrots", "Buy celery", "Buy kohlrabi"},
      .selected = std::make_shared<tick_set>(),
  };
}

namespace {

// The lines of `shown` that fit its window, and its first item shown.
viewport fitted(const model& shown) {
  return fit({
      .items = shown.choices.size(),
      .cursor = static_cast<std::size_t>(shown.cursor),
      .top = static_cast<std::size_t>(shown.top),
      .rows = shown.settings->fits_window ? shown.window.height : 0,
      .question = !shown.settings->question.empty(),
      .notice = !shown.refusal.empty(),
  });
}

// `next` with the cursor moved to `to`, kept within the list, and the rows shown following it.
model moved(model next, std::int64_t to) {
  // An empty list makes `last` -1, and std::clamp is undefined when its upper bound is below its
  // lower one, hence the max with 0. With three items, a move to 3 lands on 2.
  const auto last = static_cast<std::int64_t>(next.choices.size()) - 1;
  next.cursor = std::clamp<std::int64_t>(to, 0, std::max<std::int64_t>(last, 0));
  // Comes after the cursor is set, because the fit reads it; the result is where the next fit
  // starts from.
  next.top = static_cast<std::int64_t>(fitted(next).first);
  return next;
}

// The limits on ticks, each with the words that say it.
enum class limit { min, max };

// `next` with the line that says which limit refused the key.
model refused(model next, limit broken) {
  next.refusal = broken == limit::min
                     ? "Tick at least " + std::to_string(next.settings->min_ticked) + "."
                     : "Tick at most " + std::to_string(next.settings->max_ticked) + ".";
  return next;
}

// Ticks every item, or unticks them all when all are ticked.
model tick_all(model next) {
  // All or nothing: with 5 items, 2 ticked and a maximum of 3, the key is refused and the 2 stay
  // as they are. Unticking is tested first, so no limit stops it.
  const std::size_t items = next.choices.size();
  if (next.selected->size() == items) {
    next.selected->clear();
  } else if (items > next.settings->max_ticked) {
    return refused(std::move(next), limit::max);
  } else {
    next.selected->tick_all(items);
  }
  return next;
}

// Ticks the items that are not ticked, and unticks the others.
model invert(model next) {
  // What is unticked now is what would be ticked afterwards: 10 items with 4 ticked would give 6,
  // refused when the maximum is 5. The minimum is left to `accept`.
  const std::size_t items = next.choices.size();
  if (items - next.selected->size() > next.settings->max_ticked) {
    return refused(std::move(next), limit::max);
  }
  next.selected->invert(items);
  return next;
}

// Erasing comes first and tells whether the item was ticked, so an item can be unticked even when
// the maximum is reached.
model tick(model next) {
  if (next.selected->erase(next.cursor) == 0) {
    if (next.selected->size() >= next.settings->max_ticked) {
      return refused(std::move(next), limit::max);
    }
    next.selected->insert(next.cursor);
  }
  return next;
}

std::pair<model, terminal::command> without_command(model next) {
  return {std::move(next), terminal::command{}};
}

std::pair<model, terminal::command> accept(model next) {
  const std::size_t ticked = next.selected->size();
  if (ticked < next.settings->min_ticked) {
    return without_command(refused(std::move(next), limit::min));
  }
  if (ticked > next.settings->max_ticked) {
    return without_command(refused(std::move(next), limit::max));
  }
  // Set before the quit because the caller reads it once the run ends: without it the picks are
  // not printed and the exit status is that of a cancelled list.
  next.accepted = true;
  return {std::move(next), terminal::quit()};
}

// A page is the number of items now shown, but at least 1, so that the page keys still move when
// no item fits. Targets may fall outside the list, as `cursor - 1` does at the top, since `moved`
// clamps them.
std::pair<model, terminal::command> act(model next, list_action action) {
  // Read before `next` moves into the action.
  const auto page = static_cast<std::int64_t>(std::max<std::size_t>(fitted(next).count, 1));
  const auto cursor = next.cursor;
  const auto last = static_cast<std::int64_t>(next.choices.size()) - 1;
  switch (action) {
    case list_action::quit:
      return {std::move(next), terminal::quit()};
    case list_action::accept:
      return accept(std::move(next));
    case list_action::up:
      return without_command(moved(std::move(next), cursor - 1));
    case list_action::down:
      return without_command(moved(std::move(next), cursor + 1));
    case list_action::page_up:
      return without_command(moved(std::move(next), cursor - page));
    case list_action::page_down:
      return without_command(moved(std::move(next), cursor + page));
    case list_action::first:
      return without_command(moved(std::move(next), 0));
    case list_action::last:
      return without_command(moved(std::move(next), last));
    case list_action::tick:
      return without_command(tick(std::move(next)));
    case list_action::all:
      return without_command(tick_all(std::move(next)));
    case list_action::invert:
      return without_command(invert(std::move(next)));
  }
  return without_command(std::move(next));
}

}  // namespace

terminal::command model::Init() const {
  return {};
}

std::pair<model, terminal::command> model::Update(const terminal::msg& message) const {
  if (const auto* size = std::get_if<terminal::window_size_msg>(&message)) {
    if (!settings->fits_window) return {*this, {}};
    model next = *this;
    next.window = *size;
    // The cursor stays where it is; going through `moved` recomputes the first row for the new
    // height.
    return without_command(moved(std::move(next), cursor));
  }
  const auto* key = std::get_if<terminal::key_msg>(&message);
  if (key == nullptr) return {*this, {}};

  model next = *this;
  // Cleared before the lookup, so that a key with no binding also removes the old refusal, and one
  // set by the action itself survives.
  next.refusal.clear();
  const std::string text = terminal::key_text(*key);
  for (const binding& bound : settings->keys) {
    if (std::ranges::find(bound.keys, text) != bound.keys.end()) {
      return act(std::move(next), bound.action);
    }
  }
  return {next, {}};
}

std::string model::View() const {
  // Fitted again rather than taken from `top` alone, because a refusal set since the last move
  // counts in the fit.
  const viewport shown = fitted(*this);
  // Cells for the user's own text, when the window is known: a whole line for the question,
  // what the marks leave for an item.
  constexpr terminal::cells unlimited = std::numeric_limits<terminal::cells>::max();
  // A width of 80 leaves 74 cells for an item; a width of 4 would leave -2, which is raised to 0.
  const terminal::cells line_cells = window.width > 0 ? window.width : unlimited;
  const terminal::cells item_cells =
      window.width > 0 ? std::max(window.width - item_prefix_cells, 0) : unlimited;
  // The user's own text may come from anywhere: it is shown as text, never sent as it is.
  const auto as_text = [&](std::string_view text, terminal::cells width) {
    return settings->fits_window ? terminal::visible_text(text, width, settings->widths)
                                 : std::string(text);
  };
  std::string view;
  if (shown.question) view += as_text(settings->question, line_cells) + "\n";
  if (shown.question_gap) view += "\n";
  if (shown.hidden_lines) view += hidden_line("\xe2\x86\x91", shown.hidden_above());
  for (std::size_t i = shown.first; i < shown.first + shown.count; ++i) {
    const auto index = static_cast<std::int64_t>(i);
    view += index == cursor ? ">" : " ";
    view += " [";
    view += selected->contains(index) ? "x" : " ";
    view += "] ";
    view += as_text(choices[i], item_cells);
    view += "\n";
  }
  if (shown.hidden_lines) view += hidden_line("\xe2\x86\x93", shown.hidden_below(choices.size()));
  // The gap doubles as the place for the refusal, and is an empty line when there is none.
  if (shown.gap) view += refusal + "\n";
  if (shown.footer) view += settings->footer + "\n";
  // Each piece added above ends in a line break, so this drops just the last one; the check is
  // there because pop_back on an empty string is undefined.
  if (!shown.line_break_at_end && !view.empty()) view.pop_back();
  return view;
}
