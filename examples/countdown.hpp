#pragma once
// The countdown's model: the ticks left and how long one lasts. It shows how a program gives
// the loop messages of its own: a command that waits one tick on a task of the loop's, then
// yields `tick`, which Update counts. Init, Update and View make no system call: the waiting
// happens in the commands they return, on the loop's tasks.

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include <mvuterm/core/key.hpp>
#include <mvuterm/core/message.hpp>

// The program's own messages: the countdown has begun; one tick has passed.
struct start {};
struct tick {};

// Every message the countdown takes: the layer's (keys, window sizes...) and its own.
using countdown_message = terminal::messages<start, tick>;
using countdown_command = terminal::command_of<countdown_message>;

struct countdown {
  int left = 3;                           // ticks still to go; the run ends at 0
  std::chrono::milliseconds delay{1000};  // how long one tick lasts

  // The start command only says "start", at once: when the run ends the loop waits for the
  // start command, so a slow one would hold up q. The waits are Update's commands, which the
  // loop leaves behind when the run ends.
  [[nodiscard]] countdown_command Init() const {
    return [] { return start{}; };
  }

  // Start asks for the first tick; a tick counts one down and asks for the next, or ends the
  // run at zero; q or ctrl+c end it early.
  [[nodiscard]] std::pair<countdown, countdown_command> Update(
      const countdown_message& message) const {
    if (std::holds_alternative<start>(message)) return {*this, next_tick()};
    if (std::holds_alternative<tick>(message)) {
      countdown next = *this;
      --next.left;
      return {next, next.next_tick()};
    }
    if (const auto* key = std::get_if<terminal::key_msg>(&message)) {
      const std::string pressed = terminal::key_text(*key);
      if (pressed == "q" || pressed == "ctrl+c") return {*this, terminal::quit()};
    }
    return {*this, {}};
  }

  [[nodiscard]] std::string View() const { return std::to_string(left) + "\n"; }

  // The command that waits one tick and yields it, or quit once none is left. The loop runs it
  // on a task of its own, so its sleep holds up nothing; it takes the delay by value, since the
  // task may outlive this model.
  [[nodiscard]] countdown_command next_tick() const {
    if (left <= 0) return terminal::quit();
    return [delay = delay] {
      std::this_thread::sleep_for(delay);
      return tick{};
    };
  }
};
