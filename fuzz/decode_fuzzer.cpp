// Coverage-guided fuzzing of key decoding: any bytes, cut into reads as the terminal may hand
// them over, and reads built from what terminals really send (key sequences, replies to
// queries, mouse reports, typed and pasted text).
//
// The input: the low two bits of the first byte say how many of the next bytes (0 to 3) give
// the lengths of the reads in turn, each byte plus one (none: reads of 256 bytes, the most the
// program reads at once); the rest is the stream. The stream is decoded as it is, and also read
// as choices: of keys to type and replies among them, of mouse report bytes, and of characters
// to type. Reads are
// decoded as the reader finds them when input comes faster than it reads, with more waiting
// after every read but the last, and as it finds them when each read takes all there is.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "checking.hpp"
#include "core/decode.hpp"
#include <mvuterm/core/message.hpp>

namespace {

using terminal::key_kind;
using terminal::key_msg;
using terminal::mouse_msg;
using terminal::msg;
using terminal::fuzzing::check;
using terminal::fuzzing::fail;

using decoded = terminal::result<std::vector<msg>>;

constexpr std::size_t read_size = 256;

// The escape sequences terminals send for keys, and the key each one is.
struct key_sequence {
  std::string_view bytes;
  std::string_view name;
  bool alt;
};
constexpr std::array<key_sequence, 30> key_sequences = {{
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
    {"\x1b\x7f", "backspace", true}, {"\x1b[3~", "", false},  // delete has no name
}};

// What terminals send in answer to queries, each one key without a name: control strings of
// every kind, ended by BEL or by ST, with binding letters, control bytes, UTF-8 and bytes that
// are not UTF-8 in their bodies; and CSI replies, one longer than a read.
const std::array<std::string, 12> terminal_replies = {
    "\x1b]11;rgb:qqqq/0000/0000\a",
    "\x1b]10;rgb:ffff/ffff/ffff\x1b\\",
    "\x1bP1$r2 q\x1b\\",
    "\x1bP>|xterm.js(5.3.0)\x1b\\",
    "\x1b_Gi=31;OK\x1b\\",
    "\x1b^jq \r\x03\x1b\\",
    "\x1bXjk\a",
    "\x1b]l\xc3\xa9t\xc3\xa9\x1b\\",
    "\x1b]l\xff\x80\xc3q\a",
    "\x1b]\a",
    "\x1b[?64;1;2;6;22c",
    "\x1b[" + std::string(297, '1') + "q",
};

// The bytes after ESC that begin a sequence: with Alt, these characters are not typed alone.
constexpr std::string_view sequence_introducers = "[O]P_^X";

// The names of the keys a single control byte gives, other than ctrl+ and a letter.
constexpr std::array<std::string_view, 9> control_key_names = {
    "ctrl+@", "tab", "enter", "esc", "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_", "backspace"};

// A named key is a key of the table, with Alt or without (ESC before a sequence is Alt), a
// control key, or a key without a name: every sequence the table does not name.
bool is_named_key(const key_msg& key) {
  if (key.value.empty()) return true;
  for (const key_sequence& s : key_sequences) {
    if (key.value == s.name) return true;
  }
  if (key.alt) return false;
  if (std::find(control_key_names.begin(), control_key_names.end(), key.value) !=
      control_key_names.end()) {
    return true;
  }
  // ctrl+a to ctrl+z, but for Tab and Enter, which have names of their own.
  const std::string_view name = key.value;
  return name.size() == 6 && name.starts_with("ctrl+") && name[5] >= 'a' && name[5] <= 'z' &&
         name[5] != 'i' && name[5] != 'm';
}

// The key a read of the single control byte `byte` (below 0x20, or DEL) is.
key_msg control_key(unsigned char byte) {
  static constexpr std::array<std::string_view, 5> from_esc = {"esc", "ctrl+\\", "ctrl+]", "ctrl+^",
                                                               "ctrl+_"};
  std::string name = byte == 0     ? "ctrl+@"
                     : byte == 9   ? "tab"
                     : byte == 13  ? "enter"
                     : byte == 127 ? "backspace"
                     : byte >= 27  ? std::string(from_esc[byte - 27u])
                                   : "ctrl+" + std::string(1, static_cast<char>('a' + byte - 1));
  return {key_kind::named, std::move(name), false};
}

// Whatever the bytes: messages or one of the two errors, and the messages are keys and mouse
// reports as a read can give them.
void check_decoded(const decoded& got) {
  if (!got) {
    const std::string& text = got.error().text;
    check(text == "could not decode rune" ||
              text == "could not decode rune after removing initial escape",
          "a read failed with an error text of its own");
    return;
  }
  for (const msg& m : got.value()) {
    if (std::holds_alternative<mouse_msg>(m)) continue;
    const auto* key = std::get_if<key_msg>(&m);
    check(key != nullptr, "a read gave a message that is neither a key nor a mouse report");
    if (key->kind == key_kind::named) {
      check(is_named_key(*key), "a read gave a named key that no key has");
      continue;
    }
    const auto chars = terminal::fuzzing::utf8_chars(key->value);
    check(chars && chars->size() == 1, "a character key holds other than one UTF-8 character");
    check(chars->front() != U'\uFFFD', "a character key holds U+FFFD");
  }
}

// Every byte of a read is accounted for by exactly one message, or carried over to the next read:
// the bytes of each message, given alone to a decoder with nothing more waiting, give that one
// message, and a mouse report is its three bytes less 32 each.
void check_each_message_is_its_bytes(const decoded& got, std::string& pending, bool more_waiting) {
  std::vector<msg> walked;
  std::string_view rest = pending;
  while (!rest.empty()) {
    const auto front = terminal::decode_front(rest, more_waiting);
    if (!front) {
      check(!got && got.error().text == front.error().text,
            "a read failed otherwise than a message of it did");
      pending.clear();
      return;
    }
    if (!front.value()) break;
    const auto& [message, length] = *front.value();
    check(length > 0 && length <= rest.size(), "a message took no bytes, or more than there were");
    const std::string_view bytes = rest.substr(0, length);
    terminal::decoder alone;
    const decoded by_itself = alone.decode(bytes, false);
    check(by_itself.has_value() && by_itself.value() == std::vector<msg>{message},
          "the bytes of a message, alone, gave other messages");
    if (const auto* report = std::get_if<mouse_msg>(&message)) {
      const auto cell = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) - 32; };
      check(bytes.size() == 6 && bytes.starts_with("\x1b[M") &&
                *report == mouse_msg{cell(3), cell(4), cell(5)},
            "a mouse report other than its bytes");
    }
    walked.push_back(message);
    rest.remove_prefix(length);
  }
  check(got.has_value() && got.value() == walked, "a read gave other messages than its bytes");
  check(rest.size() < terminal::longest_carried_sequence, "too much was carried over");
  check(more_waiting || rest.empty() || rest.size() <= 4,
        "with nothing waiting, more than a cut character was carried over");
  pending = rest;
}

bool same(const decoded& a, const decoded& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? a.value() == b.value() : a.error().text == b.error().text;
}

// The stream cut into reads of the lengths the input chose, in turn.
std::vector<std::string_view> split_into_reads(std::string_view stream,
                                               std::span<const std::uint8_t> lengths) {
  std::vector<std::string_view> reads;
  for (std::size_t i = 0; !stream.empty(); ++i) {
    const std::size_t length = lengths.empty() ? read_size : lengths[i % lengths.size()] + 1u;
    reads.push_back(stream.substr(0, length));
    stream.remove_prefix(reads.back().size());
  }
  return reads;
}

// Any reads: through a decoder, with more waiting after all but the last, and again with nothing
// ever waiting, each decodes or fails as it may, every byte goes to one message, and the same
// reads give the same results again.
void check_any_reads(std::span<const std::string_view> reads) {
  for (const bool waiting_between : {true, false}) {
    terminal::decoder keys;
    terminal::decoder keys_again;
    std::string pending;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const bool more_waiting = waiting_between && i + 1 < reads.size();
      const decoded got = keys.decode(reads[i], more_waiting);
      check_decoded(got);
      check(same(got, keys_again.decode(reads[i], more_waiting)),
            "the same reads decoded again gave other results");
      pending += reads[i];
      check_each_message_is_its_bytes(got, pending, more_waiting);
      if (!got) break;
    }
  }
  for (const std::string_view read : reads) {
    const auto first = static_cast<unsigned char>(read.empty() ? '\0' : read.front());
    if (read.size() == 1 && (first < 0x20 || first == 0x7f)) {
      terminal::decoder keys;
      const decoded alone = keys.decode(read, false);
      check(alone.has_value() && alone.value() == std::vector<msg>{control_key(first)},
            "a read of one control byte is not its control key");
    }
  }
}

// Keys as a terminal sends them, chosen by the stream: key sequences, characters, control bytes,
// Alt with a character, and the terminal's replies among them; the bytes cut into reads
// anywhere, each read but the last with more waiting, give each key once, in order, and each
// reply as one key without a name, wherever the cuts fall. ESC alone comes only last, and Alt
// never takes a character that begins a sequence after ESC.
void check_keys_cut_anywhere(std::string_view stream, std::span<const std::uint8_t> lengths) {
  std::string typed;
  std::vector<msg> expected;
  for (std::size_t i = 0; i + 1 < stream.size(); i += 2) {
    const auto kind = static_cast<unsigned char>(stream[i]) % 5;
    const auto choice = static_cast<unsigned char>(stream[i + 1]);
    const char printable = static_cast<char>(0x20 + choice % 0x5f);
    if (kind == 0) {
      const key_sequence& key = key_sequences[choice % key_sequences.size()];
      typed += key.bytes;
      expected.emplace_back(key_msg{key_kind::named, std::string(key.name), key.alt});
    } else if (kind == 1 ||
               (kind == 3 && sequence_introducers.find(printable) != std::string_view::npos)) {
      typed.push_back(printable);
      expected.emplace_back(key_msg{key_kind::character, std::string(1, printable), false});
    } else if (kind == 2) {
      const auto byte = static_cast<unsigned char>(choice % 0x20 == 0x1b ? 0x7f : choice % 0x20);
      typed.push_back(static_cast<char>(byte));
      expected.emplace_back(control_key(byte));
    } else if (kind == 3) {
      typed += "\x1b";
      typed.push_back(printable);
      expected.emplace_back(key_msg{key_kind::character, std::string(1, printable), true});
    } else {
      typed += terminal_replies[choice % terminal_replies.size()];
      expected.emplace_back(key_msg{key_kind::named, "", false});
    }
  }
  if (stream.size() % 2 == 1) {
    typed += "\x1b";
    expected.emplace_back(control_key(0x1b));
  }
  const std::vector<std::string_view> reads = split_into_reads(typed, lengths);
  terminal::decoder keys;
  std::vector<msg> got;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const decoded messages = keys.decode(reads[i], i + 1 < reads.size());
    check(messages.has_value(), "keys cut into reads failed to decode");
    got.insert(got.end(), messages->begin(), messages->end());
  }
  check(got == expected, "keys cut into reads with more waiting gave other keys");
}

// A read made wholly of key sequences (a held key, keys typed faster than they are read) gives
// one key per sequence, in order: no sequence is the start of another, so the read splits in one
// way only. Each byte of the stream chooses a sequence; a read ends when the next would not fit.
void check_key_sequence_reads(std::string_view stream) {
  std::string read;
  std::vector<msg> expected;
  const auto check_read = [&] {
    terminal::decoder keys;
    const decoded got = keys.decode(read, false);
    check(got.has_value() && got.value() == expected,
          "a read of key sequences gave other messages");
    read.clear();
    expected.clear();
  };
  for (const char choice : stream) {
    const key_sequence& key =
        key_sequences[static_cast<unsigned char>(choice) % key_sequences.size()];
    if (read.size() + key.bytes.size() > read_size) check_read();
    read += key.bytes;
    expected.emplace_back(key_msg{key_kind::named, std::string(key.name), key.alt});
  }
  if (!read.empty()) check_read();
}

// A read made wholly of mouse reports gives one report each, its three bytes less 32 each.
// Terminals send bytes from 32 up there; an ESC would start a report prefix of its own, so the
// stream's ESC bytes become FS (0x1c) here.
void check_mouse_report_reads(std::string_view stream) {
  constexpr std::size_t report_size = 6;
  std::string read;
  std::vector<msg> expected;
  const auto check_read = [&] {
    terminal::decoder keys;
    const decoded alone = keys.decode(read, false);
    check(alone.has_value() && alone.value() == expected,
          "a read of mouse reports gave other messages");
    read.clear();
    expected.clear();
  };
  for (; stream.size() >= 3; stream.remove_prefix(3)) {
    std::array<unsigned char, 3> cell{};
    for (std::size_t i = 0; i < cell.size(); ++i) {
      cell[i] = static_cast<unsigned char>(stream[i]);
      if (cell[i] == 0x1b) cell[i] = 0x1c;
    }
    if (read.size() + report_size > read_size) check_read();
    read += "\x1b[M";
    for (const unsigned char c : cell) read.push_back(static_cast<char>(c));
    expected.emplace_back(mouse_msg{cell[0] - 32, cell[1] - 32, cell[2] - 32});
  }
  if (!read.empty()) check_read();
}

// Characters chosen by the stream, each from two bytes (three for a character of three or four
// UTF-8 bytes): the top two bits of the first choose how long it is in UTF-8. Never a surrogate,
// never U+FFFD. With `controls`, one-byte characters are any of 0 to 0x7f (ESC, DEL and the
// other control bytes among them); without, only 0x20 to 0x7e.
std::string text_chosen_by(std::string_view stream, bool controls) {
  std::string text;
  const auto next = [&]() -> std::uint32_t {
    if (stream.empty()) return 0;
    const auto byte = static_cast<unsigned char>(stream.front());
    stream.remove_prefix(1);
    return byte;
  };
  while (!stream.empty()) {
    const std::uint32_t first = next();
    const std::uint32_t kind = first >> 6;
    std::uint32_t choice = (first & 0x3f) << 8 | next();
    std::uint32_t c = 0;
    if (kind == 0) {
      c = controls ? choice % 0x80 : 0x20 + choice % 0x5f;
    } else if (kind == 1) {
      c = 0x80 + choice % 0x780;
    } else {
      choice = choice << 8 | next();
      c = kind == 2 ? 0x800 + choice % 0xf800 : 0x10000 + choice % 0x100000;
      if (c >= 0xd800 && c <= 0xdfff) c -= 0x800;
      if (c == 0xfffd) c = 0xfffc;
    }
    terminal::fuzzing::append_utf8(text, static_cast<char32_t>(c));
  }
  return text;
}

// Typed or pasted text, cut into reads anywhere, even inside a character:
// - UTF-8 without U+FFFD never fails: the decoder holds a cut character back until its other
//   bytes arrive, so every read it decodes is whole characters; and whole characters decode
//   (ESC and a character is Alt and that character, a control byte is a control key, key
//   sequences are bytes like any other). U+FFFD itself fails by design: it stands for bytes
//   already lost. So does a mouse report prefix followed by a character of several bytes, since
//   a report takes the three bytes after its prefix whatever they are: the text chosen here has
//   none (ESC [ N in its place).
// - Text that also holds no ESC and no control byte (below 0x20, or DEL) gives one character
//   key without Alt for each character, and the keys together give the text back. Nothing in
//   such text starts a key sequence or a mouse report.
void check_text_reads(std::string_view text, std::span<const std::uint8_t> lengths,
                      bool without_control_bytes) {
  std::string typed(text);
  for (std::size_t at = typed.find("\x1b[M"); at != std::string::npos; at = typed.find("\x1b[M")) {
    typed[at + 2] = 'N';
  }
  terminal::decoder keys;
  std::string given_back;
  for (const std::string_view read : split_into_reads(typed, lengths)) {
    const decoded got = keys.decode(read, false);
    check(got.has_value(), "UTF-8 text cut into reads failed to decode");
    if (!without_control_bytes) continue;
    for (const msg& m : got.value()) {
      const auto* key = std::get_if<key_msg>(&m);
      check(key != nullptr && key->kind == key_kind::character && !key->alt,
            "a read of text without control bytes gave other than a character key");
      const auto chars = terminal::fuzzing::utf8_chars(key->value);
      check(chars && chars->size() == 1, "a character key of text holds other than one character");
      given_back += key->value;
    }
  }
  if (without_control_bytes && given_back != typed) fail("text did not come back whole");
}

// Whether `bytes` (one to three) are the start of a character whose other bytes have not come:
// some trail bytes complete them to a character other than U+FFFD.
bool starts_a_char(std::string_view bytes) {
  for (std::size_t length = bytes.size() + 1; length <= 4; ++length) {
    for (unsigned next = 0x80; next <= 0xbf; ++next) {
      std::string completed(bytes);
      completed.push_back(static_cast<char>(next));
      completed.resize(length, '\x80');
      const auto c = terminal::fuzzing::first_utf8_char(completed);
      if (c && c->length == length && c->value != U'\uFFFD') return true;
      if (bytes.size() > 1) break;  // only the second byte of a character has narrower bounds
    }
  }
  return false;
}

// Bytes without ESC (so that nothing is a key sequence, a mouse report or Alt), cut into reads:
// the reads decode until the first one after which the bytes so far are no longer UTF-8 without
// U+FFFD followed by the start of a character, and that read fails. A character cut by a read
// is no failure, and an invalid byte fails in the read it comes in, never a read later.
void check_first_failure(std::string_view stream, std::span<const std::uint8_t> lengths) {
  std::string bytes(stream);
  std::replace(bytes.begin(), bytes.end(), '\x1b', '\x1c');
  terminal::decoder keys;
  std::size_t unchecked = 0;  // the bytes so far before this are whole characters
  std::size_t read_end = 0;
  for (const std::string_view read : split_into_reads(bytes, lengths)) {
    read_end += read.size();
    const std::string_view up_to_read = std::string_view(bytes).substr(0, read_end);
    while (unchecked < up_to_read.size()) {
      const auto c = terminal::fuzzing::first_utf8_char(up_to_read.substr(unchecked));
      if (!c || c->value == U'\uFFFD') break;
      unchecked += c->length;
    }
    const std::string_view rest = up_to_read.substr(unchecked);
    const bool invalid = !rest.empty() && (rest.size() > 3 || !starts_a_char(rest));
    const decoded got = keys.decode(read, false);
    check(got.has_value() != invalid, invalid
                                          ? "invalid bytes did not fail in the read they came in"
                                          : "a read failed before any invalid byte came");
    if (invalid) return;
  }
}

// ESC and a character other than a control byte is that character with Alt, in one read or with the
// character cut by the end of the read: the ESC and the character's start are held back together.
void check_alt_keys(std::string_view text) {
  constexpr std::size_t most_characters = 16;
  for (std::size_t n = 0; n < most_characters && !text.empty(); ++n) {
    const auto c = terminal::fuzzing::first_utf8_char(text);
    check(c.has_value(), "the text is not UTF-8");
    const std::string_view character = text.substr(0, c->length);
    text.remove_prefix(c->length);
    const std::vector<msg> expected = {key_msg{key_kind::character, std::string(character), true}};
    for (std::size_t cut = 1; cut <= character.size(); ++cut) {
      terminal::decoder keys;
      decoded got = keys.decode("\x1b" + std::string(character.substr(0, cut)), false);
      if (cut < character.size()) {
        check(got.has_value() && got.value().empty(), "ESC and a character's start gave a message");
        got = keys.decode(character.substr(cut), false);
      }
      check(got.has_value() && got.value() == expected,
            "ESC and a character did not give the character with Alt");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pattern_size = std::min<std::size_t>(data[0] & 3u, size - 1);
  const std::span<const std::uint8_t> lengths(data + 1, pattern_size);
  const std::string_view stream(reinterpret_cast<const char*>(data + 1 + pattern_size),
                                size - 1 - pattern_size);

  const std::vector<std::string_view> reads = split_into_reads(stream, lengths);
  check_any_reads(reads);
  check_keys_cut_anywhere(stream, lengths);
  check_key_sequence_reads(stream);
  check_mouse_report_reads(stream);
  check_text_reads(text_chosen_by(stream, true), lengths, false);
  const std::string text_without_control_bytes = text_chosen_by(stream, false);
  check_text_reads(text_without_control_bytes, lengths, true);
  check_first_failure(stream, lengths);
  check_alt_keys(text_without_control_bytes);
  return 0;
}
