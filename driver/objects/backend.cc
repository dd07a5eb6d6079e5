// The main loop, the heart-beat table and pass, the reset / clean-up / swap
// sweep and the load averages.
//
// Everything runs on the one thread.  The interval timer's handler only sets
// heart_beat_flag (and wakes the poller); the loop notices the flag after its
// wait and runs the pass.  The timer is re-armed at the start of every pass,
// so passes never overlap, and a pass that outlasts the next tick stops where
// it is and leaves the rest of the table for the next one.
//
// The heart-beat table is a compact array in insertion order.  Removing an
// entry while a pass runs moves the pass's index instead of copying state, so
// that the pass neither skips nor repeats an entry.
#include "objects/backend.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/clock.h"
#include "compiler/program.h"
#include "interpreter/errors.h"
#include "interpreter/interpret.h"
#include "net/comm.h"
#include "net/poller.h"
#include "objects/call_out.h"
#include "objects/command.h"
#include "objects/simulate.h"
#include "objects/swap.h"
#include "base/config.h"
#include "base/ualarm.h"
#include "values/array.h"
#include "values/svalue.h"

volatile sig_atomic_t heart_beat_flag = 0;
int t_flag;
volatile sig_atomic_t Tesmo_is_being_shut_down;
int num_hb_objs = 0;
int num_hb_calls = 0;
float perc_hb_probes = 100.0f;

namespace {

constexpr unsigned long HEART_BEAT_USEC = 1000000;
// The wait when no timer tick is pending; a tick ends it early.
constexpr int IDLE_WAIT_MS = 60 * 1000;
// The table starts at this size and grows by as much when full.
constexpr int HEART_BEAT_CHUNK = 32;

struct heart_beat_t {
  object *ob;
  int16_t ticks;     // passes left until the next beat
  int16_t interval;  // passes between beats
};

struct heart_beat_state {
  std::vector<heart_beat_t> table;
  // The running pass: entries to visit (0: no pass runs) and the one visited.
  int num_hb_to_do = 0;
  int heart_beat_index = 0;
} H;

long next_sweep_time = 0;

// exp(-n/900) for the load averages' common gaps of n seconds.
constexpr int NUM_CONSTS = 5;
const std::array<double, NUM_CONSTS> consts = [] {
  std::array<double, NUM_CONSTS> c{};
  for (int i = 0; i < NUM_CONSTS; i++) c[static_cast<std::size_t>(i)] = std::exp(-i / 900.0);
  return c;
}();

// The ways to stop, from start-up.
loop_stops stops;

struct load_average {
  double value = 0;
  double accumulated = 0;
  long last_time = 0;

  void add(double amount) {
    accumulated += amount;
    long n = current_time - last_time;
    if (n == 0) return;
    if (n > 0) {
      double c = n < NUM_CONSTS ? consts[static_cast<std::size_t>(n)]
                                : std::exp(-static_cast<double>(n) / 900.0);
      value = accumulated * (1 - c) / static_cast<double>(n) + c * value;
    }
    accumulated = 0;
    last_time = current_time;
  }
};
load_average load_av;
load_average compile_av;

void sig_alrm(int) {
  heart_beat_flag = 1;
  poller_wake();
}

void install_alarm_handler() {
  struct sigaction sa {};
  sa.sa_handler = sig_alrm;
  sigemptyset(&sa.sa_mask);
  // Restarted: a slow system call of an efun is not cut short by a tick.
  // The loop's wait ends anyway (the poller's wake-up pipe).
  sa.sa_flags = SA_RESTART;
  sigaction(SIGALRM, &sa, nullptr);
}

object *innermost_shadowed(object *ob) {
  while (ob->shadowing) ob = ob->shadowing;
  return ob;
}

// An error ended a heart beat: the object loses its heart beat, and its user
// is told.  The error handler has logged it already.
void heart_beat_error(object *ob) {
  set_heart_beat(ob, 0);
  if (ob->interactive_link) add_message(ob, "Tesmo driver tells you: You have no heart beat!\n");
}
[[maybe_unused]] const bool heart_beat_error_hook_set =
    (heart_beat_error_hook = heart_beat_error, true);

// An error unwound out of a pass: it is over.
void abandon_heart_beat_pass() {
  H.num_hb_to_do = 0;
  H.heart_beat_index = 0;
  current_heart_beat = nullptr;
}

void run_heart_beats() {
  H.num_hb_to_do = num_hb_objs;
  num_hb_calls++;
  H.heart_beat_index = 0;
  while (!heart_beat_flag && H.heart_beat_index < H.num_hb_to_do) {
    heart_beat_t &e = H.table[static_cast<size_t>(H.heart_beat_index)];
    object *ob = e.ob;
    --e.ticks;
    if (ob->prog->heart_beat >= 0 && e.ticks <= 0) {
      e.ticks = e.interval;
      current_heart_beat = ob;
      object *giver = ob->shadowing ? innermost_shadowed(ob) : ob;
      command_giver = (giver->flags & O_ENABLE_COMMANDS) ? giver : nullptr;
      eval_cost = max_cost;
      call_function(ob->prog, ob->prog->heart_beat);
      command_giver = nullptr;
      current_object = nullptr;
    }
    H.heart_beat_index++;
  }
  if (heart_beat_flag && H.num_hb_to_do > 0)
    perc_hb_probes =
        100.0f * static_cast<float>(H.heart_beat_index) / static_cast<float>(H.num_hb_to_do);
  else
    perc_hb_probes = 100.0f;
  H.num_hb_to_do = 0;
  H.heart_beat_index = 0;
}

bool is_integer_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }

// One object of the sweep.
void sweep_object(object *ob) {
  int time_to_swap = config_int[CFG_TIME_TO_SWAP];
  int time_to_clean_up = config_int[CFG_TIME_TO_CLEAN_UP];
  bool idle_to_swap = current_time >= static_cast<long>(ob->time_of_ref) + time_to_swap;

  if ((ob->flags & O_WILL_RESET) && ob->next_reset < current_time && !(ob->flags & O_RESET_STATE))
    reset_object(ob);

  if (time_to_clean_up > 0 && current_time - ob->time_of_ref > time_to_clean_up &&
      (ob->flags & O_WILL_CLEAN_UP)) {
    unsigned short reset_state = ob->flags & O_RESET_STATE;
    // Tells the object whether others share its program.
    push_number((ob->flags & (O_CLONE | O_SWAPPED)) ? 0 : ob->prog->ref);
    svalue *r = apply("clean_up", ob, 1, CALLER_DRIVER);
    if (ob->flags & O_DESTRUCTED) return;
    if (!r || is_integer_zero(r)) ob->flags &= static_cast<uint16_t>(~O_WILL_CLEAN_UP);
    ob->flags = static_cast<uint16_t>((ob->flags & ~O_RESET_STATE) | reset_state);
  }

  if (time_to_swap > 0) {
    if (ob->prog) swap_line_numbers(ob->prog);
    if (!(ob->flags & O_SWAPPED) && idle_to_swap && !(ob->flags & O_HEART_BEAT)) swap(ob);
  }
}

// One pass of the loop (steps 1 to 7).
void backend_pass() {
  current_interactive = nullptr;
  eval_cost = max_cost;
  remove_destructed_objects();
  if (Tesmo_is_being_shut_down) stops.shutdown(0);
  if (slow_shut_down_to_do) {
    int minutes = slow_shut_down_to_do;
    slow_shut_down_to_do = 0;
    stops.slow_shut_down(minutes);
  }
  make_selectmasks();
  if (poller_wait(heart_beat_flag ? 0 : IDLE_WAIT_MS) > 0) process_io();
  for (int i = 0; i <= max_users && process_user_command(); i++) {
  }
  if (heart_beat_flag) call_heart_beat();
}

}  // namespace

// ---------------------------------------------------------------------------
// The loop

void backend(const loop_stops &given) {
  stops = given;
  // Before anything is announced: whoever waits for the announcement may
  // stop the driver with a hang-up at once.
  stops.hup_starts_shutdown();
  debug_message("Initializations complete.\n\n");
  bool any_port = false;
  for (const port_def &p : external_port) {
    if (!p.port) continue;
    debug_message("Accepting connections on port %d.\n", p.port);
    any_port = true;
  }
  if (!any_port) debug_message("No external ports specified.\n");
  poller_init();
  init_user_conn();

  reset_interpreter_registers(0);
  // Set up before the first pass, so that an error in the first heart beats
  // lands here like any later one.
  error_context econ;
  if (!save_context(&econ)) fatal("backend: no control frame for the loop's error context");
  bool first = true;
  for (;;) {
    try {
      if (first) {
        first = false;
        if (!t_flag) call_heart_beat();
      }
      for (;;) backend_pass();
    } catch (const lpc_error_unwind &) {
      restore_context(&econ);
      abandon_heart_beat_pass();
    }
  }
}

void call_heart_beat() {
  heart_beat_flag = 0;
  install_alarm_handler();
  if (set_alarm_usec(HEART_BEAT_USEC) != 0) debug_perror("call_heart_beat: setitimer", nullptr);
  current_time = get_current_time();
  current_interactive = nullptr;
  if (num_hb_objs) run_heart_beats();
  current_prog = nullptr;
  current_heart_beat = nullptr;
  look_for_objects_to_swap();
  call_out();
}

// ---------------------------------------------------------------------------
// The heart-beat table

int set_heart_beat(object *ob, int interval) {
  if (ob->flags & O_DESTRUCTED) return 0;
  if (interval == 0) {
    int i = num_hb_objs - 1;
    while (i >= 0 && H.table[static_cast<size_t>(i)].ob != ob) i--;
    if (i < 0) return 0;
    if (H.num_hb_to_do) {
      if (i <= H.heart_beat_index) H.heart_beat_index--;
      if (i < H.num_hb_to_do) H.num_hb_to_do--;
    }
    H.table.erase(H.table.begin() + i);
    num_hb_objs--;
    ob->flags &= static_cast<uint16_t>(~O_HEART_BEAT);
    return 1;
  }
  // The table holds 16-bit counts.
  if (interval > INT16_MAX) interval = INT16_MAX;
  if (ob->flags & O_HEART_BEAT) {
    if (interval < 0) return 0;
    for (int i = num_hb_objs - 1; i >= 0; i--) {
      heart_beat_t &e = H.table[static_cast<size_t>(i)];
      if (e.ob != ob) continue;
      e.ticks = e.interval = static_cast<int16_t>(interval);
      return 1;
    }
    // The flag without an entry: the object gets one below.
  }
  if (interval < 0) interval = 1;
  if (H.table.size() == H.table.capacity()) H.table.reserve(H.table.size() + HEART_BEAT_CHUNK);
  H.table.push_back({ob, static_cast<int16_t>(interval), static_cast<int16_t>(interval)});
  num_hb_objs++;
  ob->flags |= O_HEART_BEAT;
  return 1;
}

int query_heart_beat(object *ob) {
  if (!(ob->flags & O_HEART_BEAT)) return 0;
  for (int i = num_hb_objs - 1; i >= 0; i--)
    if (H.table[static_cast<size_t>(i)].ob == ob) return H.table[static_cast<size_t>(i)].interval;
  return 0;
}

array *get_heart_beats() {
  int n = num_hb_objs < max_array_size ? num_hb_objs : max_array_size;
  array *a = allocate_empty_array(n);
  for (int k = 0; k < n; k++) {
    object *ob = H.table[static_cast<size_t>(num_hb_objs - 1 - k)].ob;
    a->item[k].type = SV_OBJECT;
    a->item[k].subtype = 0;
    a->item[k].u.ob = ob;
    ref_record(ob);
  }
  return a;
}

int heart_beat_status(std::string &out, int verbose) {
  int bytes = static_cast<int>(H.table.capacity() * sizeof(heart_beat_t));
  if (verbose != 1) return bytes;
  char line[128];
  out += "Heart beat information:\n";
  out += "-----------------------\n";
  std::snprintf(line, sizeof line, "Number of objects with heart beat: %d, starts: %d\n",
                num_hb_objs, num_hb_calls);
  out += line;
  char perc[32];
  std::snprintf(perc, sizeof perc, "%.2f", static_cast<double>(perc_hb_probes));
  std::snprintf(line, sizeof line, "Percentage of HB calls completed last time: %s\n", perc);
  out += line;
  return bytes;
}

// ---------------------------------------------------------------------------
// The sweep

void look_for_objects_to_swap() {
  if (current_time < next_sweep_time) return;
  next_sweep_time = current_time + SWEEP_INTERVAL;
  error_context econ;
  if (!save_context(&econ)) return;
  object *next = obj_list;
  for (;;) {
    try {
      while (next) {
        eval_cost = max_cost;
        // Destructed records stay allocated until the loop's next pass, so
        // the remembered one can still be asked.
        object *ob = next;
        if (ob->flags & O_DESTRUCTED) {
          ob = obj_list;
          if (!ob) break;
        }
        next = ob->next_all;
        sweep_object(ob);
      }
      break;
    } catch (const lpc_error_unwind &) {
      // The object that erred is left; the sweep goes on with the next.
      restore_context(&econ);
    }
  }
  pop_context(&econ);
}

// ---------------------------------------------------------------------------
// Load averages

void update_load_av() { load_av.add(1); }
void update_compile_av(int lines) { compile_av.add(lines); }

std::string query_load_av() {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2f cmds/s, %.2f comp lines/s", load_av.value, compile_av.value);
  return buf;
}

int parse_command(char *text, object *ob) {
  object *saved = command_giver;
  command_giver = ob;
  int r;
  try {
    r = user_parser(text);
  } catch (const lpc_error_unwind &) {
    command_giver = saved;
    throw;
  }
  command_giver = saved;
  return r;
}

svalue *logon(object *ob) { return apply("logon", ob, 0, CALLER_DRIVER); }

// ---------------------------------------------------------------------------
// Efuns

void f_set_heart_beat() {
  int interval = sp->u.number;
  pop_stack();
  if (current_object) set_heart_beat(current_object, interval);
}

void f_query_heart_beat() {
  int r = query_heart_beat(sp->u.ob);
  pop_stack();
  push_number(r);
}

void f_heart_beats() { push_refed_array(get_heart_beats()); }

void f_query_load_average() {
  std::string s = query_load_av();
  share_and_push_string(s.c_str());
}
