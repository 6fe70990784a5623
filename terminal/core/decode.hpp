#pragma once
// Key decoding: the bytes of one read from the terminal become messages, or an error.
// Pure: no system call.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.hpp"
#include "core/result.hpp"

namespace terminal {

// The messages that one read gives, taken on its own: a run of mouse reports; one key per
// recognised escape sequence when the read is made of nothing else (a held arrow key sends
// several in one read); Alt and one character for ESC followed by more; a control key for a
// single control byte; otherwise one character key holding the whole read (a paste).
// Fails with "could not decode rune" or "could not decode rune after removing initial escape"
// when the bytes are not valid UTF-8 or hold U+FFFD.
[[nodiscard]] result<std::vector<msg>> decode_read(std::string_view bytes);

// How many bytes at the end of `bytes` are the valid start of a UTF-8 character whose other
// bytes have not arrived yet: 0 to 3.
[[nodiscard]] std::size_t incomplete_tail(std::string_view bytes);

// Decodes read after read. A character cut in two by the end of a read is held back and put in
// front of the next read, so that only bytes that really are invalid fail.
class decoder {
 public:
  // The messages of the next read, as decode_read gives them for the bytes held back plus `read`.
  [[nodiscard]] result<std::vector<msg>> decode(std::string_view read);

 private:
  std::string held_back_;
};

}  // namespace terminal
