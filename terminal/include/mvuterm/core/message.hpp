#pragma once
// The messages the event loop hands to a model, the commands a model hands back, and the events
// the loop takes.
// Pure: no system call.

#include <functional>
#include <string>
#include <variant>

#include <mvuterm/core/result.hpp>

namespace terminal {

// A character key carries the characters typed; a named key carries its name.
enum class key_kind { character, named };

// One decoded key press (or one paste, which arrives as a single character key).
struct key_msg {
  key_kind kind = key_kind::character;
  std::string value;  // UTF-8 characters, or the key's name ("" for a key that has none)
  bool alt = false;   // Alt was held: the terminal sent ESC first

  friend bool operator==(const key_msg&, const key_msg&) = default;
};

// The terminal's size in cells, as the window-size query reports it.
struct window_size_msg {
  int width = 0;
  int height = 0;

  friend bool operator==(const window_size_msg&, const window_size_msg&) = default;
};

// One X10 mouse report (ESC [ M and three bytes), decoded but otherwise unused.
struct mouse_msg {
  int button = 0;
  int column = 0;  // 1-based
  int row = 0;     // 1-based

  friend bool operator==(const mouse_msg&, const mouse_msg&) = default;
};

// Ends the run. The loop takes it itself and never hands it to the model.
struct quit_msg {
  friend bool operator==(const quit_msg&, const quit_msg&) = default;
};

using msg = std::variant<key_msg, window_size_msg, mouse_msg, quit_msg>;

// An action for the loop to run on a task of its own; the message it yields is queued.
// An empty command means no action.
using command = std::function<msg()>;

// What the tasks queue for the loop: a message, or the failure that ends the run.
using event = std::variant<msg, error>;

// The command whose result is the quit message.
[[nodiscard]] command quit();

}  // namespace terminal
