// Key decoding: the bytes of one read, and of reads in a row, as the reader gets them from the
// terminal.

#include "core/decode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/key.hpp"
#include "core/message.hpp"

namespace terminal {

// How a failed expectation shows the messages it compared.
void PrintTo(const key_msg& key, std::ostream* out) {
  *out << (key.kind == key_kind::named ? "named " : "characters ")
       << testing::PrintToString(key.value) << (key.alt ? " with alt" : "");
}
void PrintTo(const mouse_msg& mouse, std::ostream* out) {
  *out << "mouse button " << mouse.button << " at column " << mouse.column << ", row " << mouse.row;
}
void PrintTo(const window_size_msg& size, std::ostream* out) {
  *out << "window " << size.width << "x" << size.height;
}
void PrintTo(const quit_msg&, std::ostream* out) {
  *out << "quit";
}

}  // namespace terminal

namespace {

using namespace std::string_view_literals;
using terminal::key_kind;
using terminal::key_msg;
using terminal::msg;

constexpr std::string_view rune_failure = "could not decode rune";
constexpr std::string_view escape_rune_failure =
    "could not decode rune after removing initial escape";

key_msg named(std::string name, bool alt = false) {
  return {key_kind::named, std::move(name), alt};
}
key_msg characters(std::string text, bool alt = false) {
  return {key_kind::character, std::move(text), alt};
}
msg mouse(int button, int column, int row) {
  return terminal::mouse_msg{button, column, row};
}

// The one key that `bytes` decode to; an empty key and a failure when they do not give one.
key_msg only_key(std::string_view bytes) {
  const auto decoded = terminal::decode_read(bytes);
  if (!decoded.has_value()) {
    ADD_FAILURE() << "failed: " << decoded.error().text;
    return {};
  }
  if (decoded.value().size() != 1 || !std::holds_alternative<key_msg>(decoded.value()[0])) {
    ADD_FAILURE() << "not one key: " << testing::PrintToString(decoded.value());
    return {};
  }
  return std::get<key_msg>(decoded.value()[0]);
}

// A read and every message it decodes to.
struct decoding {
  const char* name;
  std::string_view bytes;
  std::vector<msg> messages;
};

void expect_decodings(std::initializer_list<decoding> rows) {
  for (const decoding& r : rows) {
    SCOPED_TRACE(r.name);
    const auto decoded = terminal::decode_read(r.bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(decoded.value(), r.messages);
  }
}

TEST(terminal_core_decode, each_escape_sequence_is_its_key) {
  struct row {
    const char* name;
    std::string_view bytes;
    key_msg key;
    std::string text;
  };
  const row rows[] = {
      {"ESC [ A", "\x1b[A", named("up"), "up"},
      {"ESC [ B", "\x1b[B", named("down"), "down"},
      {"ESC [ C", "\x1b[C", named("right"), "right"},
      {"ESC [ D", "\x1b[D", named("left"), "left"},
      {"ESC O A", "\x1bOA", named("up"), "up"},
      {"ESC O B", "\x1bOB", named("down"), "down"},
      {"ESC O C", "\x1bOC", named("right"), "right"},
      {"ESC O D", "\x1bOD", named("left"), "left"},
      {"ESC [1;3A", "\x1b[1;3A", named("up", true), "alt+up"},
      {"ESC [1;3B", "\x1b[1;3B", named("down", true), "alt+down"},
      {"ESC [1;3C", "\x1b[1;3C", named("right", true), "alt+right"},
      {"ESC [1;3D", "\x1b[1;3D", named("left", true), "alt+left"},
      {"ESC [ Z", "\x1b[Z", named("shift+tab"), "shift+tab"},
      {"ESC [ H", "\x1b[H", named("home"), "home"},
      {"ESC [7~", "\x1b[7~", named("home"), "home"},
      {"ESC [1;3H", "\x1b[1;3H", named("home", true), "alt+home"},
      {"ESC ESC [7~", "\x1b\x1b[7~", named("home", true), "alt+home"},
      {"ESC [ F", "\x1b[F", named("end"), "end"},
      {"ESC [8~", "\x1b[8~", named("end"), "end"},
      {"ESC [1;3F", "\x1b[1;3F", named("end", true), "alt+end"},
      {"ESC ESC [8~", "\x1b\x1b[8~", named("end", true), "alt+end"},
      {"ESC [5~", "\x1b[5~", named("pgup"), "pgup"},
      {"ESC [5;3~", "\x1b[5;3~", named("pgup", true), "alt+pgup"},
      {"ESC ESC [5~", "\x1b\x1b[5~", named("pgup", true), "alt+pgup"},
      {"ESC [6~", "\x1b[6~", named("pgdown"), "pgdown"},
      {"ESC [6;3~", "\x1b[6;3~", named("pgdown", true), "alt+pgdown"},
      {"ESC ESC [6~", "\x1b\x1b[6~", named("pgdown", true), "alt+pgdown"},
      {"ESC CR", "\x1b\r", named("enter", true), "alt+enter"},
      {"ESC DEL", "\x1b\x7f", named("backspace", true), "alt+backspace"},
      {"ESC [3~ has no name", "\x1b[3~", named(""), ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const key_msg key = only_key(r.bytes);
    EXPECT_EQ(key, r.key);
    EXPECT_EQ(terminal::key_text(key), r.text);
  }
}

TEST(terminal_core_decode, key_text) {
  struct row {
    const char* name;
    key_msg key;
    std::string text;
  };
  const row rows[] = {
      {"characters", characters("jj"), "jj"},
      {"characters with alt", characters("q", true), "alt+q"},
      {"a named key", named("pgdown"), "pgdown"},
      {"a named key with alt", named("up", true), "alt+up"},
      {"a key without a name", named(""), ""},
      {"a key without a name keeps no alt", named("", true), ""},
      {"no characters, with alt", characters("", true), "alt+"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(terminal::key_text(r.key), r.text);
  }
}

TEST(terminal_core_decode, a_single_control_byte_is_a_named_key) {
  constexpr std::array<std::string_view, 0x20> names = {
      "ctrl+@", "ctrl+a", "ctrl+b", "ctrl+c", "ctrl+d",  "ctrl+e", "ctrl+f", "ctrl+g",
      "ctrl+h", "tab",    "ctrl+j", "ctrl+k", "ctrl+l",  "enter",  "ctrl+n", "ctrl+o",
      "ctrl+p", "ctrl+q", "ctrl+r", "ctrl+s", "ctrl+t",  "ctrl+u", "ctrl+v", "ctrl+w",
      "ctrl+x", "ctrl+y", "ctrl+z", "esc",    "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_",
  };
  for (std::size_t byte = 0; byte < names.size(); ++byte) {
    SCOPED_TRACE(names[byte]);
    const std::string read(1, static_cast<char>(byte));
    const key_msg key = only_key(read);
    EXPECT_EQ(key, named(std::string(names[byte])));
    EXPECT_EQ(terminal::key_text(key), names[byte]);
  }
  SCOPED_TRACE("DEL");
  const key_msg del = only_key("\x7f");
  EXPECT_EQ(del, named("backspace"));
  EXPECT_EQ(terminal::key_text(del), "backspace");
}

TEST(terminal_core_decode, escape_and_a_character_is_that_character_with_alt) {
  struct row {
    const char* name;
    std::string_view bytes;
    key_msg key;
    std::string text;
  };
  const row rows[] = {
      {"ESC q", "\x1bq", characters("q", true), "alt+q"},
      {"ESC space", "\x1b ", characters(" ", true), "alt+ "},
      {"ESC and upper-case Q", "\x1bQ", characters("Q", true), "alt+Q"},
      {"ESC and a two-byte character", "\x1b\xc3\xa9", characters("\xc3\xa9", true),
       "alt+\xc3\xa9"},
      {"ESC and a four-byte character", "\x1b\xf0\x9f\x98\x80",
       characters("\xf0\x9f\x98\x80", true), "alt+\xf0\x9f\x98\x80"},
      {"only the first of several characters is kept", "\x1bqwe", characters("q", true), "alt+q"},
      {"invalid bytes after the first character are dropped", "\x1bq\xff\x80",
       characters("q", true), "alt+q"},
      {"ESC [ alone", "\x1b[", characters("[", true), "alt+["},
      {"ESC O alone", "\x1bO", characters("O", true), "alt+O"},
      {"an unknown sequence", "\x1b[2~", characters("[", true), "alt+["},
      {"ESC ESC [ A is not a sequence", "\x1b\x1b[A", characters("\x1b", true), "alt+\x1b"},
      {"a report prefix with too few bytes", "\x1b[M !", characters("[", true), "alt+["},
      {"a report prefix with too many bytes", "\x1b[M !!!", characters("[", true), "alt+["},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const key_msg key = only_key(r.bytes);
    EXPECT_EQ(key, r.key);
    EXPECT_EQ(terminal::key_text(key), r.text);
  }
}

TEST(terminal_core_decode, anything_else_is_one_character_key_holding_the_whole_read) {
  struct row {
    const char* name;
    std::string_view bytes;
  };
  const row rows[] = {
      {"a letter", "q"},
      {"a space", " "},
      {"one non-ASCII character", "\xc3\xa9"},
      {"two letters", "jj"},
      {"a binding's name typed out", "down"},
      {"mixed scripts", "gr\xc3\xbc\xc3\x9f dich \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"},
      {"two control bytes", "\x03\x03"},
      {"two carriage returns", "\r\r"},
      {"a NUL inside", "a\0b"sv},
      {"an escape after a character", "x\x1b[A"},
      {"a report prefix after a character", "x\x1b[M !!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const key_msg key = only_key(r.bytes);
    EXPECT_EQ(key, characters(std::string(r.bytes)));
    EXPECT_EQ(terminal::key_text(key), r.bytes);
  }
}

TEST(terminal_core_decode, mouse_reports) {
  expect_decodings({
      {"button 0 at the top left", "\x1b[M !!", {mouse(0, 1, 1)}},
      {"a release at column 10, row 21", "\x1b[M#*5", {mouse(3, 10, 21)}},
      {"bytes above 0x7F", "\x1b[M \xff\x80", {mouse(0, 223, 96)}},
      {"two in one read", "\x1b[M !!\x1b[M\"#$", {mouse(0, 1, 1), mouse(2, 3, 4)}},
      {"three in one read",
       "\x1b[M !!\x1b[M!\"\"\x1b[M###",
       {mouse(0, 1, 1), mouse(1, 2, 2), mouse(3, 3, 3)}},
  });
}

TEST(terminal_core_decode, a_read_of_only_sequences_gives_one_key_per_sequence) {
  expect_decodings({
      {"a held up arrow", "\x1b[A\x1b[A", {named("up"), named("up")}},
      {"three kinds", "\x1b[B\x1bOA\x1b[5~", {named("down"), named("up"), named("pgup")}},
      {"with alt, both forms",
       "\x1b\x1b[5~\x1b[6;3~\x1b[1;3A",
       {named("pgup", true), named("pgdown", true), named("up", true)}},
      {"alt enter and alt backspace",
       "\x1b\r\x1b\x7f",
       {named("enter", true), named("backspace", true)}},
      {"keys without a name", "\x1b[3~\x1b[3~", {named(""), named("")}},
  });
}

TEST(terminal_core_decode, a_sequence_with_anything_else_in_the_read_is_alt_and_one_character) {
  struct row {
    const char* name;
    std::string_view bytes;
  };
  const row rows[] = {
      {"an arrow and a letter", "\x1b[Ax"},
      {"an arrow and a lone ESC", "\x1b[A\x1b"},
      {"an arrow and half a sequence", "\x1b[A\x1b["},
      {"an arrow and an unknown sequence", "\x1b[A\x1b[2~"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(only_key(r.bytes), characters("[", true));
  }
}

TEST(terminal_core_decode, an_empty_read_gives_nothing) {
  const auto decoded = terminal::decode_read("");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded.value().empty());
}

TEST(terminal_core_decode, bytes_that_are_not_a_character_fail) {
  struct row {
    const char* name;
    std::string_view bytes;
    std::string_view text;
  };
  const row rows[] = {
      {"a lone trail byte", "\x80", rune_failure},
      {"0xFF", "\xff", rune_failure},
      {"a lead byte alone", "\xc3", rune_failure},
      {"a lead byte and a letter", "\xc3q", rune_failure},
      {"an invalid byte inside a paste", "abc\x80xyz", rune_failure},
      {"an invalid byte at the end of a paste", "abc\xfe", rune_failure},
      {"an overlong NUL", "\xc0\x80", rune_failure},
      {"an overlong slash", "\xe0\x80\xaf", rune_failure},
      {"a surrogate", "\xed\xa0\x80", rune_failure},
      {"past U+10FFFF", "\xf4\x90\x80\x80", rune_failure},
      {"U+FFFD itself", "\xef\xbf\xbd", rune_failure},
      {"U+FFFD inside a paste", "x\xef\xbf\xbdy", rune_failure},
      {"ESC and a trail byte", "\x1b\x80", escape_rune_failure},
      {"ESC and 0xFF", "\x1b\xff", escape_rune_failure},
      {"ESC and half a character", "\x1b\xc3", escape_rune_failure},
      {"ESC and a surrogate", "\x1b\xed\xa0\x80", escape_rune_failure},
      {"ESC and U+FFFD", "\x1b\xef\xbf\xbd", escape_rune_failure},
      {"ESC, U+FFFD and more", "\x1b\xef\xbf\xbdq", escape_rune_failure},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto decoded = terminal::decode_read(r.bytes);
    ASSERT_FALSE(decoded.has_value()) << testing::PrintToString(decoded.value());
    EXPECT_EQ(decoded.error().text, r.text);
  }
}

TEST(terminal_core_decode, incomplete_tail) {
  struct row {
    const char* name;
    std::string_view bytes;
    std::size_t tail;
  };
  const row rows[] = {
      {"nothing", "", 0},
      {"ASCII", "abc", 0},
      {"first byte of two", "a\xc3", 1},
      {"a whole two-byte character", "a\xc3\xa9", 0},
      {"first byte of three", "\xe2", 1},
      {"two bytes of three", "x\xe2\x82", 2},
      {"a whole three-byte character", "\xe2\x82\xac", 0},
      {"first byte of four", "\xf0", 1},
      {"two bytes of four", "\xf0\x9f", 2},
      {"three bytes of four", "ab\xf0\x9f\x98", 3},
      {"a whole four-byte character", "\xf0\x9f\x98\x80", 0},
      {"a whole character, then the start of another", "\xe2\x82\xac\xf0\x9f", 2},
      {"the highest two bytes of four", "\xf4\x8f", 2},
      {"the lowest two bytes of three", "\xe0\xa0", 2},
      {"the last two bytes before the surrogates", "\xed\x9f", 2},
      {"E0 80 starts an overlong form", "\xe0\x80", 0},
      {"F0 80 starts an overlong form", "\xf0\x80", 0},
      {"ED A0 starts a surrogate", "\xed\xa0", 0},
      {"F4 90 starts a character past U+10FFFF", "\xf4\x90", 0},
      {"C0 is never a lead byte", "\xc0", 0},
      {"F5 is never a lead byte", "\xf5", 0},
      {"one trail byte without a lead", "a\x80", 0},
      {"three trail bytes without a lead", "\x80\x80\x80", 0},
      {"a two-byte lead followed by two trail bytes", "\xc3\xa9\x80", 0},
      {"a lead byte after an ASCII letter it cannot own", "\xc3q", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(terminal::incomplete_tail(r.bytes), r.tail);
  }
}

// Reads handed to one decoder in turn, and the messages each one must give.
struct read_and_messages {
  std::string_view read;
  std::vector<msg> messages;
};

TEST(terminal_core_decode, a_character_split_between_reads_arrives_whole_with_the_next_read) {
  struct row {
    const char* name;
    std::vector<read_and_messages> reads;
  };
  const row rows[] = {
      {"two bytes, split after the first", {{"\xc3", {}}, {"\xa9", {characters("\xc3\xa9")}}}},
      {"three bytes, split after the first",
       {{"\xe2", {}}, {"\x82\xac", {characters("\xe2\x82\xac")}}}},
      {"three bytes, split after the second",
       {{"\xe2\x82", {}}, {"\xac", {characters("\xe2\x82\xac")}}}},
      {"four bytes, split after the first",
       {{"\xf0", {}}, {"\x9f\x98\x80", {characters("\xf0\x9f\x98\x80")}}}},
      {"four bytes, split after the second",
       {{"\xf0\x9f", {}}, {"\x98\x80", {characters("\xf0\x9f\x98\x80")}}}},
      {"four bytes, split after the third",
       {{"\xf0\x9f\x98", {}}, {"\x80", {characters("\xf0\x9f\x98\x80")}}}},
      {"four bytes, one read each",
       {{"\xf0", {}}, {"\x9f", {}}, {"\x98", {}}, {"\x80", {characters("\xf0\x9f\x98\x80")}}}},
      {"a paste ending in half a character",
       {{"na\xc3\xafve caf\xc3", {characters("na\xc3\xafve caf")}},
        {"\xa9 au lait", {characters("\xc3\xa9 au lait")}}}},
      {"a paste ending in three bytes of four",
       {{"ab\xf0\x9f\x98", {characters("ab")}}, {"\x80xy", {characters("\xf0\x9f\x98\x80xy")}}}},
      {"alt and a split character", {{"\x1b\xc3", {}}, {"\xa9", {characters("\xc3\xa9", true)}}}},
      {"whole reads are each their own",
       {{"j", {characters("j")}},
        {"\x1b[A", {named("up")}},
        {"\x03", {named("ctrl+c")}},
        {"\x1b", {named("esc")}},
        {"\xc3\xa9", {characters("\xc3\xa9")}}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    terminal::decoder decoder;
    for (std::size_t i = 0; i < r.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      const auto decoded = decoder.decode(r.reads[i].read);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
      EXPECT_EQ(decoded.value(), r.reads[i].messages);
    }
  }
}

TEST(terminal_core_decode, the_decoder_fails_at_once_on_bytes_that_cannot_become_a_character) {
  struct row {
    const char* name;
    std::vector<std::string_view> reads;  // every read but the last decodes to nothing
    std::string_view text;
  };
  const row rows[] = {
      {"a lone trail byte", {"\x80"}, rune_failure},
      {"0xFF", {"\xff"}, rune_failure},
      {"C0, never a lead byte", {"\xc0"}, rune_failure},
      {"E0 80, an overlong start", {"\xe0\x80"}, rune_failure},
      {"ED A0, a surrogate's start", {"\xed\xa0"}, rune_failure},
      {"F4 90, past U+10FFFF", {"\xf4\x90"}, rune_failure},
      {"a lead byte, then a letter", {"\xc3", "a"}, rune_failure},
      {"two bytes of three, then a letter", {"\xe2\x82", "x"}, rune_failure},
      {"a lead byte, then U+FFFD", {"\xc3", "\xef\xbf\xbd"}, rune_failure},
      {"U+FFFD split between reads", {"\xef", "\xbf\xbd"}, rune_failure},
      {"ESC and a lead byte, then a letter", {"\x1b\xc3", "a"}, escape_rune_failure},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    terminal::decoder decoder;
    for (std::size_t i = 0; i + 1 < r.reads.size(); ++i) {
      const auto decoded = decoder.decode(r.reads[i]);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
      EXPECT_TRUE(decoded.value().empty()) << testing::PrintToString(decoded.value());
    }
    const auto decoded = decoder.decode(r.reads.back());
    ASSERT_FALSE(decoded.has_value()) << testing::PrintToString(decoded.value());
    EXPECT_EQ(decoded.error().text, r.text);
  }
}

}  // namespace
