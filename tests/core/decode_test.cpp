// Key decoding: the bytes of one read, and of reads in a row, as the reader gets them from the
// terminal.

#include "core/decode.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <mvuterm/core/key.hpp>
#include <mvuterm/core/message.hpp>

namespace terminal {

// How a failed expectation shows the messages it compared.
void PrintTo(const key_msg& key, std::ostream* out) {
  *out << (key.kind == key_kind::named ? "named " : "characters ")
       << testing::PrintToString(key.value) << (key.alt ? " with alt" : "");
}
// These overloads stand in namespace terminal because GoogleTest finds PrintTo by
// argument-dependent lookup, and it uses them for the message inside a variant too.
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

// The text of the error when bytes that are no character stand on their own. The tests compare it
// exactly.
constexpr std::string_view rune_failure = "could not decode rune";
// The text when the bad bytes come directly after an ESC that would have given the character Alt.
constexpr std::string_view escape_rune_failure =
    "could not decode rune after removing initial escape";

// An empty name stands for a sequence that was read whole, or given up, and names no key. It is
// still one message, so the rows can count it.
key_msg named(std::string name, bool alt = false) {
  return {key_kind::named, std::move(name), alt};
}
key_msg characters(std::string text, bool alt = false) {
  return {key_kind::character, std::move(text), alt};
}
// All three values are int, so a swapped column and row would compile; the order is button,
// column, row, as in the report itself.
msg mouse(int button, int column, int row) {
  return terminal::mouse_msg{button, column, row};
}

// The messages of one read given to a fresh decoder, with nothing more waiting.
terminal::result<std::vector<msg>> decode(std::string_view bytes) {
  // A new decoder holds no bytes from an earlier row, and `false` says that nothing more is
  // waiting, so a cut escape sequence is settled within this read.
  terminal::decoder decoder;
  return decoder.decode(bytes, false);
}

// The one key that `bytes` decode to; an empty key and a failure when they do not give one.
key_msg only_key(std::string_view bytes) {
  // ASSERT macros return without a value and cannot stand in a function that returns a key. The
  // failure is added by hand and an empty key returned, so the caller's own comparisons still run.
  const auto decoded = decode(bytes);
  if (!decoded.has_value()) {
    ADD_FAILURE() << "failed: " << decoded.error().text;
    return {};
  }
  // The count is tested first, so the first element is not touched when the read gave no message.
  if (decoded.value().size() != 1 || !std::holds_alternative<key_msg>(decoded.value()[0])) {
    ADD_FAILURE() << "not one key: " << testing::PrintToString(decoded.value());
    return {};
  }
  return std::get<key_msg>(decoded.value()[0]);
}

// One read that gives exactly one key: the key, and the key text a model compares.
struct single_key {
  // `key` is what the decoder must give and `text` what key_text must make of it; the two are
  // compared separately, so a failure shows which step went wrong.
  const char* name;
  std::string_view bytes;
  key_msg key;
  std::string text;
};

void expect_keys(std::initializer_list<single_key> rows) {
  for (const single_key& r : rows) {
    SCOPED_TRACE(r.name);
    const key_msg key = only_key(r.bytes);
    EXPECT_EQ(key, r.key);
    EXPECT_EQ(terminal::key_text(key), r.text);
  }
}

// A read and every message it decodes to.
struct decoding {
  const char* name;
  // A view, not a copy. Some rows build their bytes with +, and those temporary strings live until
  // the whole expect_decodings call is done, which is long enough. The same rows stored in a local
  // array first would leave the views dangling.
  std::string_view bytes;
  std::vector<msg> messages;
};

void expect_decodings(std::initializer_list<decoding> rows) {
  for (const decoding& r : rows) {
    SCOPED_TRACE(r.name);
    const auto decoded = decode(r.bytes);
    // The streamed text is evaluated only when the assertion fails, which is when there is an
    // error to read. A failure leaves this function, so the rows after it are not run.
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(decoded.value(), r.messages);
  }
}

// Alt comes in two forms, and both must give the same key: as the parameter 3 inside the sequence,
// "\x1b[5;3~", or as an ESC in front of it, "\x1b\x1b[5~". ESC [ and ESC O are likewise two
// spellings of one arrow. CR and DEL after an ESC keep their names, unlike other control bytes.
TEST(terminal_core_decode, each_escape_sequence_is_its_key) {
  expect_keys({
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
      {"ESC [1~, as tmux sends it", "\x1b[1~", named("home"), "home"},
      {"ESC [1;3H", "\x1b[1;3H", named("home", true), "alt+home"},
      {"ESC ESC [7~", "\x1b\x1b[7~", named("home", true), "alt+home"},
      {"ESC [ F", "\x1b[F", named("end"), "end"},
      {"ESC [8~", "\x1b[8~", named("end"), "end"},
      {"ESC [4~, as tmux sends it", "\x1b[4~", named("end"), "end"},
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
      {"ESC before an arrow is Alt", "\x1b\x1b[A", named("up", true), "alt+up"},
      {"ESC before ESC O B is Alt", "\x1b\x1bOB", named("down", true), "alt+down"},
  });
}

TEST(terminal_core_decode, key_text) {
  // These keys are made by hand, without a decoder, so they include ones that no row here decodes
  // to, such as two characters in one key.
  struct row {
    const char* name;
    key_msg key;
    std::string text;
  };
  // Alt is put in front of characters even when there are none, giving "alt+", but a named key
  // with an empty name gives the empty text with or without Alt. A sequence without a name thus
  // cannot match a binding on "alt+".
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

// The rule for control bytes: ctrl and the letter for 0x01 to 0x1A, as the terminal makes them
// from Ctrl and a letter, except the two that have keys of their own; the rest by name.
TEST(terminal_core_decode, a_control_byte_is_its_control_key) {
  const std::map<unsigned char, std::string> own_names = {
      {0x00, "ctrl+@"}, {0x09, "tab"},    {0x0d, "enter"},  {0x1b, "esc"},       {0x1c, "ctrl+\\"},
      {0x1d, "ctrl+]"}, {0x1e, "ctrl+^"}, {0x1f, "ctrl+_"}, {0x7f, "backspace"},
  };
  // The loop runs from 0x00 to 0x1f, jumps from there to 0x7f, and ends when the next step makes
  // 0x80. The printable bytes between are not control bytes and are skipped.
  for (unsigned byte = 0; byte <= 0x7f; byte = byte == 0x1f ? 0x7f : byte + 1) {
    const auto control = static_cast<unsigned char>(byte);
    const auto own = own_names.find(control);
    // For a byte without an entry the letter is counted from 'a': 0x03 gives 'a' + 2, so "ctrl+c",
    // and 0x0a gives "ctrl+j".
    const std::string name = own != own_names.end()
                                 ? own->second
                                 : "ctrl+" + std::string(1, static_cast<char>('a' + byte - 1));
    SCOPED_TRACE(name);
    // Guards the table. Without its entry, 0x1c would be given the name "ctrl+|" by the sum above;
    // these limits make a missing entry fail on its own account.
    if (own == own_names.end()) {
      EXPECT_GE(byte, 0x01u);
      EXPECT_LE(byte, 0x1au);
    }
    // The string is built from a count and a character, since a C string holding 0x00 would be
    // read as empty.
    EXPECT_EQ(only_key(std::string(1, static_cast<char>(control))), named(name));
    // The same byte among others in one read is still that key; but for ESC, which gives the
    // character after it Alt.
    if (control == 0x1b) continue;
    // The braces make a string of exactly three characters, NUL included. The byte has to end the
    // key before it and start none with the one after it.
    const std::string among{'x', static_cast<char>(control), 'x'};
    const auto decoded = decode(among);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(decoded.value(), (std::vector<msg>{characters("x"), named(name), characters("x")}));
  }
}

// ESC takes one whole character, of however many bytes. A control byte after it stays a character:
// ESC and 0x03 is "alt+\x03", not a named ctrl+c. The introducers of longer sequences, such as [
// and ], count as plain characters here because nothing follows them and nothing is waiting.
TEST(terminal_core_decode, escape_and_a_character_is_that_character_with_alt) {
  expect_keys({
      {"ESC q", "\x1bq", characters("q", true), "alt+q"},
      {"ESC space", "\x1b ", characters(" ", true), "alt+ "},
      {"ESC and upper-case Q", "\x1bQ", characters("Q", true), "alt+Q"},
      {"ESC and a two-byte character", "\x1b\xc3\xa9", characters("\xc3\xa9", true),
       "alt+\xc3\xa9"},
      {"ESC and a four-byte character", "\x1b\xf0\x9f\x98\x80",
       characters("\xf0\x9f\x98\x80", true), "alt+\xf0\x9f\x98\x80"},
      {"ESC and a control byte", "\x1b\x03", characters("\x03", true), "alt+\x03"},
      {"ESC ESC", "\x1b\x1b", characters("\x1b", true), "alt+\x1b"},
      {"ESC [ alone", "\x1b[", characters("[", true), "alt+["},
      {"ESC O alone", "\x1bO", characters("O", true), "alt+O"},
      {"ESC ] alone", "\x1b]", characters("]", true), "alt+]"},
      {"ESC P alone", "\x1bP", characters("P", true), "alt+P"},
      {"ESC _ alone", "\x1b_", characters("_", true), "alt+_"},
      {"ESC ^ alone", "\x1b^", characters("^", true), "alt+^"},
      {"ESC X alone", "\x1bX", characters("X", true), "alt+X"},
      {"ESC and a backslash, which ends no string here", "\x1b\\", characters("\\", true),
       "alt+\\"},
  });
}

// Keys that arrive together, however they bunch up: typed ahead, typed fast on a loaded machine
// or a slow link, sent by a script, pasted. Each counts, left to right.
TEST(terminal_core_decode, a_read_of_several_keys_gives_each_of_them) {
  // ESC binds to as little as makes a key. In "\x1b\x1bj" it takes the second ESC and j is a key
  // of its own; in "\x1b\x1b\x1b[A" the first two make alt and ESC, and the third begins the
  // arrow. The row with a NUL needs the sv suffix, as a view made from a plain literal would end
  // at the NUL.
  expect_decodings({
      {"jj", "jj", {characters("j"), characters("j")}},
      {"jk", "jk", {characters("j"), characters("k")}},
      {"xj", "xj", {characters("x"), characters("j")}},
      {"j and space", "j ", {characters("j"), characters(" ")}},
      {"j and enter", "j\r", {characters("j"), named("enter")}},
      {"down and space", "\x1b[B ", {named("down"), characters(" ")}},
      {"jq", "jq", {characters("j"), characters("q")}},
      {"qq", "qq", {characters("q"), characters("q")}},
      {"j and ctrl+c", "j\x03", {characters("j"), named("ctrl+c")}},
      {"ctrl+c twice", "\x03\x03", {named("ctrl+c"), named("ctrl+c")}},
      {"two carriage returns", "\r\r", {named("enter"), named("enter")}},
      {"a paste of the text ctrl+c",
       "ctrl+c",
       {characters("c"), characters("t"), characters("r"), characters("l"), characters("+"),
        characters("c")}},
      {"a paste of the word down",
       "down",
       {characters("d"), characters("o"), characters("w"), characters("n")}},
      {"characters of every length",
       "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
       {characters("a"), characters("\xc3\xa9"), characters("\xe4\xb8\xad"),
        characters("\xf0\x9f\x98\x80")}},
      {"a NUL between letters", "a\0b"sv, {characters("a"), named("ctrl+@"), characters("b")}},
      {"a letter and an arrow", "x\x1b[A", {characters("x"), named("up")}},
      {"an arrow and a letter", "\x1b[Ax", {named("up"), characters("x")}},
      {"an arrow and a lone ESC", "\x1b[A\x1b", {named("up"), named("esc")}},
      {"an arrow and ESC [", "\x1b[A\x1b[", {named("up"), characters("[", true)}},
      {"alt keys in a row",
       "\x1bqwe\x1bj",
       {characters("q", true), characters("w"), characters("e"), characters("j", true)}},
      {"ESC ESC and a letter", "\x1b\x1bj", {characters("\x1b", true), characters("j")}},
      {"three ESCs and an arrow", "\x1b\x1b\x1b[A", {characters("\x1b", true), named("up")}},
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

// An escape sequence that names no key is one key that does nothing: a terminal's reply or an
// unknown key never leaks out as characters, so none of it can be read as q.
TEST(terminal_core_decode, a_sequence_that_names_no_key_is_one_key_without_a_name) {
  // The end of a CSI sequence is found by the class of its bytes: parameters, then intermediate
  // bytes such as the space in "\x1b[2 q", then one final byte. After ESC O exactly one byte
  // belongs to the key, even a space. The SGR mouse form, with "<", gives a key without a name and
  // no mouse message. An ESC in front still sets alt on the nameless key.
  expect_decodings({
      {"insert", "\x1b[2~", {named("")}},
      {"F5", "\x1b[15~", {named("")}},
      {"ctrl+up", "\x1b[1;5A", {named("")}},
      {"a CSI sequence whose final byte is q", "\x1b[q", {named("")}},
      {"parameters, an intermediate byte and q", "\x1b[2 q", {named("")}},
      {"a device attributes reply", "\x1b[?64;1;2;6;22c", {named("")}},
      {"a cursor position report", "\x1b[12;40R", {named("")}},
      {"the start of a bracketed paste", "\x1b[200~", {named("")}},
      {"an SGR mouse report", "\x1b[<0;3;4M", {named("")}},
      {"F1 as SS3", "\x1bOP", {named("")}},
      {"keypad enter as SS3", "\x1bOM", {named("")}},
      {"SS3 and q", "\x1bOq", {named("")}},
      {"SS3 and a space", "\x1bO ", {named("")}},
      {"ESC before one", "\x1b\x1b[15~", {named("", true)}},
      {"among keys",
       "j\x1b[2~q\x1bOPk",
       {characters("j"), named(""), characters("q"), named(""), characters("k")}},
      {"a paste wrapped in bracketed paste marks",
       "\x1b[200~jq\x1b[201~",
       {named(""), characters("j"), characters("q"), named("")}},
  });
}

// Replies that terminals send to queries, in every form of control string, and CSI sequences
// longer than a read; each is one key without a name, however many binding letters it holds.
const std::string long_csi = "\x1b[" + std::string(297, '1') + "q";
// This string ends with BEL, the next ones with ST, which is ESC and a backslash. The q in place
// of colour digits would show up as extra keys if any of the body were read as input.
const std::string colour_report = "\x1b]11;rgb:qqqq/0000/0000\a";
const std::string setting_report = "\x1bP1$r2 q\x1b\\";
const std::string version_report = "\x1bP>|xterm.js(5.3.0)\x1b\\";
const std::string graphics_reply = "\x1b_Gi=31;OK\x1b\\";
// Holds a carriage return, which on its own is the enter key; inside the string it must count for
// nothing.
const std::string private_message = "\x1b^jq \r\x1b\\";
// Holds 0x03, which must not come out as ctrl+c while the string is open.
const std::string start_of_string = "\x1bXjq \x03\x1b\\";
const std::string title_report = "\x1b]l\xc3\xa9t\xc3\xa9\x1b\\";
// The body has 0xFF, a lone trail byte, and a lead byte followed by a letter. Each would fail a
// read outside a string; inside one, the bytes are skipped without being decoded.
const std::string bytes_not_utf8 = "\x1b]l\xff\x80\xc3q\a";

// The length of a sequence plays no part when it arrives in one piece: long_csi is 2 + 297 + 1 =
// 300 bytes and still one key. An empty string counts as a string once its terminator is there,
// while the bare introducer is Alt and a character.
TEST(terminal_core_decode, a_control_string_or_a_long_sequence_is_one_key_without_a_name) {
  expect_decodings({
      {"a colour report ended by BEL", colour_report, {named("")}},
      {"a colour report ended by ST", "\x1b]11;rgb:qqqq/0000/0000\x1b\\", {named("")}},
      {"a setting report", setting_report, {named("")}},
      {"a version report", version_report, {named("")}},
      {"an application program command", graphics_reply, {named("")}},
      {"a privacy message with control bytes in it", private_message, {named("")}},
      {"a start of string with ctrl+c in it", start_of_string, {named("")}},
      {"a title report in UTF-8", title_report, {named("")}},
      {"bytes that are not UTF-8 in a string fail nothing", bytes_not_utf8, {named("")}},
      {"an empty string", "\x1b]\a", {named("")}},
      {"an empty string ended by ST", "\x1bP\x1b\\", {named("")}},
      {"a CSI sequence longer than a read, ending in q", long_csi, {named("")}},
      {"ESC before a string", "\x1b" + colour_report, {named("", true)}},
      {"among keys",
       "j" + colour_report + "q" + setting_report + "k",
       {characters("j"), named(""), characters("q"), named(""), characters("k")}},
      {"two replies back to back", version_report + colour_report, {named(""), named("")}},
  });
}

// An ESC inside a string that does not begin ST ends the string where it stands, and begins what
// follows, as in a terminal: a string that lost its end holds back no key after it.
TEST(terminal_core_decode, an_escape_inside_a_string_ends_it) {
  // What the string has collected so far decides the first message. With a body, as in
  // "\x1b]11;x", it is a key without a name; with the ESC directly after the introducer there is
  // no body, and "\x1b]" is Alt and ]. The ESC itself is not used up: it goes on to begin an
  // arrow, an Alt key or another string.
  expect_decodings({
      {"an arrow after a string", "\x1b]11;rgb:q\x1b[A", {named(""), named("up")}},
      {"Alt and q after a string", "\x1bP1$r\x1bq", {named(""), characters("q", true)}},
      {"a string after a string", "\x1b]11;x\x1b]10;y\a", {named(""), named("")}},
      {"a lone ESC after a string", "\x1b_G\x1b", {named(""), named("esc")}},
      {"an ESC right after the introducer", "\x1b]\x1b[B", {characters("]", true), named("down")}},
  });
}

// The start of a sequence that the bytes after it cannot go on with, or that the end of the
// read cuts with nothing more waiting: ESC and one character is that character with Alt, and
// more is a key without a name; the bytes after it are keys of their own.
TEST(terminal_core_decode, an_unfinished_sequence_ends_where_it_stops) {
  // A byte that cannot continue the sequence is not swallowed: in "\x1b[1;3\r" the parameters
  // become one nameless key and the carriage return is enter. An ESC in front of such a broken
  // sequence sets no alt on it, unlike in front of a whole one. A mouse report with two of its
  // three bytes is nameless as well, and its bytes are not read as keys.
  expect_decodings({
      {"a lone ESC is the Escape key at once", "\x1b", {named("esc")}},
      {"ESC [ and enter", "\x1b[\r", {characters("[", true), named("enter")}},
      {"ESC [ and a character", "\x1b[\xc3\xa9", {characters("[", true), characters("\xc3\xa9")}},
      {"ESC [ and ESC [ A", "\x1b[\x1b[A", {characters("[", true), named("up")}},
      {"ESC O and ctrl+c", "\x1bO\x03", {characters("O", true), named("ctrl+c")}},
      {"ESC O and DEL", "\x1bO\x7f", {characters("O", true), named("backspace")}},
      {"parameters and enter", "\x1b[1;3\r", {named(""), named("enter")}},
      {"parameters and an arrow", "\x1b[1;\x1b[B", {named(""), named("down")}},
      {"parameters cut by the read", "\x1b[1;", {named("")}},
      {"a mouse report cut by the read", "\x1b[M !", {named("")}},
      {"ESC ESC [ cut by the read", "\x1b\x1b[", {characters("\x1b", true), characters("[")}},
      {"ESC before parameters cut by the read", "\x1b\x1b[1;", {named("")}},
      {"ESC before parameters and enter", "\x1b\x1b[1\r", {named(""), named("enter")}},
  });
}

TEST(terminal_core_decode, mouse_reports) {
  // Three bytes follow "\x1b[M", for button, column and row, each holding its value plus 32. "#*5"
  // is 35, 42 and 53, so button 3, column 10, row 21; 0xFF gives 223, and a space gives 0. They
  // are taken as raw bytes, not as UTF-8, and a fourth byte is a key again.
  expect_decodings({
      {"button 0 at the top left", "\x1b[M !!", {mouse(0, 1, 1)}},
      {"a release at column 10, row 21", "\x1b[M#*5", {mouse(3, 10, 21)}},
      {"bytes above 0x7F", "\x1b[M \xff\x80", {mouse(0, 223, 96)}},
      {"bytes that would be keys", "\x1b[M q ", {mouse(0, 81, 0)}},
      {"two in one read", "\x1b[M !!\x1b[M\"#$", {mouse(0, 1, 1), mouse(2, 3, 4)}},
      {"three in one read",
       "\x1b[M !!\x1b[M!\"\"\x1b[M###",
       {mouse(0, 1, 1), mouse(1, 2, 2), mouse(3, 3, 3)}},
      {"then a letter", "\x1b[M !!!", {mouse(0, 1, 1), characters("!")}},
      {"among keys",
       "j\x1b[M !!\x1b[B\x1b[M#!! ",
       {characters("j"), mouse(0, 1, 1), named("down"), mouse(3, 1, 1), characters(" ")}},
  });
}

TEST(terminal_core_decode, an_empty_read_gives_nothing) {
  // No bytes are a success with no messages, which a caller can tell from a failure.
  const auto decoded = decode("");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded.value().empty());
}

// A read that holds bytes that are not UTF-8 fails as a whole: none of its keys counts.
TEST(terminal_core_decode, bytes_that_are_not_a_character_fail) {
  // Which text a row expects depends on what stands directly before the bad bytes, not on whether
  // an ESC occurs earlier.
  struct row {
    const char* name;
    std::string_view bytes;
    std::string_view text;
  };
  // In "\x1bq\xff\x80" the ESC is used up by q, so the plain text is due; in "\x1b\xff" it is
  // still open. U+FFFD is well-formed UTF-8 and is refused all the same. In the last row the ESC
  // ends the string and leaves its last byte, a lead byte, without the trail byte it needs. In
  // literals like these a letter after a hex escape has to lie beyond f, or it would become part
  // of the number.
  const row rows[] = {
      {"a lone trail byte", "\x80", rune_failure},
      {"0xFF", "\xff", rune_failure},
      {"a lead byte and a letter", "\xc3q", rune_failure},
      {"an invalid byte inside a paste", "abc\x80xyz", rune_failure},
      {"an invalid byte at the end of a paste", "abc\xfe", rune_failure},
      {"an invalid byte after q", "q\xff", rune_failure},
      {"an overlong NUL", "\xc0\x80", rune_failure},
      {"an overlong slash", "\xe0\x80\xaf", rune_failure},
      {"a surrogate", "\xed\xa0\x80", rune_failure},
      {"past U+10FFFF", "\xf4\x90\x80\x80", rune_failure},
      {"U+FFFD itself", "\xef\xbf\xbd", rune_failure},
      {"U+FFFD inside a paste", "x\xef\xbf\xbdy", rune_failure},
      {"invalid bytes after ESC and a character", "\x1bq\xff\x80", rune_failure},
      {"an invalid byte after a sequence", "\x1b[2~\xff", rune_failure},
      {"an invalid byte after ESC [", "\x1b[\xff", rune_failure},
      {"ESC and a trail byte", "\x1b\x80", escape_rune_failure},
      {"ESC and 0xFF", "\x1b\xff", escape_rune_failure},
      {"ESC and a lead byte and a letter", "\x1b\xc3q", escape_rune_failure},
      {"ESC and a surrogate", "\x1b\xed\xa0\x80", escape_rune_failure},
      {"ESC and U+FFFD", "\x1b\xef\xbf\xbd", escape_rune_failure},
      {"ESC, U+FFFD and more", "\x1b\xef\xbf\xbdq", escape_rune_failure},
      {"ESC and 0xFF after a key", "j\x1b\xff", escape_rune_failure},
      {"a lead byte that the early end of a string cuts off", "\x1b]l\xc3\x1b[A", rune_failure},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto decoded = decode(r.bytes);
    // value() is read only if the assertion fails, and it fails only when there is a value.
    ASSERT_FALSE(decoded.has_value()) << testing::PrintToString(decoded.value());
    EXPECT_EQ(decoded.error().text, r.text);
  }
}

TEST(terminal_core_decode, incomplete_tail) {
  struct row {
    const char* name;
    std::string_view bytes;
    // How many bytes at the end could still become a character if more came. Zero means either
    // that the last character is whole or that its bytes can never become one.
    std::size_t tail;
  };
  // The second byte already settles some cases: after E0 it must be at least A0, after F0 at least
  // 90, after ED at most 9F and after F4 at most 8F. "\xf4\x8f" therefore gives 2 and "\xf4\x90"
  // gives 0. Bytes that cannot be completed must give 0, or the decoder would wait for more where
  // it has to fail at once.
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

// Reads handed to one decoder in turn: the bytes, whether more input was waiting when the read
// returned, and the messages the read must give.
struct read_and_messages {
  // A view into a literal or a string at namespace scope, or into one that the calling test keeps
  // alive.
  std::string_view read;
  // What the decoder is told about input beyond this read. It decides whether a cut escape
  // sequence is carried over or settled now.
  bool more_waiting;
  std::vector<msg> messages;
};

struct reads_row {
  const char* name;
  std::vector<read_and_messages> reads;
};

void expect_reads(std::span<const reads_row> rows) {
  for (const reads_row& r : rows) {
    SCOPED_TRACE(r.name);
    // One decoder serves all the reads of a row, since the bytes it holds back between them are
    // what is being tested; the next row starts with a new one.
    terminal::decoder decoder;
    for (std::size_t i = 0; i < r.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      const auto decoded = decoder.decode(r.reads[i].read, r.reads[i].more_waiting);
      // A failed read ends the whole check, because the reads after it would depend on what the
      // decoder kept.
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
      EXPECT_EQ(decoded.value(), r.reads[i].messages);
    }
  }
}

TEST(terminal_core_decode, a_character_split_between_reads_arrives_whole_with_the_next_read) {
  // Whether more is waiting or not: a character's start is never a whole key.
  for (const bool more_waiting : {false, true}) {
    SCOPED_TRACE(more_waiting ? "more waiting" : "nothing waiting");
    // The table is built inside the loop, as `more_waiting` is part of its rows. The last read of
    // a row always says false, so a character that came out whole is not held for more. An ESC
    // before a split character is held together with it, and the second read gives the character
    // with alt.
    const reads_row rows[] = {
        {"two bytes, split after the first",
         {{"\xc3", more_waiting, {}}, {"\xa9", false, {characters("\xc3\xa9")}}}},
        {"three bytes, split after the first",
         {{"\xe2", more_waiting, {}}, {"\x82\xac", false, {characters("\xe2\x82\xac")}}}},
        {"three bytes, split after the second",
         {{"\xe2\x82", more_waiting, {}}, {"\xac", false, {characters("\xe2\x82\xac")}}}},
        {"four bytes, split after the first",
         {{"\xf0", more_waiting, {}}, {"\x9f\x98\x80", false, {characters("\xf0\x9f\x98\x80")}}}},
        {"four bytes, split after the second",
         {{"\xf0\x9f", more_waiting, {}}, {"\x98\x80", false, {characters("\xf0\x9f\x98\x80")}}}},
        {"four bytes, split after the third",
         {{"\xf0\x9f\x98", more_waiting, {}}, {"\x80", false, {characters("\xf0\x9f\x98\x80")}}}},
        {"four bytes, one read each",
         {{"\xf0", more_waiting, {}},
          {"\x9f", more_waiting, {}},
          {"\x98", more_waiting, {}},
          {"\x80", false, {characters("\xf0\x9f\x98\x80")}}}},
        {"a paste ending in half a character",
         {{"caf\xc3", more_waiting, {characters("c"), characters("a"), characters("f")}},
          {"\xa9!", false, {characters("\xc3\xa9"), characters("!")}}}},
        {"alt and a split character",
         {{"\x1b\xc3", more_waiting, {}}, {"\xa9", false, {characters("\xc3\xa9", true)}}}},
    };
    expect_reads(rows);
  }
}

// One write of 100 Down keys is 300 bytes, more than one read takes: the first read ends inside
// the 86th sequence, with the rest already waiting.
std::string down_keys(int count) {
  // Three bytes to a key, so 100 keys make 300 bytes.
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "\x1b[B";
  return keys;
}
// Kept at namespace scope because the rows hold views into it, not copies.
const std::string hundred_downs = down_keys(100);
// 256 bytes are 85 whole sequences and one byte, the ESC of the 86th. The second read begins with
// "[B", completes that key, and gives the 15 that remain.
const std::vector<msg> downs_85(85, named("down"));
const std::vector<msg> downs_15(15, named("down"));
// A CSI sequence cut by the end of a read whose parameters bring it to `size` bytes.
std::string parameters_of_size(std::size_t size) {
  // Two bytes for ESC [ and the rest parameters, with no final byte. `size` has to be at least 2,
  // since the subtraction is unsigned and would wrap round.
  return "\x1b[" + std::string(size - 2, '1');
}
// One byte below the constant is the most that is held back for the next read.
const std::string longest_carried = parameters_of_size(terminal::longest_carried_sequence - 1);
// At the constant itself the sequence is given up, so what the decoder holds cannot grow without
// bound however long a sequence runs on.
const std::string too_long_to_carry = parameters_of_size(terminal::longest_carried_sequence);

TEST(terminal_core_decode, a_sequence_cut_by_the_end_of_a_read_is_carried_while_more_waits) {
  // The same bytes mean different keys depending on the flag. ESC then "[B" is the down key if
  // more was waiting, but the Escape key, [ and B if not. A sequence given up for its length
  // leaves nothing behind: the j in the read after it is a plain key and does not continue the
  // sequence.
  const reads_row rows[] = {
      {"100 Down keys in reads of 256 and 44 bytes",
       {{std::string_view(hundred_downs).substr(0, 256), true, downs_85},
        {std::string_view(hundred_downs).substr(256), false, downs_15}}},
      {"cut after ESC", {{"j\x1b", true, {characters("j")}}, {"[B", false, {named("down")}}}},
      {"cut after ESC [", {{"\x1b[", true, {}}, {"B ", false, {named("down"), characters(" ")}}}},
      {"cut inside the parameters", {{"\x1b[1;", true, {}}, {"3A", false, {named("up", true)}}}},
      {"cut after ESC O", {{"\x1bO", true, {}}, {"B", false, {named("down")}}}},
      {"cut inside a mouse report",
       {{"\x1b[M !", true, {}}, {"!j", false, {mouse(0, 1, 1), characters("j")}}}},
      {"cut after ESC ESC", {{"\x1b\x1b", true, {}}, {"[5~", false, {named("pgup", true)}}}},
      {"cut after ESC ESC [", {{"\x1b\x1b[", true, {}}, {"A", false, {named("up", true)}}}},
      {"cut in three reads",
       {{"\x1b", true, {}}, {"[1", true, {}}, {";3B", false, {named("down", true)}}}},
      {"a lone ESC with more waiting is Alt for what comes",
       {{"\x1b", true, {}}, {"j", false, {characters("j", true)}}}},
      {"with nothing waiting, a lone ESC is the Escape key at once",
       {{"\x1b", false, {named("esc")}}, {"[B", false, {characters("["), characters("B")}}}},
      {"with nothing waiting, ESC [ is Alt and [",
       {{"\x1b[", false, {characters("[", true)}}, {"B", false, {characters("B")}}}},
      {"the longest sequence that is carried",
       {{longest_carried, true, {}}, {"~j", false, {named(""), characters("j")}}}},
      {"a sequence too long to carry is a key without a name at once",
       {{too_long_to_carry, true, {named("")}}, {"j", false, {characters("j")}}}},
      {"whole reads are each their own",
       {{"j", true, {characters("j")}},
        {"\x1b[A", true, {named("up")}},
        {"\x03", false, {named("ctrl+c")}},
        {"\x1b", false, {named("esc")}},
        {"\xc3\xa9", false, {characters("\xc3\xa9")}}}},
  };
  expect_reads(rows);
}

// Each reply, and a key after it, cut in two at every byte with the rest waiting: the first
// read gives nothing until the reply is whole, and the reply is one key without a name wherever
// the cut falls; the key after it is a key.
TEST(terminal_core_decode, a_reply_cut_at_any_byte_is_carried_while_more_waits) {
  struct row {
    const char* name;
    // A string and not a view, because the last row joins two strings and that temporary is gone
    // once the array has been built.
    std::string reply;
    key_msg key;
  };
  const row rows[] = {
      {"a colour report", colour_report, named("")},
      {"a setting report", setting_report, named("")},
      {"a version report", version_report, named("")},
      {"an application program command", graphics_reply, named("")},
      {"a privacy message", private_message, named("")},
      {"a start of string", start_of_string, named("")},
      {"a title report in UTF-8", title_report, named("")},
      {"bytes that are not UTF-8 in a string", bytes_not_utf8, named("")},
      {"a CSI sequence longer than a read", long_csi, named("")},
      {"ESC before a string", "\x1b" + colour_report, named("", true)},
  };
  for (const row& r : rows) {
    // The j after the reply shows where the decoder thinks the reply ends: swallowed, it would be
    // missing from the second read.
    const std::string bytes = r.reply + "j";
    const std::string_view whole = bytes;
    // The cut runs from 1 to one byte short of the end, so neither read is empty. For long_csi the
    // latest cut inside the reply leaves 299 bytes to be carried, so the limit on carried
    // sequences has to be at least 300.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      const std::string name = std::string(r.name) + ", cut after " + std::to_string(cut);
      // Just one cut falls between the reply and the j. There the first read already gives the
      // key, although more is said to be waiting; at the other cuts it must give nothing and the
      // second read gives both.
      const bool reply_whole = cut == r.reply.size();
      const std::vector<msg> first = reply_whole ? std::vector<msg>{r.key} : std::vector<msg>{};
      const std::vector<msg> second = reply_whole ? std::vector<msg>{characters("j")}
                                                  : std::vector<msg>{r.key, characters("j")};
      // A table with a single row, so that expect_reads can be used. `name` is a variable of its
      // own because the row keeps only a pointer to its characters.
      const reads_row cut_row[] = {
          {name.c_str(),
           {{whole.substr(0, cut), true, first}, {whole.substr(cut), false, second}}}};
      expect_reads(cut_row);
    }
  }
}

// With nothing waiting, a string cut by the end of a read ends there: what follows in later
// reads is keys. The cut never takes part of a character with it, which arrives whole.
TEST(terminal_core_decode, a_string_cut_with_nothing_waiting_ends_at_the_cut) {
  // A character begun at the cut is kept back and not dropped with the string: after "\x1b]l\xc3"
  // the next read's 0xA9 completes it. That holds only if the body before it is text. In
  // "\x1bP\xd0\xdf" the 0xD0 has no trail byte, so the 0xDF is dropped too; kept, it would make
  // the j that follows fail. An ESC before a string cut like this gives no alt.
  const reads_row rows[] = {
      {"cut in its body", {{"\x1b]11;rgb:", false, {named("")}}, {"j", false, {characters("j")}}}},
      {"cut after its introducer",
       {{"\x1bP", false, {characters("P", true)}}, {"j", false, {characters("j")}}}},
      {"cut before its ST", {{"\x1b]11;x\x1b", false, {named(""), named("esc")}}}},
      {"cut inside a character",
       {{"\x1b]l\xc3", false, {named("")}},
        {"\xa9j", false, {characters("\xc3\xa9"), characters("j")}}}},
      {"cut after a body that is not text, ending in a lead byte",
       {{"\x1bP\xd0\xdf", false, {named("")}}, {"j", false, {characters("j")}}}},
      {"ESC before it, cut inside a character",
       {{"\x1b\x1b]l\xe2\x82", false, {named("")}}, {"\xac", false, {characters("\xe2\x82\xac")}}}},
  };
  expect_reads(rows);
}

// The reader is asked whether more is coming only when a read ends with bytes held back that
// begin with ESC, and once: it can then give the rest a moment to arrive, and every other read
// goes through without a wait.
TEST(terminal_core_decode, more_input_is_asked_for_only_at_a_cut_escape) {
  struct row {
    const char* name;
    std::string_view read;
    bool more_coming;
    // How often the decoder may ask. Asking can cost the reader a wait, so the number is part of
    // what is tested, not just the messages.
    int asked;
    std::vector<msg> messages;
  };
  // A cut character alone is held without a question, as no answer could make it a key. With an
  // ESC before it the question is put, yet the bytes are held even when the answer is no. Where
  // the answer settles two messages, as for a reply cut before its ST, it is still asked for once.
  const row rows[] = {
      {"a key", "j", false, 0, {characters("j")}},
      {"a whole sequence", "\x1b[A", false, 0, {named("up")}},
      {"a whole reply", colour_report, false, 0, {named("")}},
      {"a cut character", "\xc3", false, 0, {}},
      {"a lone ESC, nothing coming", "\x1b", false, 1, {named("esc")}},
      {"a lone ESC, more coming", "\x1b", true, 1, {}},
      {"ESC and a cut character, held back whatever comes", "\x1b\xc3", false, 1, {}},
      {"keys and a cut sequence, nothing coming",
       "jk\x1b[1;",
       false,
       1,
       {characters("j"), characters("k"), named("")}},
      {"keys and a cut sequence, more coming",
       "jk\x1b[1;",
       true,
       1,
       {characters("j"), characters("k")}},
      {"a cut reply, nothing coming", "\x1b]11;rgb:qq", false, 1, {named("")}},
      {"a cut reply, more coming", "\x1b]11;rgb:qq", true, 1, {}},
      {"a reply cut before its ST, nothing coming",
       "\x1b]11;x\x1b",
       false,
       1,
       {named(""), named("esc")}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    terminal::decoder decoder;
    int asked = 0;
    // Here decode is given a callable in place of the plain bool of the other tests, and the
    // callable counts its calls.
    const auto decoded = decoder.decode(r.read, [&] {
      ++asked;
      return r.more_coming;
    });
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(decoded.value(), r.messages);
    EXPECT_EQ(asked, r.asked);
  }
}

TEST(terminal_core_decode, the_decoder_fails_at_once_on_bytes_that_cannot_become_a_character) {
  struct row {
    const char* name;
    // There has to be at least one read, since the last one is taken with back().
    std::vector<std::string_view> reads;  // every read but the last decodes to nothing
    std::string_view text;
  };
  // "\xe0\x80" is two bytes of three, but no third byte can make it a character, so it fails
  // without waiting. "\xc3" alone can still become one and fails only when the next read brings a
  // letter. With an ESC held in front of the lead byte, the error names the escape even though the
  // bad byte comes a read later.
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
    // Writing i + 1 < size avoids subtracting from an unsigned size. Each of these reads must
    // succeed and give no message, which shows that the bytes were held and not yet judged.
    for (std::size_t i = 0; i + 1 < r.reads.size(); ++i) {
      const auto decoded = decoder.decode(r.reads[i], false);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
      EXPECT_TRUE(decoded.value().empty()) << testing::PrintToString(decoded.value());
    }
    // Nothing is said to be waiting, but the failure does not hang on that: held bytes and new
    // ones are judged together, and together they are no character.
    const auto decoded = decoder.decode(r.reads.back(), false);
    ASSERT_FALSE(decoded.has_value()) << testing::PrintToString(decoded.value());
    EXPECT_EQ(decoded.error().text, r.text);
  }
}

}  // namespace
