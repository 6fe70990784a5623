#pragma once
// A failure as a value: the error type the layer reports, and a small result type shaped like
// std::expected so that a move to C++23 is a rename. Pure: no system call.

#include <string>
#include <utility>
#include <variant>

namespace terminal {

// One failure, carrying the exact text that the user will read after "Alas, there's been an
// error: ".
struct error {
  std::string text;
};

// Either a T or an error; never both, never neither.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  result(terminal::error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& value() const& { return std::get<0>(state_); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const terminal::error& error() const& { return std::get<1>(state_); }
  terminal::error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, terminal::error> state_;
};

// Success carries nothing.
template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(terminal::error failure) : failure_(std::move(failure)), failed_(true) {}

  [[nodiscard]] bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }

  const terminal::error& error() const& { return failure_; }
  terminal::error&& error() && { return std::move(failure_); }

 private:
  terminal::error failure_;
  bool failed_ = false;
};

}  // namespace terminal
