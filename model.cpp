#include "model.hpp"

#include <variant>

#include "core/key.hpp"

model starting_model() {
  return {
      .cursor = 0,
      .choices = {"Buy carrots", "Buy celery", "Buy kohlrabi"},
      .selected = std::make_shared<std::set<std::int64_t>>(),
  };
}

terminal::command model::Init() const {
  return {};
}

std::pair<model, terminal::command> model::Update(const terminal::msg& message) const {
  const auto* key = std::get_if<terminal::key_msg>(&message);
  if (key == nullptr) return {*this, {}};

  model next = *this;
  const std::string text = terminal::key_text(*key);
  if (text == "ctrl+c" || text == "q") return {next, terminal::quit()};
  const auto last = static_cast<std::int64_t>(choices.size()) - 1;
  if ((text == "up" || text == "k") && cursor > 0) --next.cursor;
  if ((text == "down" || text == "j") && cursor < last) ++next.cursor;
  if (text == "enter" || text == " ") {
    if (selected->erase(cursor) == 0) selected->insert(cursor);
  }
  return {next, {}};
}

std::string model::View() const {
  std::string view = "What should we buy at the market?\n\n";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    view += index == cursor ? ">" : " ";
    view += " [";
    view += selected->contains(index) ? "x" : " ";
    view += "] " + choices[i] + "\n";
  }
  view += "\nPress q to quit.\n";
  return view;
}
