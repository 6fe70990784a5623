#pragma once
// Frame composition for inline drawing: the exact bytes that take the lines last drawn to the
// new text, going back over the old lines and rewriting only those that changed.
// Pure: no system call.

#include <string>
#include <string_view>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

namespace terminal {

// What is on the screen from the last frame. `lines` can exceed the lines of `text`: after a
// resize the text is forgotten, so that every line is drawn again, but the lines stay on the
// screen and must still be gone back over. It also counts the lines of the frame that a
// shrinking window pushed above its top row: a terminal that brings them back as the window
// grows again puts them right above the rest.
struct drawn_frame {
  std::string text;
  int lines = 0;
};

// One frame: its bytes, and the lines it leaves for the next frame to go back over.
struct composed_frame {
  std::string bytes;
  int lines = 0;
};

// The frame that takes the screen from `last` to `text` in a window of `size` (0 for a width or
// height not known), in three steps:
//   1. It goes back over the last frame, no higher than the window's top row, erasing the lines
//      that change and always the first.
//   2. It writes the lines of `text`, separated by "\r\n": only the last `size.height` of them
//      when there are more, each cut to `size.width` cells, passing over with a move down each
//      line that is unchanged while the frame does not grow.
//   3. It leaves the cursor in column 1 of the last line.
[[nodiscard]] composed_frame compose_frame(const drawn_frame& last, std::string_view text,
                                           window_size_msg size, width_rules rules);

}  // namespace terminal
