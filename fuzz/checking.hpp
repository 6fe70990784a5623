#pragma once
// What the fuzz targets check with: stopping the run on a broken property, and strict UTF-8
// (no overlong form, no surrogate, nothing past U+10FFFF) written apart from the program's own
// reading, so that each checks the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal::fuzzing {

// Stops the run with what broke, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(std::string_view broken) {
  std::fprintf(stderr, "broken: %.*s\n", static_cast<int>(broken.size()), broken.data());
  std::abort();
}

inline void check(bool holds, std::string_view broken) {
  if (!holds) fail(broken);
}

struct utf8_char {
  char32_t value = 0;
  std::size_t length = 0;
};

// The character that `bytes` begins with, or nothing when they do not begin with one.
inline std::optional<utf8_char> first_utf8_char(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes.front());
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xc2 ? 0
                             : lead < 0xe0 ? 2
                             : lead < 0xf0 ? 3
                             : lead < 0xf5 ? 4
                                           : 0;
  if (length == 0 || bytes.size() < length) return std::nullopt;
  std::uint32_t value = length == 1 ? lead : lead & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto trail = static_cast<unsigned char>(bytes[i]);
    if ((trail & 0xc0u) != 0x80u) return std::nullopt;
    value = value << 6 | (trail & 0x3fu);
  }
  static constexpr std::array<std::uint32_t, 5> least = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return std::nullopt;
  }
  return utf8_char{static_cast<char32_t>(value), length};
}

// The characters of `bytes`, or nothing when the bytes are not UTF-8.
inline std::optional<std::vector<char32_t>> utf8_chars(std::string_view bytes) {
  std::vector<char32_t> chars;
  while (!bytes.empty()) {
    const auto c = first_utf8_char(bytes);
    if (!c) return std::nullopt;
    chars.push_back(c->value);
    bytes.remove_prefix(c->length);
  }
  return chars;
}

// Appends `c`, a Unicode scalar value, as UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  const std::uint32_t v = c;
  const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (v < 0x80) {
    put(v);
  } else if (v < 0x800) {
    put(0xc0 | v >> 6);
    put(0x80 | (v & 0x3f));
  } else if (v < 0x10000) {
    put(0xe0 | v >> 12);
    put(0x80 | (v >> 6 & 0x3f));
    put(0x80 | (v & 0x3f));
  } else {
    put(0xf0 | v >> 18);
    put(0x80 | (v >> 12 & 0x3f));
    put(0x80 | (v >> 6 & 0x3f));
    put(0x80 | (v & 0x3f));
  }
}

// `bytes` with every byte outside printable ASCII written as \xNN, for failure messages.
inline std::string escaped(std::string_view bytes) {
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out.push_back(byte);
    } else {
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0xf]);
    }
  }
  return out;
}

}  // namespace terminal::fuzzing
