#include "os/signals.hpp"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "os/custody.hpp"
#include <mvuterm/os/fd.hpp>
#include <mvuterm/os/tty.hpp>

namespace terminal {
namespace {

// What a handler may touch: static storage, never destroyed while a handler could run.
struct watched {
  sem_t arrived;
  std::atomic<bool> listening{false};
  // Its result is not looked at: sem_init fails only for a count above SEM_VALUE_MAX, or for
  // a semaphore shared between processes where that is not supported, and this is neither.
  watched() { ::sem_init(&arrived, 0, 0); }
};
watched interrupt_signal;
watched resize_signal;

watched& watched_for(watched_signal which) {
  return which == watched_signal::interrupt ? interrupt_signal : resize_signal;
}

int number_of(watched_signal which) {
  return which == watched_signal::interrupt ? SIGINT : SIGWINCH;
}

// Every signal whose default action ends the process, apart from SIGINT, which the interrupt
// watch takes, SIGPIPE, which the program ignores, and SIGKILL, which no handler can catch. The
// real-time signals are added at run time.
constexpr std::array<int, 20> ending_signals = {
    SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// A sanitizer's runtime handles the faults of an instruction from before main, to report them.
// It is part of the program when the layer is built with one, not a host: its handler is taken
// over like a default, and the fault reaches it once the terminal is back.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MVUTERM_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MVUTERM_SANITIZED)
constexpr bool built_with_sanitizer = true;
#else
constexpr bool built_with_sanitizer = false;
#endif

bool fault_of_instruction(int signo) {
  return signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL;
}

// No SA_RESTART: every wait of the layer retries EINTR itself, and a wait that a signal ends and
// that is then entered again is where a runtime that defers handlers (the thread sanitizer) runs
// them. Restarted in the kernel instead, a semaphore wait could sleep on with the post that
// would end it still deferred.
struct sigaction handler_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}

// A fault of the instruction itself (an address, an illegal or failed instruction) happens
// again when the handler returns, and is then taken by the disposition put back, with the
// kernel's own report of it: a sanitizer sees the real fault, a core dump shows where it was.
bool faults_again_on_return(int signo, const siginfo_t* info) {
  return fault_of_instruction(signo) && info != nullptr && info->si_code > 0;
}

// Lets `signo`, blocked while its handler runs, through to this thread again. pthread_sigmask
// fails only for a bad `how`, and this one is good.
void unblock(int signo) {
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
}

// Puts the terminal back, then lets the signal have the effect it would have had: the
// disposition from before goes back, and the signal is raised again and taken at once, here.
// Left to the handler's return to unblock it, it would wait on whoever restores the mask: a
// runtime that calls handlers itself, as the thread sanitizer's does, can leave the handler's
// mask in place, with the signal pending behind it for good.
// Its sigaction cannot fail: it puts back what an earlier call read for the same signal.
void end_as_before(int signo, const siginfo_t* info) {
  custody::give_back_for_good();
  ::sigaction(signo, &custody::replaced_action(signo), nullptr);
  if (faults_again_on_return(signo, info)) return;
  unblock(signo);
  ::raise(signo);
}

void on_ending(int signo, siginfo_t* info, void*) {
  // The restore fails on a hung-up terminal; like every handler, leave errno as it was found.
  const int saved_errno = errno;
  end_as_before(signo, info);
  errno = saved_errno;
}

// Once the terminal is taken afresh, the resize watch is told: the size is asked again, as the
// window may have changed while the shell had it, and the frame that follows, drawn afresh where
// the cursor now stands, is cut to it. Posted whether or not the watch took SIGWINCH over, so
// that a host's own SIGWINCH handler still leaves the size right after a stop. sem_post fails
// only when the count would pass SEM_VALUE_MAX, and a count that high wakes the watch all the
// same.
void taken_afresh(bool taken) {
  if (taken && resize_signal.listening.load()) ::sem_post(&resize_signal.arrived);
}

void on_stop(int) {
  const int saved_errno = errno;
  taken_afresh(custody::stop_by_request());
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  taken_afresh(custody::take_afresh());
  errno = saved_errno;
}

void on_watched(int signo) {
  const int saved_errno = errno;
  watched& signal =
      watched_for(signo == SIGINT ? watched_signal::interrupt : watched_signal::window_size);
  if (signal.listening.load()) {
    ::sem_post(&signal.arrived);  // as in taken_afresh: a count too high to post still wakes
  } else if (signo == SIGINT) {
    end_as_before(signo, nullptr);
  }
  errno = saved_errno;
}

// A disposition the program may take over: the default, whose effect it keeps after putting the
// terminal back. A host's handler is the host's, and a signal ignored when the program began
// stays ignored: whoever started it wanted it so, as a shell does for a job that it starts in
// the background without job control. The value SIG_DFL means the default whichever member of
// the union holds it.
bool is_default(const struct sigaction& action) {
  return action.sa_handler == SIG_DFL;
}

bool may_take_over(int signo, const struct sigaction& action) {
  if (is_default(action)) return true;
  const bool handled = (action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_IGN;
  return built_with_sanitizer && fault_of_instruction(signo) && handled;
}

// Every other signal waits while the terminal is put back or taken afresh, so that the handlers
// never interleave. SA_ONSTACK lets a runtime's alternate signal stack, where a thread has one,
// carry a handler for a thread whose own stack is exhausted.
struct sigaction terminal_action(void (*handler)(int)) {
  struct sigaction action = handler_action(handler);
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  return action;
}

struct sigaction terminal_action(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  return action;
}

// Reads the disposition of `signo` into `previous` and puts `ours` in its place when `take` says
// so of it. The calls cannot fail: every signal passed is a valid one that a handler may catch.
template <class Take>
bool take_over(int signo, const struct sigaction& ours, struct sigaction& previous, Take take) {
  ::sigaction(signo, nullptr, &previous);
  if (!take(previous)) return false;
  ::sigaction(signo, &ours, nullptr);
  return true;
}

}  // namespace

bool take_over_if_default(int signo, void (*handler)(int), struct sigaction& previous) {
  return take_over(signo, handler_action(handler), previous, is_default);
}

signal_watch::signal_watch(watched_signal which) : which_(which) {
  watched& signal = watched_for(which_);
  while (::sem_trywait(&signal.arrived) == 0) {
  }
  signal.listening.store(true);
  const int signo = number_of(which_);
  taken_ = take_over_if_default(signo, on_watched, custody::replaced_action(signo));
}

// Cannot fail: it puts back what the constructor read for the same signal.
signal_watch::~signal_watch() {
  stop_listening();
  const int signo = number_of(which_);
  if (taken_) ::sigaction(signo, &custody::replaced_action(signo), nullptr);
}

bool signal_watch::wait(std::stop_token stop) {
  watched& signal = watched_for(which_);
  // Neither result is looked at: a post fails only at a count that wakes the wait anyway, and a
  // wait on a valid semaphore only by a signal, which retry_on_eintr waits again after.
  const std::stop_callback wake(stop, [&] { ::sem_post(&signal.arrived); });
  retry_on_eintr([&] { return ::sem_wait(&signal.arrived); });
  while (::sem_trywait(&signal.arrived) == 0) {
  }
  return !stop.stop_requested();
}

void signal_watch::stop_listening() {
  watched_for(which_).listening.store(false);
}

terminal_signals::terminal_signals() {
  std::vector<int> signals(ending_signals.begin(), ending_signals.end());
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
  signals.push_back(SIGTSTP);
  signals.push_back(SIGCONT);
  // Room made before the first handler goes in, so that every one put in is also taken out.
  handled_.reserve(signals.size());
  for (const int signo : signals) {
    const struct sigaction ours = signo == SIGTSTP   ? terminal_action(on_stop)
                                  : signo == SIGCONT ? terminal_action(on_continue)
                                                     : terminal_action(on_ending);
    const auto take = [signo](const struct sigaction& now) { return may_take_over(signo, now); };
    if (take_over(signo, ours, custody::replaced_action(signo), take)) handled_.push_back(signo);
  }
}

// Each sigaction here puts back what the constructor read for the same signal: it cannot fail.
terminal_signals::~terminal_signals() {
  custody::settle();
  for (const int signo : handled_) ::sigaction(signo, &custody::replaced_action(signo), nullptr);
}

void listen_for_interrupt(signal_watch& interrupts, channel<event>& events, std::stop_token stop) {
  if (interrupts.wait(stop)) events.send(msg{quit_msg{}}, stop);
  interrupts.stop_listening();
}

void report_sizes(int terminal, signal_watch& resizes, channel<event>& events,
                  std::stop_token stop) {
  do {
    auto size = window_size(terminal);
    if (!size) {
      events.send(std::move(size).error(), stop);
      return;
    }
    if (!events.send(msg{*size}, stop)) return;
  } while (resizes.wait(stop));
}

}  // namespace terminal
