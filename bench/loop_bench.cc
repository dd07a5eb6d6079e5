// The main loop's scheduling structures under load: 100,000 pending
// call-outs (scheduled, found by handle, removed by handle, and the slot
// walk of a wheel second), and heart-beat passes over 10,000 objects (all
// beating every pass, or only the table walk when their interval is long).
// Items per second are call-outs or objects; a pass's time is the time per
// iteration of the heart-beat benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bytecode/instrs.h"
#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "compiler/program.h"
#include "interpreter/errors.h"
#include "interpreter/interpret.h"
#include "objects/backend.h"
#include "objects/call_out.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

constexpr int NUM_CALL_OUTS = 100000;
constexpr int NUM_HEART_BEATS = 10000;
// Delays spread over an hour: about 3,000 call-outs share each wheel slot.
constexpr int DELAY_SPREAD = 3600;

void init_interpreter() {
  static bool done = false;
  if (done) return;
  done = true;
  findstring("");
  init_num_args();
  init_identifiers();
  reset_interpreter_registers(1);
  max_cost = 1000000;
  eval_cost = max_cost;
  current_time = get_current_time();
}

program *compile_text(const char *text, const char *name) {
  std::FILE *f = std::tmpfile();
  if (!f) return nullptr;
  std::fputs(text, f);
  std::fflush(f);
  std::rewind(f);
  program *p = compile_file(fileno(f), name);
  std::fclose(f);
  return p;
}

// A bare object record of a program, as the object layer makes one.
object *make_object(program *p, const std::string &name) {
  auto *ob = static_cast<object *>(std::calloc(1, sizeof(object)));
  int n = p ? p->num_variables_total : 0;
  ob->variables = static_cast<svalue *>(std::malloc(sizeof(svalue) * (n ? n : 1)));
  for (int i = 0; i < (n ? n : 1); i++) ob->variables[i] = const0u;
  ob->ref = 1;
  ob->name = make_shared_string(name.c_str());
  ob->prog = p;
  ob->swap_num = -1;
  return ob;
}

object *call_out_owner() {
  static object *ob = make_object(nullptr, "owner");
  return ob;
}

svalue function_name(const char *name) {
  svalue v{};
  v.type = SV_STRING;
  v.subtype = STR_SHARED;
  v.u.string = make_shared_string(name);
  return v;
}

// NUM_CALL_OUTS call-outs due from `first` seconds on.
std::vector<int> schedule_all(int first = 1) {
  static svalue fn = function_name("tick");
  std::vector<int> handles(NUM_CALL_OUTS);
  for (int i = 0; i < NUM_CALL_OUTS; i++)
    handles[static_cast<size_t>(i)] =
        new_call_out(call_out_owner(), &fn, first + i % DELAY_SPREAD, 0, nullptr);
  return handles;
}

void remove_all(const std::vector<int> &handles) {
  for (int h : handles) remove_call_out_by_handle(h);
}

void BM_CallOutSchedule(benchmark::State &state) {
  init_interpreter();
  for (auto _ : state) {
    std::vector<int> handles = schedule_all();
    state.PauseTiming();
    remove_all(handles);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * NUM_CALL_OUTS);
}
BENCHMARK(BM_CallOutSchedule)->Unit(benchmark::kMillisecond);

void BM_CallOutFindByHandle(benchmark::State &state) {
  init_interpreter();
  std::vector<int> handles = schedule_all();
  long found = 0;
  for (auto _ : state)
    for (int h : handles) found += find_call_out_by_handle(h) >= 0;
  if (found != static_cast<long>(state.iterations()) * NUM_CALL_OUTS)
    state.SkipWithError("a call-out was not found");
  remove_all(handles);
  state.SetItemsProcessed(state.iterations() * NUM_CALL_OUTS);
}
BENCHMARK(BM_CallOutFindByHandle)->Unit(benchmark::kMillisecond);

void BM_CallOutRemoveByHandle(benchmark::State &state) {
  init_interpreter();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int> handles = schedule_all();
    state.ResumeTiming();
    remove_all(handles);
  }
  if (pending_call_outs() != 0) state.SkipWithError("call-outs left after removal");
  state.SetItemsProcessed(state.iterations() * NUM_CALL_OUTS);
}
BENCHMARK(BM_CallOutRemoveByHandle)->Unit(benchmark::kMillisecond);

// The wheel's cost per second of time with 100,000 call-outs pending and
// none due: one look at one slot's head.  (The records hold no real
// function, so none may come due: IDLE_SECONDS stays below the first delay.)
constexpr int IDLE_SECONDS = 1000;
void BM_CallOutIdleSecond(benchmark::State &state) {
  init_interpreter();
  long start = current_time;
  call_out();
  std::vector<int> handles = schedule_all(IDLE_SECONDS + 1);
  for (auto _ : state) {
    current_time += 1;
    call_out();
  }
  remove_all(handles);
  current_time = start;
}
BENCHMARK(BM_CallOutIdleSecond)->Iterations(IDLE_SECONDS)->Unit(benchmark::kNanosecond);

const char *BEATER_SOURCE =
    "int beats;\n"
    "void heart_beat() { beats++; }\n";

void heart_beat_pass(benchmark::State &state, int interval) {
  init_interpreter();
  static program *prog = compile_text(BEATER_SOURCE, "beater.c");
  if (!prog) {
    state.SkipWithError("the beater does not compile");
    return;
  }
  std::vector<object *> obs;
  for (int i = 0; i < NUM_HEART_BEATS; i++) {
    obs.push_back(make_object(prog, "beater#" + std::to_string(i)));
    set_heart_beat(obs.back(), interval);
  }
  error_context econ;
  save_context(&econ);
  for (auto _ : state) {
    try {
      call_heart_beat();
    } catch (const lpc_error_unwind &) {
      restore_context(&econ);
      state.SkipWithError(last_error_text());
      break;
    }
  }
  pop_context(&econ);
  long expected = interval == 1 ? static_cast<long>(state.iterations()) : 0;
  if (obs[0]->variables[0].u.number != expected) state.SkipWithError("the beats were not counted");
  for (object *ob : obs) set_heart_beat(ob, 0);
  state.SetItemsProcessed(state.iterations() * NUM_HEART_BEATS);
  state.counters["completed_%"] = perc_hb_probes;
}

// Every object beats in every pass.
void BM_HeartBeatPassAllBeat(benchmark::State &state) { heart_beat_pass(state, 1); }
BENCHMARK(BM_HeartBeatPassAllBeat)->Unit(benchmark::kMillisecond);

// No object beats: the walk over the table and the tick counts alone.
// (Fewer passes than the interval, so that none beats.)
void BM_HeartBeatPassTicksOnly(benchmark::State &state) { heart_beat_pass(state, 32767); }
BENCHMARK(BM_HeartBeatPassTicksOnly)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
