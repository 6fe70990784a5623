#pragma once
// Key decoding: the bytes of each read from the terminal become keys and mouse reports, or an
// error. Pure: no system call; whether more input is on its way is passed in, or asked of the
// caller.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>

namespace terminal {

// One message from the front of the bytes, and how many bytes it took (at least one).
struct front_message {
  msg message;
  std::size_t length = 0;
};

// The message the bytes begin with. Left to right, a read is, the first of these that fits:
//   1. a mouse report (ESC [ M and three bytes);
//   2. a named escape sequence, or any other CSI (ESC [, parameter and intermediate bytes, a
//      final byte) or SS3 (ESC O and one byte) sequence as a key without a name, which does
//      nothing;
//   3. a control string (ESC and one of ] P _ ^ X, any bytes, then BEL or ESC \, as terminals
//      send their replies in) as a key without a name too, ended early by an ESC that is not its
//      end;
//   4. ESC before a sequence, which is its key with Alt;
//   5. ESC and one character, that character with Alt;
//   6. a control byte, its control key;
//   7. one character, a character key.
// Nothing when the bytes are only the start of a message whose other bytes have not arrived:
// always for a character cut short, and for an escape sequence cut short, or a lone ESC, only
// when `more_waiting` says that the rest is already on its way; a lone ESC with nothing waiting
// is the Escape key at once, and a sequence cut with nothing waiting ends where the bytes do
// (short of a character cut with it). Fails with "could not decode rune", or "could not decode
// rune after removing initial escape" after an ESC, on bytes that are not UTF-8 or are U+FFFD;
// the body of a control string is not read as text and never fails.
// `bytes` must not be empty.
[[nodiscard]] result<std::optional<front_message>> decode_front(std::string_view bytes,
                                                                bool more_waiting);

// An escape sequence cut by the end of a read is carried over only while it is shorter than
// this. A terminal's replies fit well within it, and a sequence that never ends cannot hold the
// keys after it back for ever: one that reaches it is taken at once as a key without a name,
// and the bytes that follow are read afresh, as keys.
inline constexpr std::size_t longest_carried_sequence = 4096;

// How many bytes at the end of `bytes` are the valid start of a UTF-8 character whose other
// bytes have not arrived yet: 0 to 3.
[[nodiscard]] std::size_t incomplete_tail(std::string_view bytes);

// Decodes read after read. The start of a message cut by the end of a read is carried over and
// put in front of the next read.
class decoder {
 public:
  // Every message of the next read, in order, with the bytes carried over in front of it; each
  // byte goes to exactly one message or is carried over again. `more_waiting` tells whether more
  // input was already waiting when the read returned. A read that holds bytes that are not UTF-8
  // fails as a whole, with decode_front's error.
  [[nodiscard]] result<std::vector<msg>> decode(std::string_view read, bool more_waiting);

  // The same, but whether more input is coming is asked of `more_coming` only when the bytes
  // held back at the end of the read begin with ESC (a lone ESC, an escape sequence cut short,
  // or ESC and a character cut short), and at most once: so a reader may give the rest of a
  // sequence a moment to arrive, and only then.
  [[nodiscard]] result<std::vector<msg>> decode(std::string_view read,
                                                const std::function<bool()>& more_coming);

 private:
  std::string carried_;
};

}  // namespace terminal
