#pragma once
// The menu's model: a list of items, the one the cursor is on, and whether one was picked.
// Pure: the loop calls it with messages and draws the text it shows; it makes no system call.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <mvuterm/core/key.hpp>
#include <mvuterm/core/message.hpp>

// A model is a plain value. The loop hands it one message at a time and keeps the model that
// Update returns; nothing else ever changes it.
struct menu {
  std::vector<std::string> choices;
  std::size_t cursor = 0;  // the item the cursor is on
  bool chosen = false;     // enter was pressed: the item under the cursor is the answer

  // The command to run when the program starts: none, the menu waits for keys.
  [[nodiscard]] terminal::command Init() const { return {}; }

  // The next model for one message, and a command for the loop to run: terminal::quit() ends
  // the run, an empty command does nothing. Only keys matter to a menu; a new window size or a
  // mouse report changes nothing.
  [[nodiscard]] std::pair<menu, terminal::command> Update(const terminal::msg& message) const {
    const auto* key = std::get_if<terminal::key_msg>(&message);
    if (key == nullptr) return {*this, {}};
    // The key's text: the characters typed ("j"), or a named key's name ("down", "ctrl+c").
    const std::string pressed = terminal::key_text(*key);
    menu next = *this;
    if ((pressed == "up" || pressed == "k") && cursor > 0) --next.cursor;
    if ((pressed == "down" || pressed == "j") && cursor + 1 < choices.size()) ++next.cursor;
    if (pressed == "enter") {
      next.chosen = true;
      return {next, terminal::quit()};
    }
    if (pressed == "q" || pressed == "esc" || pressed == "ctrl+c") return {next, terminal::quit()};
    return {next, {}};
  }

  // The screen, as lines of text each ending in "\n". The loop redraws only what changed.
  [[nodiscard]] std::string View() const {
    std::string view = "Pick one:\n\n";
    for (std::size_t index = 0; index < choices.size(); ++index) {
      view += (index == cursor ? "> " : "  ") + choices[index] + "\n";
    }
    return view + "\nj/k move, enter picks, q cancels\n";
  }
};
