#pragma once
// The event loop as a pure function: events in from a source, and out the effects they ask for
// (a size to record, a command to run, a view to draw) until the run ends; and the model's calls
// as the loop makes them, whatever the program's messages. Pure: no system call, no thread; the
// source and the effects are the caller's, a terminal's or a test's.

#include <any>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>

namespace terminal {

namespace detail {

template <class Command>
struct yielded {};
template <class Message>
struct yielded<std::function<Message()>> {
  using type = Message;
};

// Whether `Message` is a program's messages<Own...>. The program's own are carried in std::any,
// which copies what it holds: they are copyable.
template <class Message>
inline constexpr bool is_messages = false;
template <class... Own>
inline constexpr bool is_messages<messages<Own...>> = (std::copy_constructible<Own> && ...);

template <class T>
concept layer_message = std::same_as<T, key_msg> || std::same_as<T, window_size_msg> ||
    std::same_as<T, mouse_msg> || std::same_as<T, quit_msg>;

}  // namespace detail

// The messages of a model: what its Init's command yields (msg for the checklist).
template <class M>
using message_of =
    typename detail::yielded<std::remove_cvref_t<decltype(std::declval<const M&>().Init())>>::type;

// What the loop needs of a model: a start command, the next model and a command for each of its
// messages, and the text of the screen, whose lines end with "\n".
template <class M>
concept model_type = std::movable<M> && requires(const M& m, const message_of<M>& message) {
  requires detail::is_messages<message_of<M>>;
  { m.Update(message) } -> std::same_as<std::pair<M, command_of<message_of<M>>>>;
  { m.View() } -> std::convertible_to<std::string>;
};

// One of a program's messages as the loop carries it: the layer's as they are, the program's own
// boxed, which allocates.
template <class Message>
requires detail::is_messages<Message>
[[nodiscard]] loop_msg to_loop_msg(Message message) {
  if constexpr (std::same_as<Message, msg>) {
    return message;
  } else {
    return std::visit(
        []<class T>(T&& alternative) -> loop_msg {
          using held = std::remove_cvref_t<T>;
          if constexpr (detail::layer_message<held>) {
            return msg(std::in_place_type<held>, std::forward<T>(alternative));
          } else {
            return own_message{
                std::any(Message(std::in_place_type<held>, std::forward<T>(alternative)))};
          }
        },
        std::move(message));
  }
}

// A message the loop carries, back as the program's: the layer's moved across, the program's
// own unboxed. Throws std::bad_any_cast when it was boxed as another program's messages.
template <class Message>
requires detail::is_messages<Message>
[[nodiscard]] Message from_loop_msg(loop_msg&& message) {
  if (auto* own = std::get_if<own_message>(&message)) {
    return std::any_cast<Message>(std::move(own->boxed));
  }
  return std::visit([]<class T>(T&& layer) { return Message(std::forward<T>(layer)); },
                    std::get<msg>(std::move(message)));
}

// A command as the loop carries it, whatever the program's messages. The layer's own commands are
// kept as they are, so that a program with no messages of its own pays nothing for the erasure;
// any other is wrapped, which allocates once, and what it yields mapped by to_loop_msg.
class loop_command {
 public:
  loop_command() = default;
  loop_command(command layer) noexcept : layer_(std::move(layer)) {}
  template <class... Own>
  requires(sizeof...(Own) > 0) loop_command(command_of<messages<Own...>> own) {
    if (own) own_ = [own = std::move(own)] { return to_loop_msg(own()); };
  }

  // Whether there is an action to run.
  explicit operator bool() const noexcept { return layer_ || own_; }

  // Runs the action and returns the message it yields. Any thread, the command's task's in a
  // run. May throw what the action throws.
  [[nodiscard]] loop_msg operator()() const {
    if (layer_) return layer_();
    return own_();
  }

 private:
  command layer_;
  std::function<loop_msg()> own_;
};

// The model's operations, as the loop calls them: only on the loop's thread, one at a time. The
// program's messages and commands are erased in them (see calls_of, which makes them).
struct model_calls {
  std::function<loop_command()> init;
  // Never given the quit message; keeps the model that Update returns.
  std::function<loop_command(loop_msg&&)> update;
  std::function<std::string()> view;
};

// The calls over `model`, which must outlive them; each result of Update replaces it.
//
// Here, and only here, the program's messages are erased. The loop, the channel and the tasks
// take one message type for every program (loop_msg), so the loop is compiled once and the
// layer's OS side has no template in it; the program's own messages pass through them boxed, in
// own_message, and are unboxed here for Update. A key pays nothing for it: it is handed over as it
// is to a program with no messages of its own, and moved, not copied, into another's.
template <model_type M>
[[nodiscard]] model_calls calls_of(M& model) {
  using message = message_of<M>;
  return {
      [&model] { return loop_command(model.Init()); },
      [&model](loop_msg&& next_message) {
        auto [next, next_command] = [&] {
          if constexpr (std::same_as<message, msg>) {
            return model.Update(std::get<msg>(next_message));
          } else {
            return model.Update(from_loop_msg<message>(std::move(next_message)));
          }
        }();
        model = std::move(next);
        return loop_command(std::move(next_command));
      },
      [&model] { return std::string(model.View()); },
  };
}

// What one event asks of the loop, in the order the loop acts on it.
struct step_outcome {
  // A new window size, to record before the new view is handed over, so that the frame is drawn
  // whole at that size.
  std::optional<window_size_msg> size;
  loop_command to_run;              // for the command runner; empty when there is none
  std::optional<std::string> view;  // the model's text after the update
  // Set when the run ends: empty on quit, else the failure that a task reported.
  std::optional<result<void>> ended;
};

// Takes one event. Quit ends the run and is not handed to the model; a failure ends it with
// that failure; any other message goes to Update, and then View. May throw what the model
// throws.
[[nodiscard]] step_outcome step(const model_calls& model, event next);

// Where the loop's events come from.
class event_source {
 public:
  virtual ~event_source() = default;
  // The next event, waiting as long as it takes. The loop's thread.
  [[nodiscard]] virtual event next() = 0;
};

// What the loop does with what an event asks for. The loop's thread.
class loop_effects {
 public:
  virtual ~loop_effects() = default;
  // Records the terminal's size: the next frame is drawn whole, cut to it.
  virtual void resize(window_size_msg size) = 0;
  // Starts `command` on a task of its own, whose message comes back through the source. A
  // failure to start it ends the run with that failure.
  [[nodiscard]] virtual result<void> run(loop_command command) = 0;
  // Hands over the model's text, to be drawn.
  virtual void show(std::string view) = 0;
};

// The loop: takes events from `events` one at a time, steps each through `model` and acts on
// the outcome in its order (the size, then the command, then the view), until quit (an empty
// result) or a failure: one a task reported, or a command that could not start, after which
// nothing more is shown. Init and the first view are the caller's, before. May throw what the
// model or the effects throw.
[[nodiscard]] result<void> loop(const model_calls& model, event_source& events,
                                loop_effects& effects);

}  // namespace terminal
