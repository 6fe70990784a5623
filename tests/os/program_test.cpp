// Real runs of a program with messages of its own, in pseudo-terminals the test opens itself:
// posts from other threads, before, during and after a run; commands still running when it
// ends; and a second run while one is live.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <mvuterm/core/message.hpp>
#include <mvuterm/os/program.hpp>

namespace {

using namespace std::chrono_literals;

// How long a test waits for what a run draws or does before it counts as never: a bound on a
// failure, not a pause; a passing test waits only as long as the run takes.
constexpr std::chrono::milliseconds never = 10s;

// A pseudo-terminal of the test's own, 80 by 24, with everything written to it gathered from the
// master side. Put on standard input, where a run reads its keys from, for as long as it lives,
// since the test may have no terminal of its own.
class pseudo_terminal {
 public:
  explicit pseudo_terminal(bool on_standard_input) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    std::array<char, 64> name{};
    EXPECT_EQ(::ptsname_r(master_, name.data(), name.size()), 0);
    slave_ = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    const winsize size{24, 80, 0, 0};
    EXPECT_EQ(::ioctl(slave_, TIOCSWINSZ, &size), 0);
    if (on_standard_input) {
      standard_input_ = ::dup(STDIN_FILENO);
      EXPECT_EQ(::dup2(slave_, STDIN_FILENO), STDIN_FILENO);
    }
    drain_ = std::thread([this] { gather(); });
  }
  pseudo_terminal(const pseudo_terminal&) = delete;
  pseudo_terminal& operator=(const pseudo_terminal&) = delete;

  // Once the last descriptor of the slave side is closed, the master's read ends.
  ~pseudo_terminal() {
    if (standard_input_ >= 0) {
      ::dup2(standard_input_, STDIN_FILENO);
      ::close(standard_input_);
    }
    ::close(slave_);
    drain_.join();
    ::close(master_);
  }

  [[nodiscard]] int slave() const { return slave_; }

  // Whether `text` has been written to the terminal, waiting for it `within` that long.
  bool shows(std::string_view text, std::chrono::milliseconds within = never) {
    std::unique_lock lock(mutex_);
    return grown_.wait_for(lock, within, [&] { return written_.find(text) != std::string::npos; });
  }

  [[nodiscard]] std::string written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

  void type(std::string_view keys) const {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Whether the terminal's mode is raw, as a run sets it: no canonical input, no echo.
  [[nodiscard]] bool raw() const {
    termios mode{};
    EXPECT_EQ(::tcgetattr(slave_, &mode), 0);
    return (mode.c_lflag & (ICANON | ECHO)) == 0;
  }

 private:
  void gather() {
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t got = ::read(master_, buffer.data(), buffer.size());
      if (got <= 0) return;
      const std::lock_guard lock(mutex_);
      written_.append(buffer.data(), static_cast<std::size_t>(got));
      grown_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int standard_input_ = -1;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string written_;
  std::thread drain_;
};

// A message of the test program's own.
struct note {
  std::string text;
};
using test_msg = terminal::messages<note>;
using test_command = terminal::command_of<test_msg>;

// A program that keeps the text of every note it is handed and shows them. Its start command is
// `start`; a note "slow" asks for the command `slow` makes; the key "q" quits.
struct noting_model {
  std::vector<std::string> notes;
  test_command start;
  std::function<test_command()> slow;

  [[nodiscard]] test_command Init() const { return start; }

  [[nodiscard]] std::pair<noting_model, test_command> Update(const test_msg& message) const {
    noting_model next = *this;
    if (const auto* own = std::get_if<note>(&message)) {
      next.notes.push_back(own->text);
      if (own->text == "slow") return {std::move(next), slow()};
    }
    if (const auto* key = std::get_if<terminal::key_msg>(&message); key && key->value == "q") {
      return {std::move(next), terminal::quit()};
    }
    return {std::move(next), test_command{}};
  }

  [[nodiscard]] std::string View() const {
    std::string shown = "notes:";
    for (const std::string& text : notes) shown += " " + text;
    return shown + "\n";
  }
};

using test_program = terminal::program<noting_model>;

// Tells when the last copy of the command that holds it has gone: the command's task has ended,
// what it yielded handed over or dropped. It shares the promise, which the waiting test may have
// let go of by the time the promise is kept.
class end_witness {
 public:
  explicit end_witness(std::shared_ptr<std::promise<void>> ended) : ended_(std::move(ended)) {}
  end_witness(const end_witness&) = delete;
  end_witness& operator=(const end_witness&) = delete;
  ~end_witness() { ended_->set_value(); }

 private:
  std::shared_ptr<std::promise<void>> ended_;
};

TEST(terminal_program_post, a_post_is_handed_to_update_and_drawn) {
  pseudo_terminal terminal(true);
  test_program program(noting_model{}, {.output = terminal.slave()});
  const auto poster = program.poster();
  std::thread host([&] {
    EXPECT_TRUE(poster.post(note{"hello"}));
    EXPECT_TRUE(terminal.shows("notes: hello")) << terminal.written();
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
  });
  auto ended = program.run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->notes, std::vector<std::string>{"hello"});
}

// The text of the post number `post` of the thread number `thread`.
std::string post_text(std::size_t thread, std::size_t post) {
  std::string text = std::to_string(thread);
  text += '.';
  text += std::to_string(post);
  return text;
}

TEST(terminal_program_post, posts_from_several_threads_all_arrive_each_in_its_order) {
  constexpr std::size_t threads = 4;
  constexpr std::size_t each = 25;
  pseudo_terminal terminal(true);
  test_program program(noting_model{}, {.output = terminal.slave()});
  std::thread host([poster = program.poster()] {
    std::vector<std::thread> posting;
    for (std::size_t thread = 0; thread < threads; ++thread) {
      posting.emplace_back([&poster, thread] {
        for (std::size_t post = 0; post < each; ++post) {
          EXPECT_TRUE(poster.post(note{post_text(thread, post)}));
        }
      });
    }
    for (std::thread& one : posting) one.join();
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
  });
  auto ended = program.run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  ASSERT_EQ(ended->notes.size(), threads * each);
  std::array<std::size_t, threads> next{};
  for (const std::string& text : ended->notes) {
    const auto thread = static_cast<std::size_t>(text[0] - '0');
    EXPECT_EQ(text, post_text(thread, next.at(thread)++));
  }
}

TEST(terminal_program_post, a_post_made_before_the_run_waits_for_it_and_is_delivered) {
  pseudo_terminal terminal(true);
  test_program program(noting_model{}, {.output = terminal.slave()});
  std::latch posting(1);
  std::thread host([&posting, poster = program.poster()] {
    posting.count_down();
    EXPECT_TRUE(poster.post(note{"early"}));
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
  });
  posting.wait();
  auto ended = program.run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->notes, std::vector<std::string>{"early"});
}

TEST(terminal_program_post, a_post_from_the_loops_own_thread_fails_at_once_and_the_run_goes_on) {
  pseudo_terminal terminal(true);
  auto from_update = std::make_shared<std::optional<terminal::poster<test_msg>>>();
  auto posted = std::make_shared<std::optional<bool>>();
  noting_model start;
  // Called by Update, on the loop's thread, for the note "slow".
  start.slow = [from_update, posted] {
    *posted = (*from_update)->post(note{"from the loop"});
    return test_command{};
  };
  test_program program(std::move(start), {.output = terminal.slave()});
  *from_update = program.poster();
  std::thread host([&, poster = program.poster()] {
    EXPECT_TRUE(poster.post(note{"slow"}));
    EXPECT_TRUE(poster.post(note{"after"}));
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
  });
  auto ended = program.run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(*posted, std::optional<bool>(false));
  EXPECT_EQ(ended->notes, (std::vector<std::string>{"slow", "after"}));
}

// After the run, or with the program gone, a post fails at once, and so does one that was
// waiting for a run that never came.
TEST(terminal_program_post, a_post_fails_after_the_run_and_after_the_program) {
  struct row {
    const char* name;
    bool run;                 // the program is run (and quit) first
    bool destroyed;           // then destroyed before the post
    bool waiting_beforehand;  // the post is made before the program's end, and waits
  };
  const row rows[] = {
      {"after the run ended", true, false, false},
      {"after the program is gone, its run ended", true, true, false},
      {"after the program is gone, never run", false, true, false},
      {"waiting for a run when the program goes", false, true, true},
  };
  for (const row& scenario : rows) {
    SCOPED_TRACE(scenario.name);
    pseudo_terminal terminal(true);
    std::optional<test_program> program;
    program.emplace(noting_model{}, terminal::run_settings{.output = terminal.slave()});
    const auto poster = program->poster();
    std::promise<bool> waited;
    std::thread waiting;
    if (scenario.waiting_beforehand) {
      waiting = std::thread([&] { waited.set_value(poster.post(note{"waiting"})); });
    }
    if (scenario.run) {
      terminal.type("q");
      auto ended = program->run();
      ASSERT_TRUE(ended) << ended.error().text;
      EXPECT_TRUE(ended->notes.empty());
    }
    if (scenario.destroyed) program.reset();
    if (scenario.waiting_beforehand) {
      auto told = waited.get_future();
      ASSERT_EQ(told.wait_for(never), std::future_status::ready) << "the waiting post hangs";
      EXPECT_FALSE(told.get());
      waiting.join();
    }
    EXPECT_FALSE(poster.post(note{"late"}));
  }
}

// The start command's task is waited for before the terminal is given back; meanwhile, the run's
// shutdown has begun, and a post fails at once. That the ending waits can only be seen by its not
// coming: a run that did not wait would show the cursor again within a few milliseconds.
constexpr std::chrono::milliseconds ending_does_not_come_within{300};
TEST(terminal_program_shutdown, waits_for_the_start_command_and_refuses_posts_meanwhile) {
  pseudo_terminal terminal(true);
  auto release = std::make_shared<std::latch>(1);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto raw_when_finished = std::make_shared<std::atomic<bool>>(false);
  noting_model start_waits;
  start_waits.start = [release, finished, raw_when_finished, &terminal] {
    release->wait();
    raw_when_finished->store(terminal.raw());
    finished->store(true);
    return test_msg{note{"start command"}};
  };
  test_program program(std::move(start_waits), {.output = terminal.slave()});
  std::thread host([&, poster = program.poster()] {
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
    EXPECT_FALSE(poster.post(note{"during shutdown"}));
    EXPECT_FALSE(terminal.shows("\x1b[?25h", ending_does_not_come_within))
        << "the terminal was given back while the start command ran";
    release->count_down();
  });
  auto ended = program.run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_TRUE(ended->notes.empty()) << "neither the late post nor the start command's message";
  EXPECT_TRUE(finished->load()) << "the run returned before its start command";
  EXPECT_TRUE(raw_when_finished->load()) << "the terminal was given back before it ended";
}

// Any other command still running when the run ends holds nothing up; what it yields when it
// returns, after the run, is dropped, and nothing of the program's is touched.
TEST(terminal_program_shutdown, a_command_still_running_is_left_behind_and_its_message_dropped) {
  pseudo_terminal terminal(true);
  auto release = std::make_shared<std::latch>(1);
  auto command_ended = std::make_shared<std::promise<void>>();
  std::future<void> command_gone = command_ended->get_future();
  noting_model slow_command;
  slow_command.slow = [&] {
    return [release, witness = std::make_shared<end_witness>(command_ended)] {
      release->wait();
      return test_msg{note{"slow command"}};
    };
  };
  std::optional<test_program> program;
  program.emplace(std::move(slow_command), terminal::run_settings{.output = terminal.slave()});
  std::thread host([poster = program->poster()] {
    EXPECT_TRUE(poster.post(note{"slow"}));
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
  });
  auto ended = program->run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->notes, std::vector<std::string>{"slow"});
  program.reset();
  release->count_down();
  EXPECT_EQ(command_gone.wait_for(never), std::future_status::ready);
}

// A second run while one is live fails at once and leaves its terminal as it was; once the
// live one has ended, a run is taken again.
TEST(terminal_program_one_run, a_second_run_while_one_is_live_fails_touching_nothing) {
  pseudo_terminal terminal(true);
  pseudo_terminal other(false);
  const bool other_raw_before = other.raw();
  test_program second(noting_model{}, {.output = other.slave()});
  test_program live(noting_model{}, {.output = terminal.slave()});
  std::thread host([&, poster = live.poster()] {
    EXPECT_TRUE(terminal.shows("notes:"));
    auto refused = second.run();
    EXPECT_FALSE(refused);
    if (!refused) {
      EXPECT_EQ(refused.error().text, "run: another run is live in this process");
    }
    EXPECT_TRUE(terminal.raw()) << "the live run's terminal was given back";
    EXPECT_TRUE(poster.post(note{"still live"}));
    EXPECT_TRUE(poster.post(terminal::quit_msg{}));
  });
  auto ended = live.run();
  host.join();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->notes, std::vector<std::string>{"still live"});
  EXPECT_EQ(other.written(), "") << "the refused run wrote to its terminal";
  EXPECT_EQ(other.raw(), other_raw_before);

  test_program after(noting_model{}, {.output = terminal.slave()});
  terminal.type("q");
  EXPECT_TRUE(after.run()) << "a run after the live one ended";
}

}  // namespace
