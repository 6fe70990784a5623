// A thread's failure told to the loop, with memory and without: the program's operator new is
// replaced here by one that can be made to fail, as it does when memory runs out.

#include "os/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>

namespace {

std::atomic<bool> out_of_memory_now{false};

}  // namespace

void* operator new(std::size_t size) {
  if (out_of_memory_now.load()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

// Never inlined where a new-expression's memory is freed, which GCC would take for a mismatch of
// new and free.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

using terminal::channel;
using terminal::event;

// While it lives, every allocation fails.
class no_memory {
 public:
  no_memory() { out_of_memory_now.store(true); }
  no_memory(const no_memory&) = delete;
  no_memory& operator=(const no_memory&) = delete;
  ~no_memory() { out_of_memory_now.store(false); }
};

std::string failure_text(event told) {
  const auto* failure = std::get_if<terminal::error>(&told);
  return failure != nullptr ? failure->text : "not a failure";
}

[[noreturn]] void throw_bad_alloc() {
  throw std::bad_alloc();
}

[[noreturn]] void throw_runtime_error() {
  throw std::runtime_error("the body broke");
}

[[noreturn]] void throw_no_thread() {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

[[noreturn]] void throw_int() {
  throw 42;
}

struct failure_row {
  const char* name;
  void (*body)();
  bool memory_left;  // whether allocations still succeed once the body has thrown
  const char* told;
};

constexpr failure_row failure_rows[] = {
    {"out of memory, with some left to tell it", throw_bad_alloc, true,
     "read keys: std::bad_alloc"},
    {"out of memory, with none left", throw_bad_alloc, false, "out of memory"},
    {"a standard exception", throw_runtime_error, true, "read keys: the body broke"},
    {"a standard exception, with no memory left", throw_runtime_error, false, "out of memory"},
    {"anything else thrown", throw_int, true, "read keys: unknown exception"},
};

TEST(guarded, what_a_body_throws_ends_the_run_as_its_failure_with_memory_or_without) {
  for (const failure_row& row : failure_rows) {
    SCOPED_TRACE(row.name);
    channel<event> events;
    terminal::guarded("read keys", events, [&] {
      if (!row.memory_left) out_of_memory_now.store(true);
      row.body();
    });
    out_of_memory_now.store(false);
    EXPECT_EQ(failure_text(events.receive()), row.told);
  }
}

struct start_row {
  const char* name;
  void (*start)();
  bool memory_left;
  const char* failure;
};

constexpr start_row start_rows[] = {
    {"no thread to be had", throw_no_thread, true,
     "start clock thread: Resource temporarily unavailable"},
    {"no memory for the thread", throw_bad_alloc, true, "start clock thread: std::bad_alloc"},
    {"no memory for the thread, nor for the failure", throw_bad_alloc, false, "out of memory"},
};

TEST(start_thread, a_thread_that_cannot_start_is_a_failure_with_memory_or_without) {
  for (const start_row& row : start_rows) {
    SCOPED_TRACE(row.name);
    const terminal::result<void> started = terminal::start_thread("clock", [&] {
      if (!row.memory_left) out_of_memory_now.store(true);
      row.start();
    });
    out_of_memory_now.store(false);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, row.failure);
  }
}

TEST(start_thread, a_thread_that_starts_is_no_failure) {
  bool ran = false;
  EXPECT_TRUE(terminal::start_thread("clock", [&] { ran = true; }));
  EXPECT_TRUE(ran);
}

// The text to fall back on is made where there is no memory at all.
TEST(out_of_memory, needs_no_memory) {
  terminal::error failure;
  {
    const no_memory none;
    failure = terminal::out_of_memory();
  }
  EXPECT_EQ(failure.text, "out of memory");
}

}  // namespace
