#pragma once
// The items of a list, kept as the bytes they were given: one block of text and where each item
// starts, so that a million lines cost little more than their own bytes, and every copy of a
// model shares them. No system call.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <mvuterm/core/result.hpp>

class item_list {
 public:
  item_list();
  // The items of a list given whole, as the market list and the command line give them.
  item_list(const std::vector<std::string>& items);  // NOLINT(google-explicit-constructor)

  // The items of `text`, separated by `separator`: a final item without one counts, and a
  // single separator at the very end ends the last item instead of starting an empty one. Fails
  // when the text is too large to index (4 GiB or more).
  [[nodiscard]] static terminal::result<item_list> split(std::string text, char separator);

  [[nodiscard]] std::size_t size() const { return starts_->size() - 1; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  // The bytes of item `i`, exactly as given.
  [[nodiscard]] std::string_view operator[](std::size_t i) const;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    iterator() = default;
    iterator(const item_list* items, std::size_t at) : items_(items), at_(at) {}
    std::string_view operator*() const { return (*items_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    const item_list* items_ = nullptr;
    std::size_t at_ = 0;
  };
  [[nodiscard]] iterator begin() const { return {this, 0}; }
  [[nodiscard]] iterator end() const { return {this, size()}; }

  friend bool operator==(const item_list& list, const std::vector<std::string>& items);

 private:
  // `text` holds every item followed by one separator byte; item i runs from starts[i] to the
  // byte before starts[i + 1].
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const std::vector<std::uint32_t>> starts_;
};
