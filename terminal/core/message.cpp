/*
 * Returns a value-initialised quit_command; the call itself ends nothing.
 */
#include <mvuterm/core/message.hpp>

namespace terminal {

quit_command quit() noexcept {
  return {};
}

}  // namespace terminal
