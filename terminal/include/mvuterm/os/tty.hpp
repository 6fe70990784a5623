#pragma once
// The terminal itself: which descriptor the keys come from, raw mode and its restore, the
// window size, and the display-width rules of the user's locale.

#include <string>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>
#include <mvuterm/core/width.hpp>
#include <mvuterm/os/fd.hpp>

namespace terminal {

// Where the keys come from: standard input when it is a terminal, otherwise the controlling
// terminal, opened for reading and closed with this object.
struct key_input {
  held_fd fd;        // standard input borrowed, or the controlling terminal owned
  std::string name;  // for error texts: "/dev/stdin" or "/dev/tty"
};

// Where a run reads its keys.
enum class key_source {
  standard_input,        // standard input when it is a terminal, else the controlling terminal
  controlling_terminal,  // always the controlling terminal: standard input is the program's data
};

// Chooses the input. Fails with "open /dev/tty: <reason>" when the keys are to come from the
// controlling terminal and there is none; nothing has been changed then.
[[nodiscard]] result<key_input> choose_input(key_source keys);

// Raw mode on a terminal, as cfmakeraw sets it but with output post-processing kept on, so a
// line feed still returns the carriage. The mode saved before the switch is put back, at once
// (no drain, no flush), when this object ends; the signal handlers put it back before the
// process ends or stops, from the moment before the switch. One at a time.
class raw_mode {
 public:
  // Switches `fd` to raw mode. When its mode cannot be read it is not a terminal, and nothing
  // is changed. Fails with the system's text when the mode, read again for the switch, cannot
  // be read or set; nothing has been changed then either.
  [[nodiscard]] static result<raw_mode> enable(int fd);

  raw_mode(raw_mode&& other) noexcept;
  raw_mode& operator=(raw_mode&&) = delete;
  ~raw_mode();

 private:
  explicit raw_mode(bool switched) : switched_(switched) {}

  bool switched_ = false;
};

// Whether `fd` is a terminal.
[[nodiscard]] bool is_terminal(int fd);

// The size of the terminal on `fd`, in columns and rows. Fails with the system's text.
[[nodiscard]] result<window_size_msg> window_size(int fd);

// The width rules for the locale in the environment (LC_ALL, LC_CTYPE, LANG) and the override
// TERMINAL_AMBIGUOUS_WIDE.
[[nodiscard]] width_rules width_rules_from_environment();

}  // namespace terminal
