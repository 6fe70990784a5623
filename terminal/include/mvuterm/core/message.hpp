#pragma once
// The messages the event loop hands to a model, the layer's own and a program's own; the
// commands a model hands back; and the events the loop takes, whatever the program.
// Pure: no system call.

#include <any>
#include <functional>
#include <string>
#include <variant>

#include <mvuterm/core/key.hpp>
#include <mvuterm/core/result.hpp>

namespace terminal {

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

// The messages of a program: the layer's, then the program's own alternatives, which its
// commands and posts yield and its Update takes beside keys and sizes.
template <class... Own>
using messages = std::variant<key_msg, window_size_msg, mouse_msg, quit_msg, Own...>;

// The layer's messages alone: what a program with no messages of its own takes.
using msg = messages<>;

// An action for the loop to run on a task of its own; the message it yields goes to Update.
// An empty command means no action.
template <class Message>
using command_of = std::function<Message()>;

using command = command_of<msg>;

// The quit command's action: it yields the quit message, which every program's messages hold,
// so it serves as a command of any of them.
struct quit_command {
  quit_msg operator()() const noexcept { return {}; }
};

// The command whose result is the quit message.
[[nodiscard]] quit_command quit() noexcept;

// A program's own message on its way through the loop, its type erased: boxed once where it is
// made (a command's task, a post) and unboxed once for Update. The layer's messages are never
// boxed.
struct own_message {
  std::any boxed;  // the program's message, as its own messages<Own...>
};

// A message as the loop carries it, whatever the program.
using loop_msg = std::variant<msg, own_message>;

// What the tasks queue for the loop: a message, or the failure that ends the run.
using event = std::variant<loop_msg, error>;

}  // namespace terminal
