#pragma once
// Which items of a list are ticked, by index: one bit an item, so that a tick costs the same on
// the first item and on the millionth, and ticking or inverting a million items touches 125 KiB
// instead of a node each. No system call.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

class tick_set {
 public:
  // The ticked indices, in increasing order.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::int64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::int64_t;

    iterator() = default;
    iterator(const tick_set* ticks, std::size_t at) : ticks_(ticks), at_(at) {}
    std::int64_t operator*() const { return static_cast<std::int64_t>(at_); }
    iterator& operator++() {
      at_ = ticks_->next_from(at_ + 1);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const tick_set* ticks_ = nullptr;
    std::size_t at_ = 0;  // a ticked index, or the end's
  };
  using const_iterator = iterator;
  using value_type = std::int64_t;

  tick_set() = default;
  tick_set(std::initializer_list<std::int64_t> ticked);

  // How many items are ticked.
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] bool contains(std::int64_t index) const;
  // Ticks `index` (0 or more); false when it was ticked already.
  bool insert(std::int64_t index);
  // Unticks `index`; how many items that unticked, 0 or 1.
  std::size_t erase(std::int64_t index);
  void clear();
  // Ticks each of the first `items` items, and no other.
  void tick_all(std::size_t items);
  // Ticks those of the first `items` items that are not ticked, and unticks the others: every
  // ticked index must be below `items`.
  void invert(std::size_t items);

  [[nodiscard]] iterator begin() const { return {this, next_from(0)}; }
  [[nodiscard]] iterator end() const { return {this, end_index()}; }

  // The same items ticked, however the two sets came to be.
  friend bool operator==(const tick_set& a, const tick_set& b);

 private:
  // The first ticked index from `index` on, or end_index() when there is none.
  [[nodiscard]] std::size_t next_from(std::size_t index) const;
  [[nodiscard]] std::size_t end_index() const;

  std::vector<std::uint64_t> words_;  // bit i % 64 of word i / 64 is item i
  std::size_t count_ = 0;
};
