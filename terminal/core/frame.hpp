#pragma once
// Frame composition for inline drawing: the exact bytes that take the lines last drawn to the
// new text, going back over the old lines and rewriting only those that changed.
// Pure: no system call.

#include <string>
#include <string_view>

#include "core/width.hpp"

namespace terminal {

// What is on the screen from the last frame. `lines` can exceed the lines of `text`: after a
// resize the text is forgotten, so that every line is drawn again, but the lines stay on the
// screen and must still be gone back over.
struct drawn_frame {
  std::string text;
  int lines = 0;
};

// The bytes of one frame: back over the `last` frame (erasing the lines that change, and always
// the first), then the lines of `text` separated by "\r\n", each cut to `width` cells when the
// width is known (above 0), passing over with a move down each line that is unchanged while the
// frame does not grow; the cursor ends in column 1 of the last line.
[[nodiscard]] std::string compose_frame(const drawn_frame& last, std::string_view text, cells width,
                                        width_rules rules);

}  // namespace terminal
