// An allocator that fails on purpose, preloaded (LD_PRELOAD) into a dynamically linked program,
// so that a test can run it out of memory at any one of its allocations. It wraps the C
// library's own: malloc, calloc, realloc and the aligned allocations, and operator new, which
// comes through malloc. FAILING_ALLOCATOR says which fail:
//   "count"    none; at exit, "allocations: <count>\n" is written to standard error;
//   "alone N"  the Nth only;
//   "from N"   the Nth and every one after it.
// Allocations are numbered from 1, across every thread, in the order they are asked for; a
// failed one returns null with errno ENOMEM, as the C library's would.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

// The C library's allocator under its own names, which stay bound to it whatever is preloaded.
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming): the C library's names.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* old, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

namespace {

enum class plan_kind { none, count, alone, from };

struct plan {
  plan_kind kind = plan_kind::none;
  unsigned long n = 0;
};

// Read at the first allocation, which may come before any constructor of this library runs, from
// the environment as the program was started with it. Nothing here allocates.
plan read_plan() {
  const std::string_view name = "FAILING_ALLOCATOR=";
  std::string_view text;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with(name)) text = *variable + name.size();
  }
  if (text == "count") return {plan_kind::count, 0};
  for (const auto& [word, kind] : {std::pair{std::string_view("alone "), plan_kind::alone},
                                   std::pair{std::string_view("from "), plan_kind::from}}) {
    if (!text.starts_with(word)) continue;
    unsigned long n = 0;
    for (const char digit : text.substr(word.size()))
      n = n * 10 + static_cast<unsigned long>(digit - '0');
    return {kind, n};
  }
  return {};
}

const plan& chosen() {
  static const plan chosen_plan = read_plan();
  return chosen_plan;
}

// Kept with the compiler's atomic built-ins rather than <atomic>, which brings in the C library's
// own declarations of the functions this file defines, with other parameter names.
unsigned long asked = 0;

// Numbers this allocation and says whether it fails.
bool fails_now() {
  const unsigned long number = __atomic_add_fetch(&asked, 1, __ATOMIC_SEQ_CST);
  const plan& now = chosen();
  const bool fails = (now.kind == plan_kind::alone && number == now.n) ||
                     (now.kind == plan_kind::from && number >= now.n);
  if (fails) errno = ENOMEM;
  return fails;
}

// Written with no allocation, since it runs in the allocator's own program at its exit.
__attribute__((destructor)) void report_count() {
  if (chosen().kind != plan_kind::count) return;
  std::array<char, 48> line{};
  const char prefix[] = "allocations: ";
  std::size_t at = sizeof prefix - 1;
  std::memcpy(line.data(), prefix, at);
  std::array<char, 24> digits{};
  std::size_t count = 0;
  for (unsigned long left = __atomic_load_n(&asked, __ATOMIC_SEQ_CST); count == 0 || left > 0;
       left /= 10) {
    digits[count++] = static_cast<char>('0' + left % 10);
  }
  while (count > 0) line[at++] = digits[--count];
  line[at++] = '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), at);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* old, std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_realloc(old, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return fails_now() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** placed, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  const int saved_errno = errno;
  void* memory = fails_now() ? nullptr : __libc_memalign(alignment, size);
  const int failure = memory == nullptr ? ENOMEM : 0;
  errno = saved_errno;
  if (memory != nullptr) *placed = memory;
  return failure;
}
}
