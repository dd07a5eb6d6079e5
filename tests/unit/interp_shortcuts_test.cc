// The evaluator's inline shortcuts against its general paths: the same
// programs run at every budget from 1 up to past what they need, once with
// the shortcuts and once without, must give the same result or error, the
// same error trace, the same eval_cost() readings and the same budget left.

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "compiler/grammar_decl.h"
#include "interp_harness.h"

using namespace interp_test;

namespace {

class InterpShortcuts : public CompiledCaseTest {
 protected:
  void TearDown() override {
    eval_shortcuts = true;
    max_cost = 1000000;
    obj_.reset();
    other_.reset();
    if (other_prog_) free_prog(other_prog_, 1);
    CompiledCaseTest::TearDown();
  }

  // An object of a second program, which run() gets as its argument.
  test_object *other_object(const char *src) {
    other_prog_ = compile_source(src, "other.c");
    if (!other_prog_) return nullptr;
    other_ = std::make_unique<test_object>(other_prog_, "other");
    return other_.get();
  }
  program *other_prog_ = nullptr;
  std::unique_ptr<test_object> other_;

  // What one run at one budget shows; with `other`, run() gets it as its
  // argument, and the apply cache's counters and other's reset flag and
  // last-used time are shown too.
  std::string observe(int budget, bool shortcuts, test_object *other = nullptr) {
    eval_shortcuts = shortcuts;
    max_cost = budget;
    eval_cost = budget;
    // Each run starts from an empty apply cache: what earlier runs left in
    // it, and which of their names share a slot, depends on where the
    // allocator put things.
    clear_apply_cache();
    unsigned long calls = apply_low_call_others, hits = apply_low_cache_hits;
    // What earlier runs left in the frames must not stand in for what a
    // frame failed to save.
    std::memset(static_cast<void *>(control_stack), 0,
                sizeof(control_frame) * (CONTROL_STACK_SIZE + CONTROL_STACK_RESERVE));
    if (other) {
      for (svalue &v : other->vars) {
        free_svalue(&v);
        v = const0u;
      }
      other->ob.flags |= O_RESET_STATE;
      other->ob.time_of_ref = -1;
      push_object(&other->ob);
    }
    testing::internal::CaptureStderr();
    std::string out = run("run", other ? 1 : 0);
    std::string log = testing::internal::GetCapturedStderr();
    out += "\n--- budget left " + std::to_string(eval_cost);
    if (other)
      out += " applies " + std::to_string(apply_low_call_others - calls) + " hits " +
             std::to_string(apply_low_cache_hits - hits) + " reset " +
             std::to_string((other->ob.flags & O_RESET_STATE) != 0) + " used " +
             std::to_string(other->ob.time_of_ref == current_time);
    return out + "\n" + log;
  }

  // Runs the compiled case at every budget from 1 to 60 past what it needs,
  // with the shortcuts off and on, and compares what each run shows.
  void same_at_every_budget(const char *src, test_object *other = nullptr) {
    // The budget the program needs, found with the shortcuts off: the
    // smallest one (in steps of 50) that runs it to its end.
    auto ran_out = [&](int b) {
      std::string o = observe(b, false, other);
      return o.find("Too long evaluation") != std::string::npos ||
             o.find("eval cost too big") != std::string::npos;
    };
    int need = 0;
    for (int b = 1; b < 20000 && !need; b += 50)
      if (!ran_out(b)) need = b;
    ASSERT_GT(need, 0) << src;
    for (int b = 1; b <= need + 60; ++b) {
      std::string plain = observe(b, false, other);
      std::string fast = observe(b, true, other);
      ASSERT_EQ(plain, fast) << "budget " << b << "\n" << src;
    }
    EXPECT_FALSE(ran_out(need + 60)) << src;
  }
};

TEST_F(InterpShortcuts, SameResultsAtEveryBudget) {
  const char *const programs[] = {
      // int keys: reads of present and missing entries, stores, compound
      // assignment and increments through the entry lvalue, deletion
      "mixed run() {\n"
      "  mapping m = ([]); int s; mixed *r = ({});\n"
      "  for (int i = 0; i < 40; i++) m[i * 3] = i;\n"
      "  for (int i = 0; i < 130; i++) s += m[i];\n"
      "  r += ({ undefinedp(m[1]), undefinedp(m[3]), eval_cost() });\n"
      "  m[3] += 5; m[6]++; m[7]--; m[8] += 2;\n"
      "  map_delete(m, 9);\n"
      "  r += ({ m[3], m[6], m[7], m[8], m[9], sizeof(m), s, eval_cost() });\n"
      "  return r;\n"
      "}\n",
      // shared and malloced string keys, nested mappings, float keys that
      // equal int keys, other kinds of key (the texts built at run time
      // are constants of the program too, so that their shared copies, and
      // with them the order of the keys, stay the same from run to run)
      "string *texts() { return ({ \"k0\", \"k1\", \"k2\", \"k3\", \"k4\", \"k5\", \"k6\" }); }\n"
      "mixed run() {\n"
      "  mapping m = ([ \"a\" : 1, \"b\" : 2 ]); mapping n = ([]); int s;\n"
      "  string *k = ({ \"a\", \"b\", \"c\" });\n"
      "  for (int i = 0; i < 30; i++) {\n"
      "    string t = \"k\" + (i % 7);\n"
      "    m[t] = i; s += m[t] + m[\"k\" + (i % 5)] + m[k[i % 3]];\n"
      "    n[k[i % 3]] = ([ i : t ]); n[k[i % 3]][i + 1] = t;\n"
      "  }\n"
      "  m[0] = 10; m[1.0] = 11;\n"
      "  return ({ s, m[\"a\"], m[\"k3\"], m[0.0], m[1], n[\"b\"][28], n[\"c\"][30],\n"
      "           m[({})], m[\"zz\"], keys(m), values(n), eval_cost() });\n"
      "}\n",
      // errors inside the shortcut paths' neighbours: indexing 0, a string
      // key into an array, a missing entry's value indexed
      // int arithmetic, comparisons, branches and loops kept in registers,
      // with their general paths: floats, strings, errors raised from
      // them, values that are released
      "int twice(int k) { return k * 2; }\n"
      "int cond_string() { mixed q; int s; for (q = \"a\"; q < 3; q++) s++; return s; }\n"
      "int incr_string() { mixed q; for (q = 0; q < 3; q++) q = \"s\"; return 1; }\n"
      "int cond_mixed(mixed u) { int s; for (int j = 0; j < u; j++) s++; return s; }\n"
      "mixed run() {\n"
      "  int x = 1, s, i, j; mixed q, u = \"u\", w = 2.5, *r = ({}), *a = allocate(6);\n"
      "  string t = \"a\"; float fl;\n"
      "  for (i = 0; i < 25; i++) {\n"
      "    x = (x * 1103515245 + 12345) & 0x7fffffff;\n"
      "    if (x % 3 == 0) s += x % 7; else if (x & 1) s -= 1; else s += (x >> 8) & 3;\n"
      "    s ^= (x << 3) | (x >> 5); s = s - ~i; j = i; j++; ++j; j--; --j; s -= j;\n"
      "    if (i > 3 && i <= 20 && i != 7 || i == 0) s += twice(i);\n"
      "    t = t + i; q = t; t = \"b\"; a[i % 6] = ({ i }); a[i % 6] = i;\n"
      "    a[(i + 1) % 6] += i; q = ({ i, s })[1]; r += ({ s < x, s >= x, !s, !t, i / 3, -i });\n"
      "  }\n"
      "  for (fl = 0.5; fl < 10; fl++) s += 1;\n"
      "  fl -= 0.25; w -= 1; r += ({ catch(u -= 1) });\n"
      "  for (q = 0.5; q < w; q++) s += 1;\n"
      "  i = 10; while (i--) s += i;\n"
      "  while (w--) s++;\n"
      "  sscanf(\"12\", \"%d %s\", x, t);\n"
      "  r += ({ catch(i = i / 0), catch(x = x % 0), catch(~u), catch(q = q + ([])),\n"
      "         catch(s < u), eval_cost() });\n"
      "  r += ({ catch(cond_string()), catch(incr_string()), catch(cond_mixed(u)),\n"
      "         cond_mixed(4.5) });\n"
      "  return r + ({ x, s, t, q, w, a, eval_cost() });\n"
      "}\n",
      // pushes of ints run with the operation, the assignment or the test
      // that follows, and elements of array locals: ints, strings, arrays,
      // out of range, and divisions by a 0 pushed so
      "int at(mixed *a, int i) { return a[i]; }\n"
      "mixed run() {\n"
      "  int *a = allocate(8), s, i, z, k = 3; mixed *b = ({ \"x\", ({ 1 }), 2.5, 0 }), r = ({});\n"
      "  for (i = 0; i < 8; i++) { a[i] = i * k; if (!a[i]) s++; }\n"
      "  for (i = 0; i < 8; i++) { s += a[i]; s = a[i] - s; if (a[i] > s) s ^= i; }\n"
      "  for (i = 0; i < 4; i++) { r += ({ b[i] }); if (b[i]) s++; }\n"
      "  b = ({ ([])[1], 0 }); for (i = 0; i < 2; i++) { z = b[i]; r += ({ undefinedp(b[i]), z }); "
      "}\n"
      "  z = 0;\n"
      "  for (i = 0; i < 8; i++) {\n"
      "    mixed *c = ({ \"p\", ({ 1 }), 0, 3.0 }); string t = \"t\" + i; int u = i;\n"
      "    a[i] = 1; a[i] = u; c[i % 4] = u; c[i % 4] = t; c[i % 4] = c[3 - i % 4]; s += u;\n"
      "    s += a[i]; r += ({ c });\n"
      "  }\n"
      "  r += ({ catch(a[8] = 1), catch(a[z - 1] = s), catch(a[s] = s) });\n"
      "  for (i = 7; i >= 0; i--) { k = i * 7; k = k % 5; if (k < 2 || k == i) s += k << 2; }\n"
      "  while (i < 12) { if ((i & 3) == 0) s--; i += 1; }\n"
      "  r += ({ catch(s = a[i]), catch(at(a, -1)), catch(s = i / z), catch(s = i % z),\n"
      "         catch(s = b[0] * 2), catch(s = b[k] + 1), s, eval_cost() });\n"
      "  return r;\n"
      "}\n",
      // globals pushed with a local or a number into the fused forms
      // (set afresh by each run, as the runs share the object)
      "int g, z; mixed h, m;\n"
      "mixed run() {\n"
      "  int s, *a = allocate(4); mixed r = ({});\n"
      "  g = 5; z = 0; h = 0; m = \"m\";\n"
      "  for (int i = 0; i < 30; i++) {\n"
      "    if (g > i) s += g * i; h = (g + i) & 7; if (h == 3) s++; if (g < h) s--;\n"
      "    a[i % 4] = g; a[i % 4] = h; s += a[i % 4]; g = (g * 3 + 1) % 11; s -= g; g -= 1; g += "
      "1;\n"
      "    if (i == 20) { m = h; h = \"x\"; }\n"
      "  }\n"
      "  r += ({ catch(s = g / z), catch(s = g % z), catch(s = m * 2), catch(a[g] = g),\n"
      "         catch(s = (h < 2)), catch(s = a[0] + h), eval_cost() });\n"
      "  return r + ({ s, g, h, m, a });\n"
      "}\n",
      "mixed run() {\n"
      "  mapping m = ([ 1 : ({ 1, 2 }) ]); mixed z, a = ({ 1 });\n"
      "  mixed r = ({ catch(z[1]), catch(a[\"a\"]), catch(m[2][0]), m[1][1] });\n"
      "  for (int i = 0; i < 20; i++) m[i % 4] = ([ \"x\" : i ]);\n"
      "  return r + ({ m[3][\"x\"], eval_cost(), m[9][\"x\"] });\n"
      "}\n",
  };
  for (const char *src : programs) {
    ASSERT_TRUE(compile(src)) << src;
    same_at_every_budget(src);
    obj_.reset();
    free_prog(prog_, 1);
    prog_ = nullptr;
  }
}

}  // namespace

namespace {

volatile std::sig_atomic_t stop_test_done;

void stop_handler(int) { request_eval_stop(); }

// An endless loop: a stop request made while it runs (as SIGUSR2 makes
// one) ends it as over budget long before its budget of a billion
// instructions is spent.
TEST_F(InterpShortcuts, StopRequestEndsAnEndlessLoop) {
  const char *const loops[] = {
      "int n;\nvoid run() { while (1) n++; }\n",
      "int n;\nvoid run() { for (int i = 0; i < 10; i--) n++; }\n",
      "int n;\nvoid run() { do n += 2; while (n != 1); }\n",
      // no backward jump at all: calls without end
      "int n;\nint f(int d) { n++; if (d < 60) { f(d + 1); f(d + 1); } return d; }\n"
      "void run() { f(0); }\n",
  };
  struct sigaction sa {
  }, old{};
  sa.sa_handler = stop_handler;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  for (bool shortcuts : {true, false}) {
    for (const char *src : loops) {
      ASSERT_TRUE(compile(src)) << src;
      eval_shortcuts = shortcuts;
      max_cost = 1000000000;
      eval_cost = max_cost;
      stop_test_done = 0;
      pthread_t main_thread = pthread_self();
      volatile int32_t *count = &obj_->ob.variables[0].u.number;
      // Once the loop has gone round a thousand times, the signal comes
      // until the run is over.
      std::thread sender([main_thread, count] {
        for (int k = 0; k < 20000 && *count < 1000; ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int k = 0; k < 20000 && !stop_test_done; ++k) {
          pthread_kill(main_thread, SIGUSR2);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      testing::internal::CaptureStderr();
      std::string out = run("run");
      std::string log = testing::internal::GetCapturedStderr();
      stop_test_done = 1;
      sender.join();
      EXPECT_NE(out.find("Too long evaluation"), std::string::npos) << src << out;
      // The loop ran a small part of its budget.
      svalue *n = &obj_->ob.variables[0];
      ASSERT_EQ(n->type, SV_INT);
      EXPECT_GE(n->u.number, 1000) << src;
      EXPECT_LT(n->u.number, 100000000) << src;
      obj_.reset();
      free_prog(prog_, 1);
      prog_ = nullptr;
    }
  }
  sigaction(SIGUSR2, &old, nullptr);
}

// Calls: recursion, optional and collected arguments, the call chain seen
// from inside, errors deep in a recursion (caught, and at a short budget
// uncaught, with the trace of every frame's arguments and locals).
TEST_F(InterpShortcuts, CallsGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
      "varargs int opt(int a, int b) { int c = a * 10; return c + b; }\n"
      "int sum(int a, int *rest...) { foreach (int x in rest) a += x; return a; }\n"
      "mixed deep(int n, string tag) {\n"
      "  string t = tag + n;\n"
      "  if (n == 0) return ({ call_stack(0), call_stack(1), call_stack(2), call_stack(3),\n"
      "                        previous_object(), previous_object(-1), origin(), eval_cost() });\n"
      "  return deep(n - 1, t);\n"
      "}\n"
      "int boom(int n) { int *z = ({}); if (n == 0) return z[1]; return boom(n - 1) + 1; }\n"
      "mixed run() {\n"
      "  mixed r = ({ fib(11), opt(1), opt(1, 2), sum(1), sum(1, 2, 3), eval_cost() });\n"
      "  r += ({ deep(3, \"t\"), catch(boom(3)) });\n"
      "  for (int i = 0; i < 25; i++) r += ({ fib(i % 6) + opt(i) });\n"
      "  return r + ({ eval_cost(), boom(2) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// Entries of a mapping variable made by indexing it as an lvalue, with int
// and shared string keys: stores, compound assignments and increments of
// missing entries, entries of a mapping held in an entry, and the size
// limit reached by a new key, caught and then not.
TEST_F(InterpShortcuts, MappingInsertionsGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "mixed run() {\n"
      "  mapping m = ([]), n = ([ \"a\" : ([]) ]); string *k = ({ \"a\", \"b\", \"c\" });\n"
      "  mixed r = ({});\n"
      "  for (int i = 0; i < 12; i++) {\n"
      "    m[i * 5] += i; m[k[i % 3]]++; n[\"a\"][i - 6] = k[i % 3]; n[k[i % 2 + 1]] = i;\n"
      "  }\n"
      "  r += ({ m, n, sizeof(m), m[-5], eval_cost() });\n"
      "  r += ({ catch(m[100] = 1), catch(m[\"d\"] += 2), m[0] = 7, sizeof(m), eval_cost() });\n"
      "  m[200] = 1;\n"
      "  return r;\n"
      "}\n";
  struct restore {
    int max = max_mapping_size;
    ~restore() { max_mapping_size = max; }
  } saved;
  max_mapping_size = 15;
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// Returns of a local at once and calls with spread arguments: a local
// returned from a local call's frame of ints, from one that holds a string
// or an array, from the frame call_other made and from inside a catch; an
// undefined value returned; spread arguments into local calls; a call and
// its return at the budget's end; an error raised after such returns,
// caught and not.
TEST_F(InterpShortcuts, LocalReturnsAndSpreadCallsGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "int id(int x) { return x; }\n"
      "int pick(int a, int b, int c) { int d = a + b; if (c) return d; return c; }\n"
      "int with_text(int x) { string t = \"t\" + x; return x; }\n"
      "int with_array(int x) { int *a = ({ x }); return x; }\n"
      "int caught(int x) { catch { if (x) return x; }; return -x; }\n"
      "mixed undef() { mapping m = ([]); int u = m[1]; return u; }\n"
      "varargs int opt(int a, int b) { return b; }\n"
      "varargs int add3(int a, int b, int c) { return a * 100 + b * 10 + c; }\n"
      "int deep(int n) { int z = n; if (n == 0) return 1 / z; return deep(n - 1) + id(n); }\n"
      "mixed run() {\n"
      "  int s; mixed *three = ({ 1, 2, 3 }), *two = ({ 4, 5 }), r;\n"
      "  for (int i = 0; i < 12; i++)\n"
      "    s += id(i) + pick(i, 1, i & 1) + with_text(i) + with_array(i) + caught(i % 3) +\n"
      "         opt(i) + add3(three...) + opt(two...) + this_object()->id(i);\n"
      "  r = ({ s, undefinedp(undef()), undefinedp(opt(1)), catch(deep(3)), eval_cost(), id(7) "
      "});\n"
      "  return r + ({ deep(2) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// Mappings read by an int: held by a variable, only by the stack (made by a
// call or an addition, and freed by the read), held in another mapping's
// entry; present and missing keys, negative ones; then an error raised by
// indexing what a missing key gave, caught and then not.
TEST_F(InterpShortcuts, MappingReadsByIntGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "mapping make(int n) { mapping m = ([]); for (int i = 0; i < n; i++) m[i - 3] = i; return m; "
      "}\n"
      "mixed run() {\n"
      "  mapping m = make(20), n = ([ 4 : make(5) ]); int s; mixed r = ({});\n"
      "  for (int i = -5; i < 25; i++) s += m[i] + make(3)[i % 4] + (m + ([ 30 : i ]))[30];\n"
      "  r += ({ s, m[-3], m[16], undefinedp(m[17]), n[4][1], n[4][-2], undefinedp(n[4][9]),\n"
      "         n[5], eval_cost() });\n"
      "  r += ({ catch(s = n[5][1]), catch(s = m[2][0]), eval_cost() });\n"
      "  return r + ({ n[6][2] });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// sizeof of arrays and mappings held by variables (the count given up in
// place), of ones only the stack holds (freed), of the permanent empty
// array, and of values of other kinds.
TEST_F(InterpShortcuts, SizeofGivesTheSameResultsAtEveryBudget) {
  const char *const src =
      "mixed *make(int n) { return allocate(n); }\n"
      "mixed run() {\n"
      "  mixed *a = ({ 1, 2, 3 }), *e = ({}), r = ({}); mapping m = ([ 1 : 2, 3 : 4 ]);\n"
      "  int s;\n"
      "  for (int i = 0; i < sizeof(a) + 4 && i < 9; i++) { s += sizeof(m) + sizeof(e); a += ({ i "
      "}); }\n"
      "  r += ({ s, sizeof(make(4)), sizeof(([ 5 : 6 ]) + m), sizeof(\"abc\" + s), sizeof(0),\n"
      "         sizeof(s), sizeof(3.5), sizeof(\"\"), eval_cost() });\n"
      "  m = 0; a = 0;\n"
      "  return r + ({ sizeof(m), sizeof(a), eval_cost() });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// Functions that end without a result (a return of 0): from a local call's
// frame of ints, from one holding a string, from the frame call_other made,
// from inside a catch, and with an error after them.
TEST_F(InterpShortcuts, ReturnsOfZeroGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "int total;\n"
      "void add(int x) { int y = x * 2; total += y; }\n"
      "void add_text(int x) { string t = \"t\" + x; total += sizeof(explode(t, \"\")); }\n"
      "void early(int x) { if (x & 1) return; total -= x; }\n"
      "void in_catch(int x) { catch { if (x) return; total++; }; total += 100; }\n"
      "void fails(int x) { int *z = ({}); if (x > 8) total += z[x]; }\n"
      "mixed run() {\n"
      "  mixed r;\n"
      "  total = 0;\n"
      "  for (int i = 0; i < 10; i++) {\n"
      "    add(i); add_text(i); early(i); in_catch(i % 2); this_object()->add(i);\n"
      "  }\n"
      "  r = ({ total, add(1), catch(fails(9)), eval_cost() });\n"
      "  return r + ({ fails(10) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// origin() and call_stack(3) seen from local calls over frames of every
// kind: a catch inside a local call, call_other and function pointers in
// the chain, and the frames an error unwound.
TEST_F(InterpShortcuts, OriginsGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "mixed where() { return ({ origin(), call_stack(3), call_stack(2) }); }\n"
      "mixed in_catch() {\n"
      "  mixed r;\n"
      "  catch { r = where() + ({ origin() }); };\n"
      "  return r + ({ origin() });\n"
      "}\n"
      "mixed via_other(int n) {\n"
      "  return n ? this_object()->via_other(n - 1) + ({ origin(), call_stack(3) }) : in_catch();\n"
      "}\n"
      "mixed via_pointer() {\n"
      "  function f = (: where :);\n"
      "  return evaluate(f) + ({ origin(), evaluate((: origin() :)), evaluate((: in_catch :)) });\n"
      "}\n"
      "int fails(int n) { int *z = ({}); return n ? fails(n - 1) : z[2]; }\n"
      "mixed after_error() { catch(fails(3)); return ({ origin(), call_stack(3) }); }\n"
      "mixed chain(int n) {\n"
      "  if (n) return chain(n - 1);\n"
      "  return ({ where(), via_other(2), via_pointer(), after_error(), origin() });\n"
      "}\n"
      "mixed run() {\n"
      "  return ({ origin(), chain(3), in_catch(), this_object()->chain(1), call_stack(3),\n"
      "            eval_cost() });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// Two locals pushed together before what is not fused with them (a call,
// an aggregate, an efun): ints, and values of other kinds in either place.
TEST_F(InterpShortcuts, TwoLocalsPushedGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "int tak(int x, int y, int z) {\n"
      "  if (y >= x) return z;\n"
      "  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));\n"
      "}\n"
      "mixed pair(mixed a, mixed b) { return ({ a, b }); }\n"
      "mixed both(mixed a, mixed b) { return pair(a, b) + pair(b, a) + ({ a + b }); }\n"
      "int walk(int a, int b) { int c = a - 1; if (a == 0) return b; return walk(c, b) + 1; }\n"
      "int bad(mixed a, mixed b) { return a ? bad(b, a) : sizeof(b); }\n"
      "mixed run() {\n"
      "  mixed r = ({ tak(6, 4, 2), walk(9, 5), eval_cost() });\n"
      "  r += ({ both(1, \"s\"), both(\"t\", 2), both(({ 1 }), ({ 2 })), both(3, 4) });\n"
      "  r += ({ both(1.5, 2), both(([ 1 : 2 ]), ([ 3 : 4 ])), catch(bad(0, 7)), bad(0, \"ab\") "
      "});\n"
      "  return r + ({ eval_cost(), bad(1, 2) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// A local and a number with an operation on them: ints of every operation,
// a divisor of 0 and of -1, values of other kinds, and a number that what
// follows does not take.
TEST_F(InterpShortcuts, LocalAndNumberGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "int id(int n) { return n; }\n"
      "mixed run() {\n"
      "  int x = 1, i, y = 5;\n"
      "  mixed m = \"s\", f = 2.5, r = ({});\n"
      "  for (i = 0; i < 6; i++) {\n"
      "    x = (x * 1103515245 + 12345) & 0x7fffffff;\n"
      "    r += ({ x % 1000, x / 100000, x - 700000, x >> 300, x << 40, x ^ 65537,\n"
      "            x | 100000, x < 1000000000, x == 1000, x != 1000, x >= 300, x % 7 + x % 3 });\n"
      "  }\n"
      "  y = ((((((x * 1000) + 1000) - 7000) ^ 1000) | 1000) + 1000) * 1000;\n"
      "  r += ({ y, x * 1000 + 1000 / 1000 });\n"
      "  m = x * 1000 + 1000;\n"
      "  r += ({ m, x * 1000 % 1000 + 1000 });\n"
      "  r += ({ m + 1000, f * 1000, m == 1000, catch(x / 0), catch(x % 0) });\n"
      "  r += ({ x / -1, x % -1, id(1000), ({ x, 1000 }), x * 70000 * 70000, eval_cost() });\n"
      "  return r + ({ eval_cost(), x / (x - x) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// The step of a for loop with its test: against a number and against a
// local, a test of another local than the one stepped, a loop variable or
// a limit that is a float or becomes one, a step that wraps, and the
// errors of a step of a string and of a test against one.
TEST_F(InterpShortcuts, LoopStepsGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "mixed to_string_step(int n) { mixed i; for (i = 0; i < n; i++) i = \"x\"; return i; }\n"
      "int over(mixed lim) { mixed i; int s; for (i = 0; i < lim; i++) s++; return s; }\n"
      "mixed run() {\n"
      "  mixed i, f = 2.5, r = ({});\n"
      "  int j, n = 5, s;\n"
      "  for (i = 0; i < 7; i++) s += i;\n"
      "  for (i = 0; i < n; i++) s += i * 3;\n"
      "  for (i = 0, j = 0; j < n; i++) j += 2;\n"
      "  for (i = 3; i < 0; i++) s++;\n"
      "  for (f = 0.5; f < 3; f++) r += ({ f });\n"
      "  for (i = 0; i < f; i++) r += ({ i });\n"
      "  for (i = 0; i < 4; i++) if (i == 2) i = 2.25;\n"
      "  r += ({ i, s, j, eval_cost() });\n"
      "  for (i = 0; i < n; i++) { if (i == 1) i = 2147483647; if (++s > 60) break; }\n"
      "  r += ({ i, s, catch(to_string_step(3)), catch(over(\"ab\")), over(3.5), over(n) });\n"
      "  return r + ({ eval_cost(), s, to_string_step(2) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// A small number added into or taken from a local: ints (wrapping), a
// float, a string, a -= whose result is used, and the errors of a -= on a
// string and on an array, caught and not.
TEST_F(InterpShortcuts, NumberIntoLocalGivesTheSameResultsAtEveryBudget) {
  const char *const src =
      "mixed down(mixed v) {\n"
      "  v -= 1;\n"
      "  return v;\n"
      "}\n"
      "mixed run() {\n"
      "  int s = 5, i, z;\n"
      "  mixed f = 1.5, str = \"a\", r = ({});\n"
      "  for (i = 0; i < 4; i++) {\n"
      "    s += 1; s -= 1; s += 200; z += 0; s -= 3;\n"
      "    z += 2;\n"
      "  }\n"
      "  r += ({ s, z, eval_cost() });\n"
      "  s = 2147483647; s += 1; r += ({ s }); s -= 1; r += ({ s });\n"
      "  f += 1; f -= 1; str += 1; str += 2;\n"
      "  i = (s -= 1) + (s += 2);\n"
      "  r += ({ f, str, i, s, down(4), down(2.5), catch(down(\"x\")), catch(down(({ 1 }))) });\n"
      "  return r + ({ eval_cost(), down(({ 1 })) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// Function pointers: to local functions (with bound arguments), functionals
// over numbered arguments, anonymous functions with locals, efun pointers,
// evaluate() of a value that is not a pointer, errors inside a pointer's
// code, caught and not.
TEST_F(InterpShortcuts, FunctionPointersGiveTheSameResultsAtEveryBudget) {
  const char *const src =
      "int id(int x) { return x; }\n"
      "int twice(int x, int y) { return x * 2 + y; }\n"
      "mixed run() {\n"
      "  function f = (: id :), g = (: $1 + $2 :), h = (: twice, 5 :);\n"
      "  function k = function(int x) { int y = x * 3; return y + 1; };\n"
      "  function e = (: sizeof :), cs = (: call_stack(2) + ({ origin() }) :);\n"
      "  function bad = (: $1[4] :), c = (: catch { if ($1) return $1 * 2; } :);\n"
      "  function m = function(string t) { mapping x = ([ t : t ]); return x[t] + t; };\n"
      "  int s; mixed r;\n"
      "  for (int i = 0; i < 20; i++)\n"
      "    s += (*f)(i) + evaluate(g, i, 1) + (*h)(i) + evaluate(k, i) + evaluate(e, ({ i }));\n"
      "  r = ({ s, (*f)(), evaluate(3, 4), catch((*k)(\"x\")), evaluate(cs),\n"
      "               evaluate((: previous_object(-1) :)), catch(evaluate(bad, ({}))),\n"
      "               sort_array(({ 3, 1, 2 }), (: $1 - $2 :)), evaluate(c, 3), evaluate(c, 0),\n"
      "        (*m)(\"s\"), eval_cost() });\n"
      "  return r + ({ evaluate(bad, ({ 1 })) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src);
}

// call_other into another object: optional arguments, a missing function,
// a static one refused, calls back into the caller, previous_object() and
// the call chain on the far side, errors there; the apply cache's probes and
// hits, the reset flag and the last-used time must come out the same.
TEST_F(InterpShortcuts, CallOtherGivesTheSameResultsAtEveryBudget) {
  const char *const other_src =
      "int total;\n"
      "varargs int add(int x, int y) { total += x + y; return total; }\n"
      "mixed who() { return ({ previous_object(), this_object(), call_stack(2), call_stack(3),\n"
      "                        origin(), previous_object(-1) }); }\n"
      "static int hidden() { return 1; }\n"
      "mixed chain(object c) { return c->back(3) + ({ 1 }); }\n"
      "int boom(int n) { int *z = ({}); if (n == 0) return z[1]; return boom(n - 1); }\n"
      "int in_catch(int x) { catch { if (x) return x + 1; error(\"no\"); }; return -1; }\n"
      "string named(string s) { mapping m = ([ s : 1 ]); return s + sizeof(m); }\n";
  test_object *other = other_object(other_src);
  ASSERT_TRUE(other);
  const char *const src =
      "mixed where() { return ({ call_stack(1), previous_object(-1) }); }\n"
      "mixed back(int n) { return ({ sizeof(call_stack(0)), where(), n }); }\n"
      "mixed run(object o) {\n"
      "  int s; mixed r;\n"
      "  for (int i = 0; i < 15; i++) s += o->add(i) + call_other(o, \"add\", i, 1);\n"
      "  r = ({ s, o->who(), o->nonesuch(1), o->hidden(), o->chain(this_object()),\n"
      "               catch(o->boom(2)), call_other(o, ({ \"add\", 1, 2 })), o->in_catch(4),\n"
      "        o->in_catch(0), o->named(\"n\"), eval_cost() });\n"
      "  return r + ({ o->boom(1) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src, other);
}

// Efuns that call back into LPC (sort_array, filter, map on arrays and
// mappings, unique_array, implode) with every kind of callback: pointers to
// local functions (taking exactly the arguments given, fewer, more, or
// collecting them), functionals, efun pointers, bound arguments, extra
// arguments after the callback, a pointer owned by another object, a named
// function; the call chain and the budget seen from inside a callback (also
// when the efun runs in a call from another object), a
// count of the calls made, and errors inside callbacks, caught and not.
TEST_F(InterpShortcuts, EfunCallbacksGiveTheSameResultsAtEveryBudget) {
  const char *const other_src =
      "int lt(int a, int b) { return a < b ? -1 : a > b; }\n"
      "function ptr() { return (: lt :); }\n"
      "mixed who(int x) { return ({ x, previous_object(), call_stack(2), origin() }); }\n"
      "function who_ptr() { return (: who :); }\n"
      "function less() { return (: $1 < $2 ? -1 : $1 > $2 :); }\n"
      "mixed relay(object c) { return c->inside(); }\n";
  test_object *other = other_object(other_src);
  ASSERT_TRUE(other);
  const char *const src =
      "int count;\n"
      "int cmp(int a, int b) { count++; if (a < b) return -1; return a > b; }\n"
      "int over(int x, int k) { return x > k; }\n"
      "int add3(int x, int a, int b) { return x + a * b; }\n"
      "varargs int vcmp(int a, int b, int c) { return b - a + c; }\n"
      "int many(int a, int *rest...) { return a - sizeof(rest); }\n"
      "mixed seen(int x) { return ({ x, call_stack(2), previous_object(-1), origin() }); }\n"
      "int spent(int x) { return eval_cost() > 0; }\n"
      "mixed inside() { return map(({ 1 }), (: seen :)); }\n"
      "int boom(int a, int b) { int *z = ({}); return z[a]; }\n"
      "int nested(int a, int b) { return sizeof(sort_array(({ b, a, 4 }), (: cmp :))) + a - b; }\n"
      "mixed run(object o) {\n"
      "  int *a = ({ 5, 3, 9, 1, 7, 2, 8 });\n"
      "  mixed r;\n"
      "  count = 0;\n"
      "  r = ({ sort_array(a, (: cmp :)), count, sort_array(a, (: $1 < $2 :)),\n"
      "         sort_array(a, (: $2 - $1 :)), filter(a, (: over :), 4), map(a, (: add3 :), 2, 3),\n"
      "         map(a, (: add3, 1 :), 2), sort_array(a, (: vcmp :)), map(a, (: many :), 1, 2),\n"
      "         map(({ ({ 1 }), ({ 1, 2 }) }), (: sizeof :)), map(a, (: cmp :)),\n"
      "         sort_array(a, o->ptr()), map(({ 1 }), o->who_ptr()), o->relay(this_object()),\n"
      "         filter(([ 1 : 2, 3 : 1 ]), (: over :)), map(([ 1 : 2 ]), (: add3 :), 5),\n"
      "         sort_array(a, (: nested :)), sort_array(a, o->less()), map(a, (: $1 + $2 :)),\n"
      "         map(a, (: $1 + $(count) :)), map(a, (: $1 * count :), 1),\n"
      "         map(({ 1, 2 }), (: ({ $1, origin(), call_stack(2), previous_object(-1) }) :)),\n"
      "         sort_array(a, function(int x, int y) { int d = y - x; return d; }),\n"
      "         unique_array(a, (: $1 % 3 :)), implode(a, (: $1 + $2 "
      ":)), sort_array(a, \"cmp\"),\n"
      "         map(a, (: spent :)), catch(sort_array(({ 1, 2, 3 }), (: boom :))),\n"
      "         catch(sort_array(({ 1, \"x\", 2 }), o->ptr())), count, eval_cost() });\n"
      "  return r + ({ sort_array(({ 2, 1 }), (: boom :)) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src, other);
}

// A second object compiled from source, freed with its program.
struct compiled_object {
  program *prog;
  std::unique_ptr<test_object> ob;
  compiled_object(const char *src, const char *name)
      : prog(compile_source(src, (std::string(name) + ".c").c_str())) {
    if (prog) ob = std::make_unique<test_object>(prog, name);
  }
  ~compiled_object() {
    ob.reset();
    if (prog) free_prog(prog, 1);
  }
};

// call_other's common case alone: after the first run every call finds
// the apply cache holding its name, so the probes and hits, the reset flag
// and the last-used time come from that case only.
TEST_F(InterpShortcuts, CachedCallOtherGivesTheSameResultsAtEveryBudget) {
  compiled_object other(
      "int total;\n"
      "int add(int x) { total += x; return total; }\n"
      "int fail(int x) { return x / (x - x); }\n",
      "other");
  ASSERT_TRUE(other.prog);
  const char *const src =
      "mixed run(object o) {\n"
      "  int s;\n"
      "  int *one = ({ 5 });\n"
      "  for (int i = 0; i < 3; i++) s += o->add(i) + call_other(o, \"add\", 1) + o->add(one...);\n"
      "  return ({ s, eval_cost(), catch(o->fail(2)), o->fail(3) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src, other.ob.get());
}

// call_other where its common case must step aside: an object with a shadow
// (a function the shadow defines, one only the object has, the shadow
// calling the object it shadows, a static one behind the shadow), a static
// function of another object that a local call there has already resolved,
// the caller's own static function, which it may call, and a recursion
// through call_other that runs out of frames.
TEST_F(InterpShortcuts, CallOtherThroughShadowsGivesTheSameResultsAtEveryBudget) {
  compiled_object victim(
      "int total;\n"
      "int add(int x) { total += x; return total; }\n"
      "int base_only(int x) { return x + 100; }\n"
      "static int hidden(int x) { return x; }\n",
      "victim");
  compiled_object shade(
      "int add(int x) { return x * 1000; }\n"
      "int relay(object v, int x) { return v->add(x) + 1; }\n"
      "static int hidden(int x) { return x + 5; }\n"
      "int peek() { return hidden(7); }\n"
      "object me() { return this_object(); }\n",
      "shade");
  ASSERT_TRUE(victim.prog && shade.prog);
  victim.ob->ob.shadowed = &shade.ob->ob;
  shade.ob->ob.shadowing = &victim.ob->ob;
  const char *const src =
      "static int secret(int x) { return x * 2; }\n"
      "int deep(int n) { return n ? this_object()->deep(n - 1) + 1 : 0; }\n"
      "mixed run(object o) {\n"
      "  int s;\n"
      "  object sh = o->me();\n"
      "  for (int i = 0; i < 4; i++)\n"
      "    s += o->add(i) + o->base_only(i) + call_other(this_object(), \"secret\", i) +\n"
      "         o->relay(o, i) + this_object()->deep(2) + sh->add(i) + sh->peek() + "
      "sh->hidden(i);\n"
      "  return ({ s, o->hidden(1), eval_cost(), this_object()->deep(150) });\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  same_at_every_budget(src, victim.ob.get());
}

// Calls into and within inherited programs: an inherit placed after another
// (so that its functions and variables start at offsets), a function of it
// calling one the inheritor overrides, calls of the inherited versions by
// name, and an error inside inherited code.
program *inherited_base;
program *inherited_first;
program *find_inherited(const char *name) {
  std::string n = name;
  if (n.find("first") != std::string::npos) return inherited_first;
  if (n.find("base") != std::string::npos) return inherited_base;
  return nullptr;
}

TEST_F(InterpShortcuts, InheritedCallsGiveTheSameResultsAtEveryBudget) {
  inherited_first = compile_source(
      "int f1, f2;\n"
      "int first(int x) { f1 += x; return f1 + f2; }\n",
      "first.c");
  ASSERT_TRUE(inherited_first);
  inherited_base = compile_source(
      "int bv;\n"
      "int twice(int x) { return x * 2 + bv; }\n"
      "int over() { return bv + 1; }\n"
      "int calls_over() { return over() * 10 + twice(1); }\n"
      "varargs int opt(int a, int b) { int c = a + b; return c + bv; }\n"
      "int fails(int n) { int *z = ({}); return n ? fails(n - 1) : z[n + 2]; }\n",
      "base.c");
  ASSERT_TRUE(inherited_base);
  inherited_program_hook = find_inherited;
  const char *const src =
      "inherit \"/first\";\n"
      "inherit \"/base\";\n"
      "int cv;\n"
      "int over() { return cv + ::over(); }\n"
      "mixed run() {\n"
      "  int s;\n"
      "  bv = 3; cv = 4; f1 = 0;\n"
      "  for (int i = 0; i < 20; i++)\n"
      "    s += twice(i) + calls_over() + base::opt(i) + over() + first(i) + opt(i, 1);\n"
      "  return ({ s, bv, cv, f1, catch(fails(2)), eval_cost(), fails(1) });\n"
      "}\n";
  bool compiled = compile(src);
  inherited_program_hook = nullptr;
  if (compiled) same_at_every_budget(src);
  obj_.reset();
  if (prog_) free_prog(prog_, 1);
  prog_ = nullptr;
  free_prog(inherited_base, 1);
  free_prog(inherited_first, 1);
  ASSERT_TRUE(compiled);
}

}  // namespace

namespace {

// A recursion through the callbacks of an efun (a pointer to a local
// function, a functional) up to the control stack's limit: at every level the first call returns
// and the second goes one level deeper, so that the stack fills with the frames of calls after the
// first of an efun call.  The error and its trace must be the same.
TEST_F(InterpShortcuts, CallbacksMeetTheFrameLimitAlike) {
  const char *const src =
      "int calls;\n"
      "mixed u(int a, int b) {\n"
      "  if (++calls % 2 == 0) return sizeof(sort_array(({ 1, 2, 3 }), (: u :)));\n"
      "  return 0;\n"
      "}\n"
      "mixed v(int a, int b) {\n"
      "  if (++calls % 2 == 0) return sizeof(sort_array(({ 1, 2, 3 }), (: v($1, $2) :)));\n"
      "  return 0;\n"
      "}\n"
      "mixed run(int functional) {\n"
      "  calls = 0;\n"
      "  return sort_array(({ 1, 2, 3 }), functional ? (: v($1, $2) :) : (: u :));\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  for (int functional : {0, 1}) {
    std::string seen[2];
    for (bool shortcuts : {false, true}) {
      eval_shortcuts = shortcuts;
      push_number(functional);
      testing::internal::CaptureStderr();
      seen[shortcuts] = run("run", 1);
      seen[shortcuts] += testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(seen[0].find("Too deep recursion"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[0], seen[1]) << "functional " << functional;
  }
}

// A catch at every level of a recursion: whichever frame the control stack
// runs out at (a call's, a callback's, or the one a catch saves its context
// in), no catch on the way back takes the error, and the call ends with it.
TEST_F(InterpShortcuts, NoCatchTakesTheTooDeepRecursionError) {
  const char *const src =
      "mixed p(int n) { return catch(evaluate((: p :), n + 1)); }\n"
      "mixed q(int n) { return catch(q(n + 1)); }\n"
      "mixed o(int n) { return catch(this_object()->o(n + 1)); }\n"
      "mixed s(int a, int b) { return catch(sort_array(({ a, b }), (: s :))); }\n"
      "mixed t(int a, int b) { return catch(sort_array(({ a, b }), (: t($1, $2) :))); }\n"
      "mixed run(int extra, string f) {\n"
      "  return extra ? run(extra - 1, f) : call_other(this_object(), f, 0);\n"
      "}\n";
  ASSERT_TRUE(compile(src));
  for (bool shortcuts : {false, true}) {
    eval_shortcuts = shortcuts;
    for (const char *f : {"p", "q", "o", "s", "t"}) {
      for (int extra = 0; extra < 4; ++extra) {
        push_number(extra);
        push_str(f);
        testing::internal::CaptureStderr();
        std::string out = run("run", 2);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "*Can't catch too deep recursion error.\n")
            << f << " " << extra << " shortcuts " << shortcuts;
      }
    }
  }
}

}  // namespace
