#pragma once
// Key names and the key text that a model compares. Pure: no system call.

#include <string>
#include <string_view>

#include <mvuterm/core/message.hpp>

namespace terminal {

// The key text of a key: "alt+" when Alt was held, then the characters or the name.
// A named key without a name gives "", without the prefix.
[[nodiscard]] std::string key_text(const key_msg& key);

}  // namespace terminal
