// The main loop: one pass per wake-up (destructed objects freed, a pending
// stop honoured, network input waited for and handled, user commands run),
// and, once a second on the interval timer, the heart-beat pass with the
// periodic reset / clean-up / swap sweep and the due call-outs.  Also the
// heart-beat table and its efuns, and the load averages.
#pragma once

#include <csignal>
#include <string>

struct object;
struct array;

// How the loop stops the driver.  Stopping belongs to start-up, which sits
// above the loop and hands these to it, so the loop needs nothing above it.
struct loop_stops {
  void (*shutdown)(int status);         // now, with this exit status; does not return
  void (*slow_shut_down)(int minutes);  // the master decides (memory is short)
  void (*hup_starts_shutdown)();        // from now on a hang-up is an orderly stop
};

// Never returns; the driver stops through stops.shutdown.
[[noreturn]] void backend(const loop_stops &stops);

// Set by -t: no heart beats, sweeps or call-outs.
extern int t_flag;
// Set when an orderly stop was asked for; the next pass stops the driver.
extern volatile sig_atomic_t Tesmo_is_being_shut_down;

// Set by the timer signal; the loop runs the heart-beat pass when it is set.
extern volatile sig_atomic_t heart_beat_flag;

// The heart-beat pass: re-arms the one-second timer, runs the heart beats
// that are due, the sweep and the due call-outs.
void call_heart_beat();

// interval 0 turns the heart beat off; returns 1 when something changed.
int set_heart_beat(object *ob, int interval);
int query_heart_beat(object *ob);
// The objects with a heart beat, newest entry first.
array *get_heart_beats();
// Status text; verbose 1 gives the long form.
int heart_beat_status(std::string &out, int verbose);
extern int num_hb_objs;
extern int num_hb_calls;
extern float perc_hb_probes;

// The sweep over all objects: resets, clean-ups and swapping, at most once
// every SWEEP_INTERVAL seconds.
constexpr int SWEEP_INTERVAL = 900;
void look_for_objects_to_swap();

// Commands per second and compiled lines per second.
void update_load_av();
void update_compile_av(int lines);
// "%.2f cmds/s, %.2f comp lines/s"
std::string query_load_av();

// Runs one command line as ob (command_giver is ob for the command parser,
// and restored afterwards); 1 when a command accepted it.  The text may be
// changed in place.
int parse_command(char *text, object *ob);
// Calls logon in ob (origin driver); its result or null.
struct svalue;
svalue *logon(object *ob);

void f_set_heart_beat();
void f_query_heart_beat();
void f_heart_beats();
void f_query_load_average();
