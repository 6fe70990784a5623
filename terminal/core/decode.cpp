#include "core/decode.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <variant>

#include "core/ansi.hpp"
#include "core/utf8.hpp"
#include <mvuterm/core/key.hpp>

namespace terminal {
namespace {

struct sequence {
  std::string_view bytes;
  std::string_view name;
  bool alt;
};

// The escape sequences that name a key. Every other CSI or SS3 sequence (delete, ESC [ 3 ~,
// among them) is a key without a name, and ESC before any of them is the same key with Alt, as
// terminals send Alt and a key when they do not encode it in the sequence. Home and End also
// come as ESC [ 1 ~ and ESC [ 4 ~, as tmux, screen and the Linux console send them.
constexpr std::array<sequence, 27> named_sequences = {{
    {"\x1b[A", "up", false},         {"\x1b[B", "down", false},     {"\x1b[C", "right", false},
    {"\x1b[D", "left", false},       {"\x1bOA", "up", false},       {"\x1bOB", "down", false},
    {"\x1bOC", "right", false},      {"\x1bOD", "left", false},     {"\x1b[1;3A", "up", true},
    {"\x1b[1;3B", "down", true},     {"\x1b[1;3C", "right", true},  {"\x1b[1;3D", "left", true},
    {"\x1b[Z", "shift+tab", false},  {"\x1b[H", "home", false},     {"\x1b[7~", "home", false},
    {"\x1b[1;3H", "home", true},     {"\x1b[F", "end", false},      {"\x1b[8~", "end", false},
    {"\x1b[1;3F", "end", true},      {"\x1b[5~", "pgup", false},    {"\x1b[5;3~", "pgup", true},
    {"\x1b[6~", "pgdown", false},    {"\x1b[6;3~", "pgdown", true}, {"\x1b\r", "enter", true},
    {"\x1b\x7f", "backspace", true}, {"\x1b[1~", "home", false},    {"\x1b[4~", "end", false},
}};

constexpr char32_t replacement_character = 0xFFFD;

error decode_failure() {
  return {"could not decode rune"};
}
error escape_decode_failure() {
  return {"could not decode rune after removing initial escape"};
}

bool between(char c, unsigned char low, unsigned char high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// The name of the control key that a read of the single byte `byte` gives: "ctrl+@", "ctrl+a"
// to "ctrl+z" (with "tab" and "enter" in their places), "esc", "ctrl+\\", "ctrl+]", "ctrl+^",
// "ctrl+_", and "backspace" for DEL. Only for bytes below 0x20 and for 0x7F.
std::string_view control_key_name(unsigned char byte) {
  static constexpr std::array<std::string_view, 0x20> names = {
      "ctrl+@", "ctrl+a", "ctrl+b", "ctrl+c", "ctrl+d",  "ctrl+e", "ctrl+f", "ctrl+g",
      "ctrl+h", "tab",    "ctrl+j", "ctrl+k", "ctrl+l",  "enter",  "ctrl+n", "ctrl+o",
      "ctrl+p", "ctrl+q", "ctrl+r", "ctrl+s", "ctrl+t",  "ctrl+u", "ctrl+v", "ctrl+w",
      "ctrl+x", "ctrl+y", "ctrl+z", "esc",    "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_",
  };
  if (byte < names.size()) return names[byte];
  return "backspace";  // DEL, 0x7F
}

key_msg character_key(std::string_view characters, bool alt) {
  return {key_kind::character, std::string(characters), alt};
}
key_msg named_key(std::string_view name, bool alt) {
  return {key_kind::named, std::string(name), alt};
}

using front = result<std::optional<front_message>>;

front taking(std::size_t length, msg message) {
  return std::optional<front_message>(front_message{std::move(message), length});
}
front waiting_for_more() {
  return std::optional<front_message>();
}

// Whether the bytes are only the start of a character, whose other bytes have not arrived.
bool cut_character(std::string_view bytes) {
  return bytes.size() <= 3 && incomplete_tail(bytes) == bytes.size();
}

// The length of the character that starts `bytes`; nothing when the bytes do not begin with a
// valid UTF-8 character, or begin with U+FFFD itself, which stands for bytes already lost.
std::optional<std::size_t> first_char_length(std::string_view bytes) {
  const utf8::first_char c = utf8::read_first(bytes);
  if (!c.valid || c.value == replacement_character) return std::nullopt;
  return c.length;
}

// How the bytes after an ESC read as an escape sequence.
enum class shape {
  whole,   // the first `length` bytes are a sequence
  cut,     // the bytes end inside one; taken as they stand, it is the first `length` bytes
  broken,  // the sequence ends early: it is the first `length` bytes, and what follows is not it
  other,   // ESC and something that starts no sequence
};
struct sequence_shape {
  shape kind;
  std::size_t length = 0;
};

// The second bytes of the control strings: operating system command, device control string,
// application program command, privacy message and start of string. Terminals answer queries
// with them (colours, settings, their version), and their bodies hold any text.
constexpr std::string_view string_introducers = "]P_^X";

// How much of a control string that ends early, at the end of `bytes`, it takes: all of it but
// a character cut with it, which then waits for its other bytes as any cut character does. When
// the body before such a character is not text either, the string takes all, so that its bytes
// alone read as the same string.
std::size_t string_taken(std::string_view bytes) {
  const std::size_t cut = incomplete_tail(bytes);
  if (cut == 0 || incomplete_tail(bytes.substr(0, bytes.size() - cut)) != 0) return bytes.size();
  return bytes.size() - cut;
}

// A control string after its introducer: any bytes, then BEL or ST (ESC \). An ESC that does not
// begin ST ends the string before it, as terminals end one, and begins what follows.
sequence_shape string_shape(std::string_view bytes) {
  const auto ends = [](char c) { return c == ansi::bell || c == ansi::escape; };
  const auto end =
      static_cast<std::size_t>(std::find_if(bytes.begin() + 2, bytes.end(), ends) - bytes.begin());
  if (end == bytes.size()) return {shape::cut, string_taken(bytes)};
  if (bytes[end] == ansi::bell) return {shape::whole, end + 1};
  const std::size_t taken = string_taken(bytes.substr(0, end));
  if (end + 1 == bytes.size()) return {shape::cut, taken};
  return bytes.substr(end).starts_with(ansi::string_terminator)
             ? sequence_shape{shape::whole, end + ansi::string_terminator.size()}
             : sequence_shape{shape::broken, taken};
}

// A mouse report: ESC [ M and three bytes of any value. Otherwise CSI: ESC [, parameter bytes
// (0x30 to 0x3F), intermediate bytes (0x20 to 0x2F) and a final byte (0x40 to 0x7E), however
// many; SS3: ESC O and one printable byte; or a control string.
sequence_shape shape_of(std::string_view bytes) {
  if (bytes.size() < 2) return {shape::cut, bytes.size()};
  if (string_introducers.find(bytes[1]) != std::string_view::npos) return string_shape(bytes);
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return {shape::cut, 2};
    return between(bytes[2], 0x20, 0x7e) ? sequence_shape{shape::whole, 3}
                                         : sequence_shape{shape::broken, 2};
  }
  if (bytes[1] != '[') return {shape::other};
  constexpr std::size_t report_size = ansi::mouse_report_prefix.size() + 3;
  if (bytes.starts_with(ansi::mouse_report_prefix)) {
    return bytes.size() >= report_size ? sequence_shape{shape::whole, report_size}
                                       : sequence_shape{shape::cut, bytes.size()};
  }
  std::size_t end = 2;
  while (end < bytes.size() && between(bytes[end], 0x30, 0x3f)) ++end;
  while (end < bytes.size() && between(bytes[end], 0x20, 0x2f)) ++end;
  if (end == bytes.size()) return {shape::cut, end};
  return between(bytes[end], 0x40, 0x7e) ? sequence_shape{shape::whole, end + 1}
                                         : sequence_shape{shape::broken, end};
}

const sequence* named_sequence(std::string_view bytes) {
  const auto* named = std::find_if(named_sequences.begin(), named_sequences.end(),
                                   [&](const sequence& s) { return s.bytes == bytes; });
  return named == named_sequences.end() ? nullptr : named;
}

// The message of a whole sequence: a mouse report, a named key, or a key without a name.
msg sequence_message(std::string_view bytes) {
  if (bytes.starts_with(ansi::mouse_report_prefix)) {
    const auto cell = [&](std::size_t i) {
      return static_cast<unsigned char>(bytes[ansi::mouse_report_prefix.size() + i]) - 32;
    };
    return mouse_msg{cell(0), cell(1), cell(2)};
  }
  const sequence* named = named_sequence(bytes);
  return named ? named_key(named->name, named->alt) : named_key("", false);
}

// ESC and one character: that character with Alt, or the named key for ESC CR and ESC DEL.
front alt_character(std::string_view bytes) {
  const std::string_view rest = bytes.substr(1);
  if (cut_character(rest)) return waiting_for_more();
  const auto length = first_char_length(rest);
  if (!length) return escape_decode_failure();
  if (const sequence* named = named_sequence(bytes.substr(0, 1 + *length))) {
    return taking(1 + *length, named_key(named->name, named->alt));
  }
  return taking(1 + *length, character_key(rest.substr(0, *length), true));
}

// The first `length` bytes begin a sequence that nothing completes: ESC and one character are
// that character with Alt; more is a key without a name, whose bytes stay out of the keys.
front unfinished(std::string_view bytes, std::size_t length) {
  if (length == 2) return alt_character(bytes);
  return taking(length, named_key("", false));
}

// A sequence at the front, whole, broken or cut: its message when whole; when cut, more input
// to wait for if that may finish it; otherwise what was begun.
front sequence_front(std::string_view bytes, sequence_shape sequence, bool may_wait) {
  if (sequence.kind == shape::whole) {
    return taking(sequence.length, sequence_message(bytes.substr(0, sequence.length)));
  }
  if (sequence.kind == shape::cut && may_wait) return waiting_for_more();
  return unfinished(bytes, sequence.length);
}

// ESC before a sequence: the sequence's key with Alt. ESC before a sequence begun and not
// finished is one key without a name, as it is alone; ESC before anything else (an ESC, or a
// mouse report, which has no Alt) is Alt and ESC, and what follows is read on its own.
front escaped_sequence_front(std::string_view bytes, bool may_wait) {
  const std::string_view escaped = bytes.substr(1);
  const sequence_shape after = shape_of(escaped);
  if (after.kind == shape::whole) {
    msg message = sequence_message(escaped.substr(0, after.length));
    if (auto* key = std::get_if<key_msg>(&message)) {
      key->alt = true;
      return taking(1 + after.length, std::move(message));
    }
  }
  if (after.kind == shape::cut && may_wait) return waiting_for_more();
  const std::size_t begun = after.kind == shape::other ? 0 : after.length;
  if (begun > 2) return taking(1 + begun, named_key("", false));
  return taking(2, character_key(escaped.substr(0, 1), true));
}

// Input that starts with ESC: Escape alone, a sequence, ESC before a sequence, or a character
// with Alt.
front escape_front(std::string_view bytes, bool more_waiting) {
  const bool may_wait = more_waiting && bytes.size() < longest_carried_sequence;
  if (bytes.size() == 1) {
    if (may_wait) return waiting_for_more();
    return taking(1, named_key(control_key_name(0x1b), false));
  }
  const sequence_shape sequence = shape_of(bytes);
  if (sequence.kind != shape::other) return sequence_front(bytes, sequence, may_wait);
  if (bytes[1] == ansi::escape) return escaped_sequence_front(bytes, may_wait);
  return alt_character(bytes);
}

}  // namespace

result<std::optional<front_message>> decode_front(std::string_view bytes, bool more_waiting) {
  if (bytes.front() == ansi::escape) return escape_front(bytes, more_waiting);
  if (cut_character(bytes)) return waiting_for_more();
  const auto length = first_char_length(bytes);
  if (!length) return decode_failure();
  const auto first = static_cast<unsigned char>(bytes.front());
  if (*length == 1 && (first < 0x20 || first == 0x7f)) {
    return taking(1, named_key(control_key_name(first), false));
  }
  return taking(*length, character_key(bytes.substr(0, *length), false));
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

result<std::vector<msg>> decoder::decode(std::string_view read, bool more_waiting) {
  return decode(read, [more_waiting] { return more_waiting; });
}

result<std::vector<msg>> decoder::decode(std::string_view read,
                                         const std::function<bool()>& more_coming) {
  std::string bytes = std::exchange(carried_, {});
  bytes.append(read);
  std::vector<msg> messages;
  std::string_view rest = bytes;
  std::optional<bool> more;
  while (!rest.empty()) {
    auto next = decode_front(rest, more.value_or(true));
    if (!next) return std::move(next).error();
    if (!*next) {
      // A cut character is held back whatever comes; a cut escape sequence only while more
      // input is coming, which is asked once.
      if (more || rest.front() != ansi::escape) break;
      more = more_coming();
      if (*more) break;
      continue;
    }
    messages.push_back(std::move((*next)->message));
    rest.remove_prefix((*next)->length);
  }
  carried_ = rest;
  return messages;
}

}  // namespace terminal
