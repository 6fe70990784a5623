/*
 * Keeps many strings as one block of text, each item followed by a one-byte separator, with a
 * table of 32-bit offsets beside it. Building fills both, and reading turns two neighbouring
 * offsets into a view of the block. Such a view stays valid only while something still owns that
 * text.
 */
#include "items.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

using starts = std::vector<std::uint32_t>;

// Where each item of `text` starts, `text` ending with a separator; the last entry is its size.
starts find_starts(std::string_view text, char separator) {
  starts found;
  found.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
  found.push_back(0);
  // After the last separator the search covers zero bytes, finds nothing and ends the loop.
  for (const char* at = text.data();
       const char* next = static_cast<const char*>(
           std::memchr(at, separator, static_cast<std::size_t>(text.data() + text.size() - at)));
       at = next + 1) {
    found.push_back(static_cast<std::uint32_t>(next + 1 - text.data()));
  }
  return found;
}

}  // namespace

item_list::item_list() : item_list(std::vector<std::string>{}) {}

// An item holding '\n' stays whole, since offsets alone mark the boundaries.
item_list::item_list(const std::vector<std::string>& items) {
  std::string text;
  starts found{0};
  for (const std::string& item : items) {
    text += item;
    text += '\n';
    found.push_back(static_cast<std::uint32_t>(text.size()));
  }
  text_ = std::make_shared<const std::string>(std::move(text));
  starts_ = std::make_shared<const starts>(std::move(found));
}

terminal::result<item_list> item_list::split(std::string text, char separator) {
  // Leaves room for the separator that may be added, so the final offset still fits 32 bits.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return terminal::error{"read items: 4 GiB or more"};
  }
  if (!text.empty() && text.back() != separator) text += separator;
  item_list list;
  // Must come before the move empties `text`.
  list.starts_ = std::make_shared<const starts>(find_starts(text, separator));
  list.text_ = std::make_shared<const std::string>(std::move(text));
  return list;
}

// For "one\ntwo\n" the offsets are 0, 4, 8, so item 1 takes 8 - 4 - 1 = 3 bytes from 4: "two".
std::string_view item_list::operator[](std::size_t i) const {
  const std::uint32_t first = (*starts_)[i];
  return std::string_view(*text_).substr(first, (*starts_)[i + 1] - first - 1);
}

bool operator==(const item_list& list, const std::vector<std::string>& items) {
  return std::equal(list.begin(), list.end(), items.begin(), items.end());
}
