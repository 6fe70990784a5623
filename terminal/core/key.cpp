#include <array>

#include <mvuterm/core/key.hpp>

namespace terminal {

std::string key_text(const key_msg& key) {
  if (key.kind == key_kind::named && key.value.empty()) return {};
  return key.alt ? "alt+" + key.value : key.value;
}

std::string_view control_key_name(unsigned char byte) {
  static constexpr std::array<std::string_view, 0x20> names = {
      "ctrl+@", "ctrl+a", "ctrl+b", "ctrl+c", "ctrl+d",  "ctrl+e", "ctrl+f", "ctrl+g",
      "ctrl+h", "tab",    "ctrl+j", "ctrl+k", "ctrl+l",  "enter",  "ctrl+n", "ctrl+o",
      "ctrl+p", "ctrl+q", "ctrl+r", "ctrl+s", "ctrl+t",  "ctrl+u", "ctrl+v", "ctrl+w",
      "ctrl+x", "ctrl+y", "ctrl+z", "esc",    "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_",
  };
  if (byte < names.size()) return names[byte];
  return "backspace";  // DEL, 0x7F
}

}  // namespace terminal
