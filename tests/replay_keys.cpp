// replay_keys: the checklist's views for a recorded stream of key input, computed without a
// terminal, to compare with what the program drew for the same input.
//
// Usage: replay_keys BURSTS_FILE [COUNT...]
//
// The file holds bursts, each a 4-byte little-endian length and then that many bytes. Each
// burst stands for one read of the program's reader, taken when nothing more was waiting (the
// next burst is written only once it has been read), so it goes through one decoder exactly as
// the reader hands it each read, and every message it gives goes to the model's Update. The
// View after the first COUNT bursts, for each COUNT in increasing order, then the final View
// are written to standard output, each followed by a NUL byte: one run gives every view a test
// compares along the way. A burst that does not decode, or a key that quits (the program would
// stop there, racing the keys still on their way), fails with status 1.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decode.hpp"
#include "model.hpp"

namespace {

// The bursts of the file in order; an empty list with `complete` false when the framing breaks.
struct recording {
  std::vector<std::string> bursts;
  bool complete = true;
};

recording read_bursts(std::string_view bytes) {
  recording read;
  while (!bytes.empty()) {
    if (bytes.size() < 4) return {{}, false};
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      length |= std::size_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    bytes.remove_prefix(4);
    if (bytes.size() < length) return {{}, false};
    read.bursts.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return read;
}

}  // namespace

// A tool of the tests: whatever it lets out ends it by abort, and the test that runs it fails.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: replay_keys BURSTS_FILE [COUNT...]\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "replay_keys: cannot open " << argv[1] << "\n";
    return 2;
  }
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const recording input = read_bursts(bytes);
  if (!input.complete) {
    std::cerr << "replay_keys: a burst is cut short\n";
    return 2;
  }

  std::vector<std::size_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::stoul(argv[i]));
  auto next_count = counts.begin();

  model current = starting_model();
  terminal::decoder keys;
  for (std::size_t replayed = 0; const std::string& burst : input.bursts) {
    for (; next_count != counts.end() && *next_count == replayed; ++next_count) {
      std::cout << current.View() << '\0';
    }
    ++replayed;
    auto messages = keys.decode(burst, false);
    if (!messages) {
      std::cerr << "replay_keys: " << messages.error().text << "\n";
      return 1;
    }
    for (const terminal::msg& message : *messages) {
      auto [next, next_command] = current.Update(message);
      if (next_command) {
        std::cerr << "replay_keys: a key quits\n";
        return 1;
      }
      current = std::move(next);
    }
  }
  for (; next_count != counts.end(); ++next_count) {
    if (*next_count != input.bursts.size()) {
      std::cerr << "replay_keys: a count is out of order or beyond the bursts\n";
      return 2;
    }
    std::cout << current.View() << '\0';
  }
  std::cout << current.View() << '\0';
  return 0;
}
