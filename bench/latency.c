// A lean driver for the latencies of the checklist beside earlier builds of it, dialog, whiptail
// and a one-thread floor, all in one run: each round starts every program once, in an order
// shuffled for each round, in an 80x24 pseudo-terminal of its own, and measures the time from the
// spawn to the whole first frame, from writing each cursor key to reading the whole frame it draws,
// and from writing the quit key to the process's exit (a pidfd, which a zombie makes readable too).
// A frame is whole once as many bytes have come as a calibration run, before the rounds, saw before
// 50 ms of quiet; a frame of another size counts as a mismatch and is reported. Figures are medians
// over the rounds (key latencies pooled over them).
//
// The floor is this program itself, run as "--one-thread": one thread that sets raw mode, writes
// the checklist's first frame, answers each key with a frame of the same 141 bytes and quits on
// q, giving the mode back. Its first frame is the spawn floor: what any program takes from the
// spawn to its first write, here with a static binary; it is taken off every first frame.
//
//   latency [--rounds N] [--idle S] [--busy] [--no-peers] [--json] name=path ...
//
// dialog and whiptail come from PATH; --no-peers leaves them out, --idle S measures the idle
// wakeups over S seconds (0: not at all), after the rounds.
//
// --busy keeps the CPU that each program started on busy with a loop pinned there, from its first
// frame to its exit: the worst case for a program whose threads all stay on that CPU.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { rows = 24, columns = 80, moves = 10, most_programs = 12, most_rounds = 401 };
static const double quiet_ms = 50, settle_ms = 50, key_pause_ms = 20, deadline_ms = 3000;
static const char down_key[] = "\x1b[B", up_key[] = "\x1b[A";
static const char down_app[] = "\x1bOB", up_app[] = "\x1bOA";

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void fail(const char* what) {
  fprintf(stderr, "latency: %s: %s\n", what, strerror(errno));
  exit(1);
}

// ---- the one-thread floor ----

static void put(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= (size_t)n;
  }
}

static int one_thread(void) {
  static const char first[] =
      "\x1b[?25lWhat should we buy at the market?\r\n\r\n> [ ] Buy carrots\r\n  [ ] Buy celery\r\n"
      "  [ ] Buy kohlrabi\r\n\r\nPress q to quit.\r\n\x1b[80D";
  static const char move[] =
      "\x1b[1A\x1b[1A\x1b[1A\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[1A\x1b[80D\x1b[2KWhat should "
      "we buy at the market?\r\n\x1b[1B  [ ] Buy carrots\r\n> [ ] Buy celery\r\n\x1b[1B\x1b[1B"
      "\x1b[1B\x1b[80D";
  static const char ending[] = "\x1b[2K\x1b[?1002l\x1b[?1003l\x1b[?25h";
  struct termios saved, raw;
  tcgetattr(STDIN_FILENO, &saved);
  raw = saved;
  cfmakeraw(&raw);
  raw.c_oflag |= OPOST | ONLCR;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  put(first, sizeof first - 1);
  char keys[64];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0 || memchr(keys, 'q', (size_t)n)) break;
    put(move, sizeof move - 1);
  }
  put(ending, sizeof ending - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}

// ---- programs ----

struct program {
  const char* name;
  char* argv[16];
  const char* quit;  // the quit key's bytes
  bool time_quit;    // false where the quit key waits by design (whiptail's lone Escape)
  // Calibrated sizes: the first frame, a Down frame and an Up frame.
  size_t first_size, down_size, up_size;
  bool application_cursor;
  // Figures.
  double first[most_rounds], quit_ms[most_rounds];
  double keys[most_rounds * moves * 2];
  size_t key_count;
  long hwm_kb[most_rounds], anon_kb[most_rounds], file_kb[most_rounds];
  int mismatches, unrestored, bad_exits;
  long long size_bytes;
};

static struct program programs[most_programs];
static int program_count;
static char self_path[4096];

static char* checklist_words[] = {"--checklist",
                                  "What should we buy at the market?",
                                  "0",
                                  "0",
                                  "0",
                                  "Buy carrots",
                                  "",
                                  "off",
                                  "Buy celery",
                                  "",
                                  "off",
                                  "Buy kohlrabi",
                                  "",
                                  "off",
                                  NULL};

static struct program* add(const char* name, const char* path, bool peer, const char* quit,
                           bool time_quit) {
  struct program* p = &programs[program_count++];
  memset(p, 0, sizeof *p);
  p->name = name;
  p->argv[0] = (char*)path;
  if (peer) {
    for (int i = 0; checklist_words[i]; ++i) p->argv[i + 1] = checklist_words[i];
  }
  p->quit = quit;
  p->time_quit = time_quit;
  struct stat status;
  if (!peer && stat(path, &status) == 0) p->size_bytes = (long long)status.st_size;
  return p;
}

// What every program gets: a terminal type all of them know, a UTF-8 locale, none of the
// settings that change how one of them looks or behaves.
static char** environment(void) {
  static char* kept[512];
  int n = 0;
  for (char** e = environ; *e && n < 500; ++e) {
    if (!strncmp(*e, "LC_", 3) || !strncmp(*e, "DIALOG", 6) || !strncmp(*e, "NEWT_", 5) ||
        !strncmp(*e, "ESCDELAY", 8) || !strncmp(*e, "TERM=", 5) || !strncmp(*e, "LANG=", 5)) {
      continue;
    }
    kept[n++] = *e;
  }
  kept[n++] = "TERM=xterm-256color";
  kept[n++] = "LANG=C.UTF-8";
  kept[n] = NULL;
  return kept;
}

// ---- one run ----

struct run {
  struct program* p;
  int master, slave, pidfd;
  pid_t pid, busy;
  struct termios before;
  char tail[8];  // the last bytes read, for sequences cut between reads
  size_t tail_size;
};

// Reads what is there; answers a cursor position query and notes application cursor mode.
static ssize_t read_some(struct run* r) {
  char buffer[65536];
  const ssize_t n = read(r->master, buffer, sizeof buffer);
  if (n <= 0) return n;
  char seen[sizeof buffer + sizeof r->tail];
  memcpy(seen, r->tail, r->tail_size);
  memcpy(seen + r->tail_size, buffer, (size_t)n);
  const size_t size = r->tail_size + (size_t)n;
  for (const char* at = seen; (at = memmem(at, size - (size_t)(at - seen), "\x1b[6n", 4)); ++at) {
    if (write(r->master, "\x1b[1;1R", 6) != 6) fail("write reply");
  }
  const char* on = NULL;
  const char* off = NULL;
  for (const char* at = seen; (at = memmem(at, size - (size_t)(at - seen), "\x1b[?1h", 5)); ++at)
    on = at;
  for (const char* at = seen; (at = memmem(at, size - (size_t)(at - seen), "\x1b[?1l", 5)); ++at)
    off = at;
  if (on || off) r->p->application_cursor = on > off;
  r->tail_size = size < 5 ? size : 5;
  memcpy(r->tail, seen + size - r->tail_size, r->tail_size);
  return n;
}

static bool readable(int fd, double ms) {
  struct pollfd ready = {fd, POLLIN, 0};
  int timeout = ms <= 0 ? 0 : (int)(ms + 0.999);
  return poll(&ready, 1, timeout) > 0;
}

// Bytes read until `quiet` ms pass with none, or until `want` bytes (when not 0); the time the
// last of them was read goes to *at.
static size_t read_frame(struct run* r, size_t want, double* at) {
  size_t got = 0;
  const double deadline = now_ms() + deadline_ms;
  while (want == 0 || got < want) {
    const double left = deadline - now_ms();
    if (left <= 0) break;
    if (!readable(r->master, want || got == 0 ? left : quiet_ms)) {
      if (want == 0 && got > 0) break;
      continue;
    }
    const ssize_t n = read_some(r);
    if (n <= 0) break;
    got += (size_t)n;
    *at = now_ms();
  }
  return got;
}

// Lets `ms` pass, reading whatever comes: bytes that belong to no frame.
static size_t pause_reading(struct run* r, double ms) {
  size_t stray = 0;
  const double until = now_ms() + ms;
  for (double left; (left = until - now_ms()) > 0;) {
    if (readable(r->master, left)) {
      const ssize_t n = read_some(r);
      if (n <= 0) break;
      stray += (size_t)n;
    }
  }
  return stray;
}

static void start(struct run* r, struct program* p) {
  memset(r, 0, sizeof *r);
  r->p = p;
  r->busy = -1;
  struct winsize size = {rows, columns, 0, 0};
  if (openpty(&r->master, &r->slave, NULL, NULL, &size) != 0) fail("openpty");
  fcntl(r->master, F_SETFD, FD_CLOEXEC);
  fcntl(r->slave, F_SETFD, FD_CLOEXEC);
  tcgetattr(r->slave, &r->before);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, ptsname(r->master), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (posix_spawnp(&r->pid, p->argv[0], &actions, &attributes, p->argv, environment()) != 0) {
    fail(p->argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  r->pidfd = (int)syscall(SYS_pidfd_open, r->pid, 0);
  if (r->pidfd < 0) fail("pidfd_open");
}

// The CPU a process last ran on: field 39 of /proc/<pid>/stat.
static int cpu_of(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  char* at = strrchr(text, ')');
  if (!at) return -1;
  int field = 2, cpu = -1;
  for (char* word = strtok(at + 1, " "); word; word = strtok(NULL, " ")) {
    if (++field == 39) cpu = atoi(word);
  }
  return cpu;
}

static pid_t busy_loop_on(int cpu) {
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    sched_setaffinity(0, sizeof only, &only);
    for (volatile unsigned long spin = 0;; ++spin) {
    }
  }
  return pid;
}

static void memory(struct run* r, long* hwm, long* anon, long* file) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", r->pid);
  FILE* f = fopen(path, "r");
  if (!f) return;
  while (fgets(line, sizeof line, f)) {
    sscanf(line, "VmHWM: %ld", hwm);
    sscanf(line, "RssAnon: %ld", anon);
    sscanf(line, "RssFile: %ld", file);
  }
  fclose(f);
}

// Quits, returning the ms from the quit key to the exit (-1 past the deadline); drains the
// output meanwhile, so that a goodbye never blocks on a full pty.
static double quit(struct run* r, int* status) {
  const double sent = now_ms();
  if (write(r->master, r->p->quit, strlen(r->p->quit)) < 0) fail("write quit");
  for (;;) {
    struct pollfd ready[2] = {{r->pidfd, POLLIN, 0}, {r->master, POLLIN, 0}};
    if (poll(ready, 2, (int)deadline_ms) <= 0) return -1;
    if (ready[0].revents) {
      const double exited = now_ms() - sent;
      waitpid(r->pid, status, 0);
      r->pid = -1;
      return exited;
    }
    if (ready[1].revents && read_some(r) <= 0) ready[1].fd = -1;
  }
}

static void finish(struct run* r) {
  if (r->busy > 0) {
    kill(r->busy, SIGKILL);
    waitpid(r->busy, NULL, 0);
  }
  if (r->pid > 0) {
    kill(r->pid, SIGKILL);
    waitpid(r->pid, NULL, 0);
  }
  close(r->pidfd);
  close(r->master);
  close(r->slave);
}

static bool same_mode(const struct termios* a, const struct termios* b) {
  return a->c_iflag == b->c_iflag && a->c_oflag == b->c_oflag && a->c_cflag == b->c_cflag &&
         a->c_lflag == b->c_lflag && !memcmp(a->c_cc, b->c_cc, sizeof a->c_cc);
}

static const char* key_bytes(struct program* p, bool down) {
  if (p->application_cursor) return down ? down_app : up_app;
  return down ? down_key : up_key;
}

// Before the rounds: the sizes of the first frame and of each key's frame, by quiet.
static void calibrate(struct program* p) {
  struct run r;
  start(&r, p);
  double at = 0;
  p->first_size = read_frame(&r, 0, &at);
  pause_reading(&r, settle_ms);
  // The second pair: whiptail's first Down frame is longer than those after it.
  for (int i = 0; i < 4; ++i) {
    const bool down = i % 2 == 0;
    const char* key = key_bytes(p, down);
    if (write(r.master, key, strlen(key)) < 0) fail("write key");
    *(down ? &p->down_size : &p->up_size) = read_frame(&r, 0, &at);
  }
  int status = 0;
  quit(&r, &status);
  finish(&r);
  if (!p->first_size || !p->down_size || !p->up_size) {
    fprintf(stderr, "latency: %s drew no frame\n", p->name);
    exit(1);
  }
}

static void one_round(struct program* p, int round, bool busy) {
  struct run r;
  const double spawned = now_ms();
  start(&r, p);
  double at = spawned;
  if (read_frame(&r, p->first_size, &at) != p->first_size) ++p->mismatches;
  p->first[round] = at - spawned;
  if (pause_reading(&r, settle_ms)) ++p->mismatches;
  if (busy) r.busy = busy_loop_on(cpu_of(r.pid));
  // One pair first, unmeasured, as the calibration ran it.
  for (int i = 0; i < 2; ++i) {
    const char* key = key_bytes(p, i == 0);
    if (write(r.master, key, strlen(key)) < 0) fail("write key");
    read_frame(&r, 0, &at);
  }
  for (int i = 0; i < moves * 2; ++i) {
    const bool down = i % 2 == 0;
    const char* key = key_bytes(p, down);
    const size_t want = down ? p->down_size : p->up_size;
    const double sent = now_ms();
    if (write(r.master, key, strlen(key)) < 0) fail("write key");
    if (read_frame(&r, want, &at) != want) ++p->mismatches;
    p->keys[p->key_count++] = at - sent;
    if (pause_reading(&r, key_pause_ms)) ++p->mismatches;
  }
  memory(&r, &p->hwm_kb[round], &p->anon_kb[round], &p->file_kb[round]);
  int status = 0;
  p->quit_ms[round] = quit(&r, &status);
  if (p->quit_ms[round] < 0 || !WIFEXITED(status)) ++p->bad_exits;
  struct termios after;
  tcgetattr(r.slave, &after);
  if (!same_mode(&r.before, &after)) ++p->unrestored;
  finish(&r);
}

// ---- figures ----

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(const double* values, size_t count) {
  double sorted[most_rounds * moves * 2];
  memcpy(sorted, values, count * sizeof *values);
  qsort(sorted, count, sizeof *sorted, by_value);
  return count % 2 ? sorted[count / 2] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2;
}

static double median_kb(const long* values, size_t count) {
  double as_doubles[most_rounds];
  for (size_t i = 0; i < count; ++i) as_doubles[i] = (double)values[i];
  return median(as_doubles, count);
}

// Wakeups (context switches of every thread) a second over `seconds` of idle, after the first
// frame, and the CPU it took meanwhile, in per cent of one CPU, to *cpu.
static double idle_wakeups(struct program* p, double seconds, double* cpu) {
  struct run r;
  start(&r, p);
  double at = 0;
  read_frame(&r, p->first_size, &at);
  pause_reading(&r, 100);
  long switches[2] = {0}, ticks[2] = {0};
  for (int pass = 0; pass < 2; ++pass) {
    char command[192];
    snprintf(command, sizeof command,
             "cat /proc/%d/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}'; "
             "awk '{print $14 + $15}' /proc/%d/stat",
             r.pid, r.pid);
    FILE* f = popen(command, "r");
    if (f && fscanf(f, "%ld %ld", &switches[pass], &ticks[pass]) != 2) switches[pass] = 0;
    if (f) pclose(f);
    if (!pass) pause_reading(&r, seconds * 1e3);
  }
  int status = 0;
  quit(&r, &status);
  finish(&r);
  *cpu = 100.0 * (double)(ticks[1] - ticks[0]) / (double)sysconf(_SC_CLK_TCK) / seconds;
  return (double)(switches[1] - switches[0]) / seconds;
}

int main(int argc, char** argv) {
  if (argc > 1 && !strcmp(argv[1], "--one-thread")) return one_thread();
  int rounds = 41;
  bool busy = false, json = false, peers = true;
  double idle_seconds = 5;
  if (readlink("/proc/self/exe", self_path, sizeof self_path - 1) < 0) fail("readlink");
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--idle") && i + 1 < argc) {
      idle_seconds = atof(argv[++i]);
    } else if (!strcmp(argv[i], "--busy")) {
      busy = true;
    } else if (!strcmp(argv[i], "--no-peers")) {
      peers = false;
    } else if (!strcmp(argv[i], "--json")) {
      json = true;
    } else if (strchr(argv[i], '=')) {
      char* name = strdup(argv[i]);
      char* path = strchr(name, '=');
      *path++ = 0;
      add(name, path, false, "q", true);
    } else {
      fprintf(stderr,
              "usage: latency [--rounds N] [--idle S] [--busy] [--no-peers] [--json] "
              "name=path...\n");
      return 2;
    }
  }
  if (rounds < 1 || rounds > most_rounds) rounds = 41;
  struct program* floor = add("floor", self_path, false, "q", true);
  floor->argv[1] = "--one-thread";
  floor->size_bytes = 0;
  if (peers) {
    add("dialog", "dialog", true, "\x03", true);
    add("whiptail", "whiptail", true, "\x1b", false);
  }
  signal(SIGPIPE, SIG_IGN);
  const double began = now_ms();
  for (int i = 0; i < program_count; ++i) calibrate(&programs[i]);
  // A new order each round, the same each run: in a fixed order each program would always follow
  // the same one, and a program that follows whiptail's half-second quit finds the CPUs asleep.
  unsigned seed = 1;
  int order[most_programs];
  for (int i = 0; i < program_count; ++i) order[i] = i;
  for (int round = 0; round < rounds; ++round) {
    for (int i = program_count - 1; i > 0; --i) {
      const int j = (int)(rand_r(&seed) % (unsigned)(i + 1));
      const int swapped = order[i];
      order[i] = order[j];
      order[j] = swapped;
    }
    for (int i = 0; i < program_count; ++i) one_round(&programs[order[i]], round, busy);
  }
  double idle[most_programs] = {0}, idle_cpu[most_programs] = {0};
  if (idle_seconds > 0) {
    for (int i = 0; i < program_count; ++i) {
      idle[i] = idle_wakeups(&programs[i], idle_seconds, &idle_cpu[i]);
    }
  }
  const double floor_first = median(floor->first, (size_t)rounds);
  const double took = (now_ms() - began) / 1e3;
  if (json)
    printf("{\n");
  else {
    printf(
        "80x24 pty, %d interleaved rounds%s, medians; keys: %d Down and %d Up a round; first "
        "frame less the spawn floor (%.3f ms, the one-thread floor's first frame)\n",
        rounds, busy ? ", the starting CPU kept busy" : "", moves, moves, floor_first);
    printf("%-10s %9s %9s %9s %9s %9s %9s %8s %8s %8s %9s %6s %7s %6s %s\n", "program", "first",
           "first-fl", "key", "key p90", "key max", "quit", "hwm MiB", "anon", "file", "size",
           "bytes", "idle/s", "cpu %", "faults");
  }
  for (int i = 0; i < program_count; ++i) {
    struct program* p = &programs[i];
    const double first = median(p->first, (size_t)rounds);
    const double key = median(p->keys, p->key_count);
    double sorted[most_rounds * moves * 2];
    memcpy(sorted, p->keys, p->key_count * sizeof *sorted);
    qsort(sorted, p->key_count, sizeof *sorted, by_value);
    const double p90 = sorted[p->key_count * 9 / 10], worst = sorted[p->key_count - 1];
    const double quit_figure = p->time_quit ? median(p->quit_ms, (size_t)rounds) : -1;
    const double hwm = median_kb(p->hwm_kb, (size_t)rounds) / 1024;
    const double anon = median_kb(p->anon_kb, (size_t)rounds) / 1024;
    const double file = median_kb(p->file_kb, (size_t)rounds) / 1024;
    if (json) {
      printf(
          "  \"%s\": {\"first_ms\": %.3f, \"first_less_floor_ms\": %.3f, \"key_ms\": %.3f, "
          "\"key_p90_ms\": %.3f, \"key_worst_ms\": %.3f, \"quit_ms\": %.3f, \"peak_mib\": %.3f, "
          "\"anon_mib\": %.3f, "
          "\"file_mib\": %.3f, \"size_bytes\": %lld, \"idle_wakeups\": %.1f, \"idle_cpu_percent\": "
          "%.2f, \"bytes_per_down\": %zu, "
          "\"mismatches\": %d, \"unrestored\": %d, \"bad_exits\": %d},\n",
          p->name, first, first - floor_first, key, p90, worst, quit_figure, hwm, anon, file,
          p->size_bytes, idle[i], idle_cpu[i], p->down_size, p->mismatches, p->unrestored,
          p->bad_exits);
      continue;
    }
    char quit_text[16] = "n/a", size_text[16] = "-";
    if (quit_figure >= 0) snprintf(quit_text, sizeof quit_text, "%.3f", quit_figure);
    if (p->size_bytes) snprintf(size_text, sizeof size_text, "%lld", p->size_bytes);
    printf(
        "%-10s %9.3f %9.3f %9.3f %9.3f %9.3f %9s %8.2f %8.2f %8.2f %9s %6zu %7.1f %6.2f %d/%d/%d\n",
        p->name, first, first - floor_first, key, p90, worst, quit_text, hwm, anon, file, size_text,
        p->down_size, idle[i], idle_cpu[i], p->mismatches, p->unrestored, p->bad_exits);
  }
  if (json)
    printf("  \"seconds\": %.1f\n}\n", took);
  else {
    printf(
        "times in ms: first, spawn to the whole first frame (first-fl: less the spawn floor); "
        "key, key p90, key max: write of a cursor key to its whole frame; quit: write of the "
        "quit key to the exit\n"
        "memory in MiB, before the quit: hwm, VmHWM; anon and file, its anonymous pages and "
        "the program file's pages mapped; size: the program file, bytes; bytes: a Down key's "
        "frame\n"
        "idle/s, cpu %%: context switches a second of every thread and CPU, idle after the first "
        "frame\n"
        "faults: frames of another size or stray bytes / terminal modes not restored / exits "
        "not clean or late; whiptail quits on a lone Escape, which waits 0.5 s by design\n");
    printf("took %.1f s\n", took);
  }
  return 0;
}
