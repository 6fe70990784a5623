#include "core/custody.hpp"

#include <optional>

#include "core/ansi.hpp"

namespace terminal {
namespace {

using phase = terminal_custody::phase;

constexpr unsigned bit(phase p) {
  return 1U << static_cast<unsigned>(p);
}
constexpr unsigned every_phase = ~0U;

// A write through the program's own description never blocks and is over in microseconds; one
// through a shared, blocking description can hang, and is not waited for longer than this many
// naps.
constexpr int longest_wait_for_writer = 1000;

}  // namespace

std::uint64_t terminal_custody::word(phase p, std::uint32_t mover) {
  return (std::uint64_t{mover} << 8U) | static_cast<std::uint8_t>(p);
}

terminal_custody::phase terminal_custody::phase_of(std::uint64_t state) {
  return static_cast<phase>(state & 0xffU);
}

std::uint32_t terminal_custody::mover_of(std::uint64_t state) {
  return static_cast<std::uint32_t>(state >> 8U);
}

terminal_custody::phase terminal_custody::now() const {
  return phase_of(state_.load());
}

// A move on another thread is waited for: each is short and never stops the process. A move of
// this same thread is one that a handler interrupted; it counts as being in `moving`.
std::optional<phase> terminal_custody::begin_move(unsigned from, std::uint32_t me) {
  for (;;) {
    std::uint64_t state = state_.load();
    const phase p = phase_of(state);
    if (p == phase::moving && mover_of(state) != me) {
      effects_.nap();
      continue;
    }
    if ((from & bit(p)) == 0) return std::nullopt;
    if (p == phase::moving || state_.compare_exchange_weak(state, word(phase::moving, me))) {
      return p;
    }
  }
}

// Only the mover ends its move; a handler on its thread may have given the terminal back for
// good meanwhile, and that stands.
void terminal_custody::end_move(phase to) {
  std::uint64_t mine = word(phase::moving, effects_.thread());
  state_.compare_exchange_strong(mine, word(to));
}

// Against a writer that enters the gate on another thread, the classic pairing of two
// sequentially consistent stores and loads: either the writer sees the phase that closes the
// gate, or this sees the writer inside.
void terminal_custody::wait_for_writer_elsewhere(std::uint32_t me) {
  const std::uint32_t writer = writer_.load();
  if (writer == 0 || writer == me) return;  // this thread's write never resumes under it
  for (int naps = 0; writer_.load() == writer && naps < longest_wait_for_writer; ++naps) {
    effects_.nap();
  }
}

// The cursor stays the program's, hidden again when the terminal is taken afresh.
void terminal_custody::put_back() {
  if (armed_.load()) effects_.set_mode(custody_effects::mode::saved);
  if (cursor_hidden_.load()) effects_.write_now(ansi::show_cursor);
}

// Whatever the program had written by the stop, the cursor is hidden while it holds the
// terminal: a stop in start-up, or a start in the background, came before the program hid it.
void terminal_custody::take_modes_afresh() {
  if (armed_.load()) effects_.set_mode(custody_effects::mode::raw);
  cursor_hidden_.store(true);
  effects_.write_now(ansi::hide_cursor);
}

void terminal_custody::write_short_ending() {
  effects_.write_now(ansi::erase_line);
  effects_.write_now(ansi::mouse_off);
  effects_.write_now(ansi::show_cursor);
  cursor_hidden_.store(false);
}

void terminal_custody::arm() {
  armed_.store(true);
  std::uint64_t unarmed = word(phase::unarmed);
  state_.compare_exchange_strong(unarmed, word(phase::running));
}

void terminal_custody::disarm() {
  const std::uint32_t me = effects_.thread();
  const bool moved =
      begin_move(bit(phase::running) | bit(phase::afresh) | bit(phase::held), me).has_value();
  armed_.store(false);
  cursor_hidden_.store(false);
  if (moved) end_move(phase::unarmed);
}

void terminal_custody::cursor_hidden() {
  cursor_hidden_.store(true);
}

void terminal_custody::cursor_shown() {
  cursor_hidden_.store(false);
}

bool terminal_custody::enter_gate() {
  writer_.store(effects_.thread());
  const phase p = now();
  if (p == phase::unarmed || p == phase::running) return true;
  writer_.store(0);
  return false;
}

void terminal_custody::leave_gate() {
  writer_.store(0);
}

bool terminal_custody::draw_afresh() {
  std::uint64_t afresh = word(phase::afresh);
  return state_.compare_exchange_strong(afresh, word(phase::running));
}

void terminal_custody::begin_ending() {
  ending_.store(true);
}

// The terminal is back already when a stop or a handler gave it back.
bool terminal_custody::given_back_before(std::optional<phase> from) {
  return from == phase::held || from == phase::given_back;
}

void terminal_custody::give_back() {
  const auto from = begin_move(every_phase, effects_.thread());
  // Cleared only after: a handler that interrupts this puts back what is not yet back.
  if (!given_back_before(from)) put_back();
  armed_.store(false);
  cursor_hidden_.store(false);
  ending_.store(false);
  end_move(phase::unarmed);
}

bool terminal_custody::settled() {
  const std::uint64_t state = state_.load();
  return phase_of(state) != phase::moving || mover_of(state) == effects_.thread();
}

void terminal_custody::give_back_for_good() {
  const std::uint32_t me = effects_.thread();
  const auto from = begin_move(every_phase, me);
  wait_for_writer_elsewhere(me);
  if (!given_back_before(from)) put_back();
  cursor_hidden_.store(false);
  end_move(phase::given_back);
}

bool terminal_custody::stop_by_request() {
  if (effects_.stop_would_be_discarded()) return false;
  const std::uint32_t me = effects_.thread();
  const std::uint64_t state = state_.load();
  if (phase_of(state) == phase::moving && mover_of(state) == me) {
    // The program is giving the terminal back on this thread, and finishes once continued.
    put_back();
  } else if (begin_move(bit(phase::running) | bit(phase::afresh), me)) {
    wait_for_writer_elsewhere(me);
    put_back();
    end_move(phase::held);
  }
  effects_.stop(custody_effects::stop_signal::terminal_stop);
  return take_afresh();
}

bool terminal_custody::take_afresh() {
  const std::uint32_t me = effects_.thread();
  for (;;) {
    const phase p = now();
    const bool ours = p == phase::running || p == phase::afresh;
    if (p != phase::held && !ours) return false;  // nothing to take, or a move on this thread
    if (effects_.in_background()) {
      if (ours) {
        // Continued in the background after a stop it could not see: give the terminal back.
        const auto from = begin_move(bit(phase::running) | bit(phase::afresh), me);
        if (!from) continue;
        wait_for_writer_elsewhere(me);
        // A writer waited for may have been stopped meanwhile, and continued by fg since.
        if (!effects_.in_background()) return take_afresh_in_foreground();
        put_back();
        end_move(phase::held);
        continue;
      }
      if (ending_.load()) {
        // An ending needs no terminal: the job ends where it is, writing nothing more.
        if (begin_move(bit(phase::held), me)) {
          cursor_hidden_.store(false);
          end_move(phase::given_back);
        }
        return false;
      }
      // One thread stops for all: a second stop, raised after the continue, would stop the
      // job again in the foreground. Whether it is still in the background is asked again once
      // this thread is the one: another's stop may have held it between the two.
      if (background_stop_.exchange(true)) return false;
      const bool can_stop = !effects_.stop_would_be_discarded();  // else no shell brings it back
      const bool stops = can_stop && effects_.in_background();
      if (stops) effects_.stop(custody_effects::stop_signal::terminal_output);
      background_stop_.store(false);
      if (!can_stop) return false;
      continue;
    }
    if (ours && (!armed_.load() || !effects_.mode_changed())) return false;
    if (!begin_move(bit(p), me)) continue;  // moved on another thread meanwhile: look again
    return take_afresh_in_foreground();
  }
}

// The move is this thread's. Writes of the program refused while it lasted are made good by the
// frame drawn afresh, or by the short ending.
bool terminal_custody::take_afresh_in_foreground() {
  if (ending_.load()) {
    write_short_ending();
    end_move(phase::given_back);
    return false;
  }
  take_modes_afresh();
  end_move(phase::afresh);
  return true;
}

}  // namespace terminal
