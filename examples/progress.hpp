#pragma once
// The progress bar's model: how far the work has come, as another thread reports it with the
// message `progress`. Pure: the work and its thread are the program's (progress.cpp).

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include <mvuterm/core/key.hpp>
#include <mvuterm/core/message.hpp>

// The program's own message: the work is `percent` done.
struct progress {
  int percent = 0;  // 0 to 100
};

// Every message the bar takes: the layer's and its own.
using bar_message = terminal::messages<progress>;
using bar_command = terminal::command_of<bar_message>;

struct bar {
  int percent = 0;
  static constexpr int width = 20;  // cells the bar fills at 100%

  // Nothing to start: the work runs on its own thread, which posts its progress.
  [[nodiscard]] bar_command Init() const { return {}; }

  // A report moves the bar, and ends the run when the work is done; q or ctrl+c cancel.
  [[nodiscard]] std::pair<bar, bar_command> Update(const bar_message& message) const {
    if (const auto* reported = std::get_if<progress>(&message)) {
      const bar next{reported->percent};
      if (next.percent >= 100) return {next, terminal::quit()};
      return {next, {}};
    }
    if (const auto* key = std::get_if<terminal::key_msg>(&message)) {
      const std::string pressed = terminal::key_text(*key);
      if (pressed == "q" || pressed == "ctrl+c") return {*this, terminal::quit()};
    }
    return {*this, {}};
  }

  // "[#######             ]  35%", then a line that says how to stop.
  [[nodiscard]] std::string View() const {
    const std::string filled(static_cast<std::size_t>(percent * width / 100), '#');
    std::array<char, 64> line{};
    std::snprintf(line.data(), line.size(), "[%-*s] %3d%%\n", width, filled.c_str(), percent);
    return std::string(line.data()) + "q cancels\n";
  }
};
