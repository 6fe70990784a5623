#include "core/decode.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>

#include "core/ansi.hpp"
#include "core/key.hpp"
#include "core/utf8.hpp"

namespace terminal {
namespace {

struct sequence {
  std::string_view bytes;
  std::string_view name;
  bool alt;
};

// The escape sequences that name a key. No entry is a prefix of another, so a read splits into
// them in at most one way.
constexpr std::array<sequence, 30> sequences = {{
    {"\x1b[A", "up", false},         {"\x1b[B", "down", false},
    {"\x1b[C", "right", false},      {"\x1b[D", "left", false},
    {"\x1bOA", "up", false},         {"\x1bOB", "down", false},
    {"\x1bOC", "right", false},      {"\x1bOD", "left", false},
    {"\x1b[1;3A", "up", true},       {"\x1b[1;3B", "down", true},
    {"\x1b[1;3C", "right", true},    {"\x1b[1;3D", "left", true},
    {"\x1b[Z", "shift+tab", false},  {"\x1b[H", "home", false},
    {"\x1b[7~", "home", false},      {"\x1b[1;3H", "home", true},
    {"\x1b\x1b[7~", "home", true},   {"\x1b[F", "end", false},
    {"\x1b[8~", "end", false},       {"\x1b[1;3F", "end", true},
    {"\x1b\x1b[8~", "end", true},    {"\x1b[5~", "pgup", false},
    {"\x1b[5;3~", "pgup", true},     {"\x1b\x1b[5~", "pgup", true},
    {"\x1b[6~", "pgdown", false},    {"\x1b[6;3~", "pgdown", true},
    {"\x1b\x1b[6~", "pgdown", true}, {"\x1b\r", "enter", true},
    {"\x1b\x7f", "backspace", true}, {"\x1b[3~", "", false},  // delete: a key with no name
}};

constexpr char32_t replacement_character = 0xFFFD;

error decode_failure() {
  return {"could not decode rune"};
}
error escape_decode_failure() {
  return {"could not decode rune after removing initial escape"};
}

// The length of the character that starts `bytes`; nothing when the bytes do not begin with a
// valid UTF-8 character, or begin with U+FFFD itself, which stands for bytes already lost.
std::optional<std::size_t> first_char_length(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const utf8::first_char c = utf8::read_first(bytes);
  if (!c.valid || c.value == replacement_character) return std::nullopt;
  return c.length;
}

// Mouse reports, when cutting the read at every report prefix leaves only three-byte pieces.
std::optional<std::vector<msg>> mouse_reports(std::string_view bytes) {
  if (bytes.find(ansi::mouse_report_prefix) == std::string_view::npos) return std::nullopt;
  std::vector<msg> reports;
  while (!bytes.empty()) {
    const std::size_t cut = bytes.find(ansi::mouse_report_prefix);
    const std::string_view piece = bytes.substr(0, cut);
    if (!piece.empty()) {
      if (piece.size() != 3) return std::nullopt;
      auto cell = [&](std::size_t i) { return static_cast<unsigned char>(piece[i]) - 32; };
      reports.emplace_back(mouse_msg{cell(0), cell(1), cell(2)});
    }
    if (cut == std::string_view::npos) break;
    bytes.remove_prefix(cut + ansi::mouse_report_prefix.size());
  }
  return reports;
}

// One key per sequence, when the read is made of recognised sequences and nothing else.
std::optional<std::vector<msg>> sequence_keys(std::string_view bytes) {
  std::vector<msg> keys;
  while (!bytes.empty()) {
    const auto* match = std::find_if(sequences.begin(), sequences.end(),
                                     [&](const sequence& s) { return bytes.starts_with(s.bytes); });
    if (match == sequences.end()) return std::nullopt;
    keys.emplace_back(key_msg{key_kind::named, std::string(match->name), match->alt});
    bytes.remove_prefix(match->bytes.size());
  }
  return keys;
}

// ESC and what follows: the one character after the ESC, with Alt; the rest is dropped.
result<std::vector<msg>> alt_key(std::string_view bytes) {
  const auto length = first_char_length(bytes.substr(1));
  if (!length) return escape_decode_failure();
  return std::vector<msg>{
      key_msg{key_kind::character, std::string(bytes.substr(1, *length)), true}};
}

// A control key for a single control byte, else one character key holding every character.
result<std::vector<msg>> plain_keys(std::string_view bytes) {
  for (std::string_view rest = bytes; !rest.empty();) {
    const auto length = first_char_length(rest);
    if (!length) return decode_failure();
    rest.remove_prefix(*length);
  }
  const auto first = static_cast<unsigned char>(bytes.front());
  if (bytes.size() == 1 && (first < 0x20 || first == 0x7f)) {
    return std::vector<msg>{key_msg{key_kind::named, std::string(control_key_name(first)), false}};
  }
  return std::vector<msg>{key_msg{key_kind::character, std::string(bytes), false}};
}

}  // namespace

result<std::vector<msg>> decode_read(std::string_view bytes) {
  if (bytes.empty()) return std::vector<msg>{};
  if (auto reports = mouse_reports(bytes)) return *std::move(reports);
  if (auto keys = sequence_keys(bytes)) return *std::move(keys);
  if (bytes.size() > 1 && bytes.front() == ansi::escape) return alt_key(bytes);
  return plain_keys(bytes);
}

std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t have = 1; have <= 3 && have <= size; ++have) {
    const auto lead = static_cast<unsigned char>(bytes[size - have]);
    if (U8_IS_TRAIL(lead)) continue;
    if (!U8_IS_LEAD(lead)) return 0;
    const auto needed = static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(lead)) + 1;
    if (have >= needed) return 0;  // the last character is complete, or invalid: not a tail
    if (have >= 2) {
      const auto second = static_cast<unsigned char>(bytes[size - have + 1]);
      if (needed == 3 && !U8_IS_VALID_LEAD3_AND_T1(lead, second)) return 0;
      if (needed == 4 && !U8_IS_VALID_LEAD4_AND_T1(lead, second)) return 0;
    }
    return have;
  }
  return 0;
}

result<std::vector<msg>> decoder::decode(std::string_view read) {
  std::string bytes = std::move(held_back_);
  bytes.append(read);
  std::size_t tail = incomplete_tail(bytes);
  // Alt with a character cut in two: hold the ESC back with it, or it would decode as "esc".
  if (tail > 0 && bytes.size() == tail + 1 && bytes.front() == ansi::escape) ++tail;
  held_back_ = bytes.substr(bytes.size() - tail);
  bytes.resize(bytes.size() - tail);
  return decode_read(bytes);
}

}  // namespace terminal
