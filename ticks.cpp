/*
 * Keeps item i as bit i % 64 of word i / 64, beside a count of the set bits that each change must
 * keep in step. Unticking and clearing leave the words in place, so equality has to disregard zero
 * words at the end. Iteration goes from one set bit to the next through next_from and would visit
 * stray bits past the last item, which is why tick_all and invert mask the last word.
 */
#include "ticks.hpp"

#include <algorithm>
#include <bit>

namespace {

constexpr std::size_t word_bits = 64;

std::size_t words_for(std::size_t items) {
  // Rounds up: 65 items give 128 / 64 = 2 words, and no items give 0.
  return (items + word_bits - 1) / word_bits;
}

std::uint64_t bit_of(std::size_t index) {
  return std::uint64_t{1} << (index % word_bits);
}

// The bits of the last word that belong to the first `items` items.
std::uint64_t last_word_mask(std::size_t items) {
  const std::size_t used = items % word_bits;
  // A full last word leaves no remainder, and bit_of(0) - 1 would wipe it, so it keeps every bit;
  // 3 used bits give 8 - 1 = 7.
  return used == 0 ? ~std::uint64_t{0} : bit_of(used) - 1;
}

}  // namespace

tick_set::tick_set(std::initializer_list<std::int64_t> ticked) {
  for (const std::int64_t index : ticked) insert(index);
}

bool tick_set::contains(std::int64_t index) const {
  const auto at = static_cast<std::size_t>(index);
  return at / word_bits < words_.size() && (words_[at / word_bits] & bit_of(at)) != 0;
}

bool tick_set::insert(std::int64_t index) {
  const auto at = static_cast<std::size_t>(index);
  if (at / word_bits >= words_.size()) words_.resize(at / word_bits + 1);
  std::uint64_t& word = words_[at / word_bits];
  if ((word & bit_of(at)) != 0) return false;
  word |= bit_of(at);
  ++count_;
  return true;
}

std::size_t tick_set::erase(std::int64_t index) {
  if (!contains(index)) return 0;
  const auto at = static_cast<std::size_t>(index);
  words_[at / word_bits] &= ~bit_of(at);
  --count_;
  return 1;
}

void tick_set::clear() {
  std::fill(words_.begin(), words_.end(), 0);
  count_ = 0;
}

void tick_set::tick_all(std::size_t items) {
  words_.assign(words_for(items), ~std::uint64_t{0});
  if (!words_.empty()) words_.back() &= last_word_mask(items);
  count_ = items;
}

void tick_set::invert(std::size_t items) {
  words_.resize(words_for(items));
  for (std::uint64_t& word : words_) word = ~word;
  if (!words_.empty()) words_.back() &= last_word_mask(items);
  // Right only while every ticked index is below `items`: 3 items with 1 ticked leave 2.
  count_ = items - count_;
}

std::size_t tick_set::next_from(std::size_t index) const {
  for (std::size_t word = index / word_bits; word < words_.size(); ++word) {
    // The bits at and after `index` in its own word; every bit in the words after it.
    const std::uint64_t left =
        word == index / word_bits ? words_[word] & ~(bit_of(index) - 1) : words_[word];
    if (left != 0) return word * word_bits + static_cast<std::size_t>(std::countr_zero(left));
  }
  return end_index();
}

std::size_t tick_set::end_index() const {
  return words_.size() * word_bits;
}

bool operator==(const tick_set& a, const tick_set& b) {
  const auto& shorter = a.words_.size() <= b.words_.size() ? a.words_ : b.words_;
  const auto& longer = a.words_.size() <= b.words_.size() ? b.words_ : a.words_;
  // The words that only the longer set has must hold no tick.
  const auto rest = longer.begin() + static_cast<std::ptrdiff_t>(shorter.size());
  return std::equal(shorter.begin(), shorter.end(), longer.begin()) &&
         std::all_of(rest, longer.end(), [](std::uint64_t word) { return word == 0; });
}
