#pragma once
// Text from outside shown as text: bytes that a terminal would take as a command become
// characters that only stand for them. Pure: no system call.

#include <string>
#include <string_view>

#include <mvuterm/core/width.hpp>

namespace terminal {

// `bytes` as characters a terminal only draws, cut to `width` cells as cut_to_width cuts:
// every C0 control and DEL in caret notation ("^[" for ESC, "^I" for a tab, "^?" for DEL), every
// C1 control and every byte that does not begin a valid UTF-8 character as U+FFFD. So an escape
// sequence, a line break or a bell inside the bytes shows as what it is and does nothing. Stops
// reading at the cut, so a long line costs no more than the cells it fills.
[[nodiscard]] std::string visible_text(std::string_view bytes, cells width, width_rules rules);

}  // namespace terminal
