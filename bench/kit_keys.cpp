// The test kit's cost: 1,000 keys through the real loop with no terminal, each read decoded, each
// view drawn by the redraw schedule onto the emulated screen. One iteration is 1,000 keys, so the
// time per iteration is the time per 1,000 keys.
//
// Usage: build/kit_keys [--benchmark_* options]

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include <mvuterm/core/headless.hpp>

namespace {

constexpr int keys_per_iteration = 1000;

// Keys that change the view every time: down, tick, down, up, untick... so that every key draws
// a frame, as a person moving and ticking sees one.
constexpr std::array<std::string_view, 4> cycle = {"j", " ", "k", " "};

void run_keys(benchmark::State& state, const model& start, terminal::window_size_msg size) {
  terminal::headless<model> run(start, size);
  for (auto _ : state) {
    for (int i = 0; i < keys_per_iteration; ++i) {
      run.keys({cycle[static_cast<std::size_t>(i) % cycle.size()]});
    }
    benchmark::DoNotOptimize(run.cursor());
  }
  state.SetItemsProcessed(state.iterations() * keys_per_iteration);
}

void market_list(benchmark::State& state) {
  run_keys(state, starting_model(), {80, 24});
}

// A list of one's own of 1,000 items in a window of 24 rows, which fits and scrolls.
void own_list(benchmark::State& state) {
  std::vector<std::string> items(1000);
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = "item " + std::to_string(i);
  const model start{
      .cursor = 500,
      .choices = items,
      .selected = std::make_shared<tick_set>(),
      .settings = own_list_settings("Which ones?", 0, std::numeric_limits<std::size_t>::max(), {}),
  };
  run_keys(state, start, {80, 24});
}

}  // namespace

BENCHMARK(market_list)->Name("market list, ms per 1000 keys")->Unit(benchmark::kMillisecond);
BENCHMARK(own_list)
    ->Name("own list of 1000 items, ms per 1000 keys")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
