#pragma once
// Reading one UTF-8 character, strictly (no overlong forms, no surrogates), as both the key
// decoder and the width measure need it. Pure: no system call.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal::utf8 {

// The first character of `bytes`, or an invalid one of length 1 when the bytes do not begin
// with a valid UTF-8 character. `bytes` must not be empty.
struct first_char {
  char32_t value = 0;
  std::size_t length = 0;
  bool valid = false;
};

[[nodiscard]] inline first_char read_first(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto size = static_cast<std::int32_t>(bytes.size() < 8 ? bytes.size() : 8);
  std::int32_t length = 0;
  UChar32 c = 0;
  U8_NEXT(data, length, size, c);
  if (c < 0) return {0, 1, false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(length), true};
}

}  // namespace terminal::utf8
