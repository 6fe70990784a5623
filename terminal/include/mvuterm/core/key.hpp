#pragma once
// Key messages and the key text that a model compares. Pure: no system call.

#include <string>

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

// The key text of a key: "alt+" when Alt was held, then the characters or the name.
// A named key without a name gives "", without the prefix.
[[nodiscard]] std::string key_text(const key_msg& key);

}  // namespace terminal
