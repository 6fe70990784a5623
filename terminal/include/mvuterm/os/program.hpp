#pragma once
// The event loop: it owns the terminal for one run, feeds the model one message at a time
// and draws what the model shows.
//
// A run: choose the input, listen for interrupts, raw mode, cursor hidden, the model's start
// command and first view, the reader, the size queries (when the output is a terminal), the
// command runner; then messages until quit or a failure; then shutdown, which restores the
// terminal on every path out.
//
// What a host program can count on:
//
// Threads. The model's Init, Update and View run only on the thread that calls run(), one at a
// time. A run starts, and has ended before run() returns: the input reader, the redraw clock,
// the interrupt listener, the resize listener (when the output is a terminal), and a short task
// for each command, the start command's among them. A reader that a cancel cannot reach is left
// behind after half a second rather than waited for.
//
// Commands at the end of a run. Shutdown raises the shutdown signal, cancels the reader and
// waits for it (at most half a second, and only when the cancel was delivered), then waits for
// the resize listener, the interrupt listener and the start command's task, and only then stops
// the drawing and gives the terminal back. So the start command is waited for: it should end
// soon once the run ends, since it holds up the ending until it returns. Any other command
// still running when the run ends is left running, detached: it is neither stopped nor waited
// for, the message it yields is dropped, and it must not touch the program's state (the model,
// or anything the run owns), which may be gone by the time it returns.
//
// One run per process. The terminal's custody and the signal handlers belong to the process, so
// at most one run is live in it at a time: run() called on any thread while another run is live
// fails at once with "run: another run is live in this process", touching nothing.
//
// Posting. poster() gives a handle that any thread may keep and use, also after the program is
// gone, to hand the loop one of the program's messages (see poster<Message>::post).
//
// Signals. A run takes a signal over only when its disposition is the default as the run starts,
// and puts that default back as it ends; a handler of the host's, or a signal ignored, is left
// exactly as it is and does for the run what it does for the host. Taken over, when default:
// SIGINT (the run quits, as on a quit command), SIGWINCH (the frame redrawn at the new size),
// SIGTSTP and SIGCONT (the terminal given back for a stop and taken afresh at fg), SIGURG
// (interrupts a write to a shared blocking output), every signal whose default ends the process
// (the terminal put back, then the default effect), and, for as long as the program object
// lives, SIGPIPE (ignored, so a write to a closed output fails); never SIGTTIN or SIGTTOU. So for
// a host: with its own SIGINT handler, an interrupt from outside goes to that handler, while
// ctrl+c, in raw mode, is a key for the model and makes no signal; with its own SIGWINCH handler,
// the size is read at the start and after each fg only; with its own SIGTSTP, stopping is the
// host's to do; a signal the host handles that would end the process leaves the terminal alone,
// so a host that ends the process from its handler leaves the terminal raw.

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>
#include <mvuterm/core/step.hpp>
#include <mvuterm/os/fd.hpp>
#include <mvuterm/os/tty.hpp>

namespace terminal {

// The settings of a run. Each default is the ordinary run: keys from standard input (or the
// controlling terminal when standard input is not one), frames drawn on standard output.
struct run_settings {
  key_source keys = key_source::standard_input;
  // Where the frames are drawn (not owned): its size is queried when it is a terminal.
  int output = STDOUT_FILENO;
};

// What a program shares with its posters and its run: where a post finds the run. Opaque: the
// queue behind it is the loop's own.
class mailbox;

namespace detail {

// A mailbox with no run yet. Throws std::bad_alloc.
[[nodiscard]] std::shared_ptr<mailbox> open_mailbox();
// Hands `message` to the run of `box`, as poster<Message>::post says. Any thread.
bool post(mailbox& box, loop_msg message);
// The program is gone: posts fail from now on, those waiting for a run among them. Any thread.
void close(mailbox& box) noexcept;

}  // namespace detail

// Runs the loop over `model` until the quit message or a failure, with the terminal restored
// before it returns; posts to `posts` reach it while it runs, and fail from its end on. A fault
// thrown by the model is caught: the terminal is restored, the fault is described on the run's
// output and returned as the failure. Memory that runs out in the layer's own code is a failure
// like any other: "out of memory". Fails at once, touching nothing, while another run is live
// in the process: "run: another run is live in this process".
[[nodiscard]] result<void> run(const model_calls& model, const run_settings& settings,
                               mailbox& posts);

// A handle on a program's run for other threads: copyable, usable from any thread at any time,
// also after the program is gone, whose mailbox it shares.
template <class Message>
requires detail::is_messages<Message>
class poster {
 public:
  // Hands `message` to the running loop and waits until the loop takes it: there is no backlog,
  // as for every task of the run. A post made before the run starts waits for it. Returns false,
  // with the message dropped, once the run's shutdown has begun, after the run, or after the
  // program is gone; promptly, whatever the loop is doing. The loop's own thread (the model's
  // Init, Update and View) cannot wait for itself: its post returns false at once, and a model
  // returns a command instead. Nor can the thread that is to call run(), before it does.
  bool post(Message message) const { return detail::post(*box_, to_loop_msg(std::move(message))); }

 private:
  template <model_type M>
  friend class program;
  explicit poster(std::shared_ptr<mailbox> box) : box_(std::move(box)) {}

  std::shared_ptr<mailbox> box_;
};

// An event loop over one model, with `settings` (by default, every setting at its default).
// While it lives, a write to a closed output fails instead of ending the process: the frames,
// and the error line its caller writes after a failed run, alike. One run per program: posts
// reach its first run alone.
template <model_type M>
class program {
 public:
  // Throws std::bad_alloc.
  explicit program(M initial, run_settings settings = {})
      : model_(std::move(initial)), settings_(settings) {}
  program(const program&) = delete;
  program& operator=(const program&) = delete;
  ~program() { detail::close(*mailbox_); }

  // Blocks until the loop has ended and the terminal is restored. Returns the final model, or
  // the failure that ended the run. Call from the main thread.
  [[nodiscard]] result<M> run() {
    const model_calls calls = calls_of(model_);
    if (auto ended = terminal::run(calls, settings_, *mailbox_); !ended) {
      return std::move(ended).error();
    }
    // Moved, not copied: a copy could need memory that the run has just run out of.
    return std::move(model_);
  }

  // A handle that another thread may keep and use at any time, also after the program is gone.
  [[nodiscard]] terminal::poster<message_of<M>> poster() const {
    return terminal::poster<message_of<M>>(mailbox_);
  }

 private:
  ignore_broken_pipe broken_pipe_;
  M model_;
  run_settings settings_;
  std::shared_ptr<mailbox> mailbox_ = detail::open_mailbox();
};

}  // namespace terminal
