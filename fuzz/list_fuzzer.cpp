// Fuzzes a list of the user's own over arbitrary item bytes, windows and keys. Whatever the items
// hold, every frame drawn for the list holds no control but the layer's own cursor moves, line
// erases and line breaks, no line wider than the window, and no more lines than it has rows.
//
// Input: a byte for the width, one for the height, one for the number of keys, then the keys
// (each byte picks one), then the items, one a line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "checking.hpp"
#include "core/frame.hpp"
#include "model.hpp"
#include <mvuterm/core/key.hpp>

namespace {

using terminal::cells;
using terminal::key_kind;
using terminal::key_msg;
using terminal::fuzzing::check;

const std::array<key_msg, 12> keys = {{
    {key_kind::named, "up", false},
    {key_kind::named, "down", false},
    {key_kind::named, "pgup", false},
    {key_kind::named, "pgdown", false},
    {key_kind::named, "home", false},
    {key_kind::named, "end", false},
    {key_kind::character, " ", false},
    {key_kind::character, "a", false},
    {key_kind::character, "i", false},
    {key_kind::named, "enter", false},
    {key_kind::character, "x", false},
    {key_kind::character, "j", false},
}};

// The bytes of the sequence at `at` (an ESC) when it is one the layer writes: ESC [ n A, B or D,
// or ESC [ 2 K; else 0.
std::size_t layer_sequence(std::string_view bytes, std::size_t at) {
  if (bytes.substr(at, 4) == "\x1b[2K") return 4;
  if (bytes.substr(at, 2) != "\x1b[") return 0;
  std::size_t end = at + 2;
  while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
  if (end == at + 2 || end == bytes.size()) return 0;
  const char final = bytes[end];
  return final == 'A' || final == 'B' || final == 'D' ? end + 1 - at : 0;
}

// Checks one frame: only the layer's sequences, and lines no wider than `width`.
void check_frame(std::string_view frame, cells width, terminal::width_rules rules) {
  cells line = 0;
  for (std::size_t at = 0; at < frame.size();) {
    const auto byte = static_cast<unsigned char>(frame[at]);
    if (byte == 0x1b) {
      const std::size_t length = layer_sequence(frame, at);
      check(length > 0, "a control sequence that the layer does not write reached the terminal");
      at += length;
      continue;
    }
    if (byte == '\r' || byte == '\n') {
      line = 0;
      ++at;
      continue;
    }
    const auto c = terminal::fuzzing::first_utf8_char(frame.substr(at));
    check(c.has_value(), "bytes that are not UTF-8 reached the terminal");
    check(c->value >= 0x20 && c->value != 0x7f && (c->value < 0x80 || c->value >= 0xa0),
          "a control character reached the terminal");
    line += terminal::char_cells(c->value, rules);
    check(line <= width, "a line is wider than the window");
    at += c->length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const cells width = 1 + data[0] % 60;
  const int height = data[1] % 16;
  const std::size_t key_count = std::min<std::size_t>(data[2], size - 3);
  const std::string_view key_bytes(reinterpret_cast<const char*>(data + 3), key_count);
  const std::string_view item_bytes(reinterpret_cast<const char*>(data + 3 + key_count),
                                    size - 3 - key_count);
  auto items = item_list::split(std::string(item_bytes), '\n');
  if (!items || items->empty()) return 0;
  const terminal::width_rules rules{(data[1] & 0x10u) != 0};

  model list{
      .choices = *std::move(items),
      .selected = std::make_shared<tick_set>(),
      .settings = own_list_settings(std::string(item_bytes.substr(0, 40)), 1, 3, rules),
  };
  list = list.Update(terminal::window_size_msg{width, height}).first;
  const terminal::window_size_msg window{width, height};
  terminal::drawn_frame last;
  for (std::size_t k = 0; k <= key_bytes.size(); ++k) {
    if (k > 0) {
      list = list.Update(keys[static_cast<unsigned char>(key_bytes[k - 1]) % keys.size()]).first;
    }
    const std::string view = list.View();
    if (height > 0) {
      const auto lines = static_cast<int>(std::count(view.begin(), view.end(), '\n'));
      check(lines < height, "the list is taller than the window");
    }
    const terminal::composed_frame frame = terminal::compose_frame(last, view, window, rules);
    check_frame(frame.bytes, width, rules);
    last = {view, frame.lines};
  }
  return 0;
}
