#include <mvuterm/core/message.hpp>

namespace terminal {

command quit() {
  return [] { return msg{quit_msg{}}; };
}

}  // namespace terminal
