#pragma once
// Key names and the key text that a model compares. Pure: no system call.

#include <string>
#include <string_view>

#include <mvuterm/core/message.hpp>

namespace terminal {

// The key text of a key: "alt+" when Alt was held, then the characters or the name.
// A named key without a name gives "", without the prefix.
[[nodiscard]] std::string key_text(const key_msg& key);

// The name of the control key that a read of the single byte `byte` gives: "ctrl+@", "ctrl+a"
// to "ctrl+z" (with "tab" and "enter" in their places), "esc", "ctrl+\\", "ctrl+]", "ctrl+^",
// "ctrl+_", and "backspace" for DEL. Only for bytes below 0x20 and for 0x7F.
[[nodiscard]] std::string_view control_key_name(unsigned char byte);

}  // namespace terminal
