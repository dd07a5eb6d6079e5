// Function pointers in LPC code compiled by the compiler and run by the
// evaluator: every kind called directly, through evaluate and as a callback
// of the array and mapping efuns; bound arguments; destructed owners; bind
// with and without the master's leave; and the named-function callbacks.
#include <cstdio>
#include <deque>
#include <map>

#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/lex.h"
#include "interp_harness.h"
#include "interpreter/function.h"

using namespace interp_test;

namespace {

// Points at the running fixture's progs_ so that find_compiled, a plain function without a context
// argument, can reach it. SetUp sets it and TearDown clears it again.
std::map<std::string, program *> *compiled_programs;

// Serves as inherited_program_hook: drops a trailing ".c" and looks the rest up among the programs
// compiled so far, so "base_lib.c" finds "base_lib". A leading slash is not removed, and the keys
// have none. An unknown name gives null.
program *find_compiled(const char *name) {
  std::string n = name;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) n.resize(n.size() - 2);
  auto it = compiled_programs->find(n);
  return it == compiled_programs->end() ? nullptr : it->second;
}

// Fixture that compiles LPC sources, makes objects from them and owns the programs, objects and
// kept results until TearDown. A test may hold the raw pointers it gets from compile, make and
// keep for its whole body.
class Funptr : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    compiled_programs = &progs_;
    inherited_program_hook = find_compiled;
    // Baseline for the leak check in TearDown: pointers that existed before the test are not
    // counted against it.
    funps_ = num_funps;
  }
  // Releases things in order of dependence: kept results, then the objects' variables, then the
  // objects, then the programs. The pointer count is compared once the first two are empty,
  // because until then a live function pointer may still be held legitimately.
  void TearDown() override {
    master_ob = nullptr;
    for (auto &v : held_) free_svalue(&v);
    held_.clear();
    // Variables may hold the other objects: empty them all first.
    for (auto &o : objects_)
      for (auto &v : o->vars) {
        // The slot is overwritten with const0 after the free, so whatever looks at the variables
        // when the object itself goes finds a plain 0 and not a value already released.
        free_svalue(&v);
        v = const0;
      }
    EXPECT_EQ(num_funps, funps_) << "function pointers left allocated";
    objects_.clear();
    // Frees in reverse order of compiling. An inheriting program is compiled after the one it
    // inherits, so "child" goes before "base_lib".
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) free_prog(progs_[*it], 1);
    progs_.clear();
    order_.clear();
    inherited_program_hook = nullptr;
    compiled_programs = nullptr;
    InterpTest::TearDown();
  }

  // Compiles `source` as /<name>.c.
  program *compile(const std::string &name, const std::string &source) {
    // compile_file reads from a file descriptor, so the source text has to pass through a
    // temporary file.
    std::FILE *f = std::tmpfile();
    if (!f) return nullptr;
    std::fputs(source.c_str(), f);
    // The text may still sit in the stdio buffer, which a reader of the bare descriptor can't see;
    // flushing writes it out, and the rewind puts the shared offset back at the start.
    std::fflush(f);
    std::rewind(f);
    program *p = compile_file(fileno(f), (name + ".c").c_str());
    std::fclose(f);
    // A failed compile is recorded with the first compiler message but doesn't stop the test here.
    // Null goes back to the caller, which is why the tests assert on the result before using it.
    EXPECT_NE(p, nullptr) << name << ": " << (compile_messages.empty() ? "" : compile_messages[0]);
    if (p) {
      // Names must differ within a test. A second compile under the same name would replace this
      // entry while order_ listed the name twice, and TearDown would then free the same program
      // twice.
      progs_[name] = p;
      order_.push_back(name);
    }
    return p;
  }
  // Makes another object from a program that is already compiled; several objects may share one,
  // as a and b do in the bind tests. The object lives behind a unique_ptr, so the returned address
  // holds when objects_ grows.
  object *make(program *p, const std::string &name) {
    objects_.push_back(std::make_unique<test_object>(p, name.c_str()));
    object *ob = &objects_.back()->ob;
    // Runs the initialisers of the globals, without which base would not start at 10 in the cases
    // built on kLibrary.
    call___INIT(ob);
    return ob;
  }
  // Compiles and makes one object under the same name, or returns null when the source doesn't
  // compile.
  object *load(const std::string &name, const std::string &source) {
    program *p = compile(name, source);
    return p ? make(p, name) : nullptr;
  }
  // Calls fname and keeps its result (a pointer, say) for later use.
  svalue *keep(object *ob, const char *fname, int nargs = 0) {
    // The result is moved, not shared: the struct is copied into held_ without a new reference,
    // and apply_ret_value is then set to const0 without a free. Dropping that reset would leave
    // two owners of one reference. A failed apply is stored as 0, so a later check for SV_FUNCTION
    // catches it.
    svalue *r = apply(fname, ob, nargs, CALLER_DRIVER);
    held_.push_back(r ? *r : const0);
    if (r) apply_ret_value = const0;
    return &held_.back();
  }
  void push_held(const svalue *v) { push_svalue(v); }
  void push_ob(object *ob) { push_object(ob); }

  // Keyed by the name without ".c", which is the form find_compiled looks up.
  std::map<std::string, program *> progs_;
  // Names in the order they were compiled, since the map sorts by name and can't tell which
  // program came first.
  std::vector<std::string> order_;
  std::vector<std::unique_ptr<test_object>> objects_;
  std::deque<svalue> held_;  // stable addresses
  int funps_ = 0;
};

// Functions that the cases below point at.
const char *const kLibrary =
    "int base = 10;\n"
    "int add(int a, int b) { return a + b; }\n"
    "int twice(int x) { return x * 2; }\n"
    "int down(int a, int b) { return a < b ? 1 : (a > b ? -1 : 0); }\n"
    "int is_odd(int x) { return x % 2; }\n"
    "int add_base(int x) { return x + base; }\n"
    "mixed both(mixed a, mixed b) { return ({ a, b }); }\n"
    "string org(mixed x) { return origin(); }\n"
    "int later(int x);\n"
    "function again;\n";

// One row of a table: a label for the failure trace, the LPC statements to run and the text they
// should lead to.
struct lpc_case {
  const char *what;
  const char *body;  // the body of mixed run()
  // Results appear in printed form, with strings in quotes, undefined as undef and objects as
  // OBJ(name). An error is its message with the leading star and the final newline.
  const char *want;  // printed result or error text
};

// Builds, loads and runs one row after another. Loading and running come in as functions because
// the fixture's own methods are protected and can't be called from a free function.
void run_cases(Funptr *t, const lpc_case *cases, size_t n,
               std::function<object *(const std::string &)> load,
               std::function<std::string(object *)> run) {
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].what);
    // Every row gets its own program and object, with kLibrary in front of run(). A row that
    // assigns to a global, such as base = 5, therefore doesn't change what the next row sees.
    std::string src = std::string(kLibrary) + "mixed run() {\n" + cases[i].body + "\n}\n";
    object *ob = load(src);
    // The assert returns from run_cases, so a row that doesn't compile also ends the rows after
    // it.
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(run(ob), cases[i].want);
  }
  (void)t;
}

// Expands inside the test body, where the lambdas may use the protected load and call. The counter
// k names the programs case0, case1 and so on, which keeps the names distinct as compile requires.
// The argument must be a real array, since its length comes from sizeof.
#define RUN_TABLE(cases)                                                                 \
  do {                                                                                   \
    int k = 0;                                                                           \
    run_cases(                                                                           \
        this, cases, sizeof(cases) / sizeof(cases[0]),                                   \
        [&](const std::string &src) { return load("case" + std::to_string(k++), src); }, \
        [&](object *ob) { return call(ob, "run", 0); });                                 \
  } while (0)

// Bound arguments come before the caller's: (: add, 1 :) called with 2 runs add(1, 2) and gives 3.
// The down callback answers 1 when a is less than b, so the sort comes out descending. A prototype
// can be pointed at, and the error arises when the pointer is called.
TEST_F(Funptr, LocalFunctionPointers) {
  // In the row on kinds, 66 turns into 82 once an argument is bound. The same step of 16 shows up
  // between 3 and 19 for efun pointers and between 5 and 21 for functionals.
  const lpc_case cases[] = {
      {"called directly", "function f = (: twice :); return (*f)(21);", "42"},
      {"through evaluate", "return evaluate((: twice :), 21);", "42"},
      {"as map callback", "return map(({ 1, 2, 3 }), (: twice :));", "({2,4,6})"},
      {"as filter callback", "return filter(({ 1, 2, 3, 4, 5 }), (: is_odd :));", "({1,3,5})"},
      {"as sort_array callback", "return sort_array(({ 3, 1, 2 }), (: down :));", "({3,2,1})"},
      {"bound argument first", "function f = (: add, 1 :); return (*f)(2);", "3"},
      {"bound arguments before the caller's", "return evaluate((: both, \"x\" :), \"y\");",
       "({\"x\",\"y\"})"},
      {"bound argument in a callback", "return map(({ 1, 2 }), (: add, 10 :));", "({11,12})"},
      {"missing arguments are undefined", "return evaluate((: both :), 1);", "({1,undef})"},
      {"the function reads the owner's globals", "base = 5; return evaluate((: add_base :), 1);",
       "6"},
      {"kind reported", "return ({ functionp((: twice :)), functionp((: add, 1 :)) });",
       "({66,82})"},
      {"a prototype without a body", "return evaluate((: later :), 1);",
       "*Undefined function: later\n"},
  };
  RUN_TABLE(cases);
}

// The number of arguments is checked at the call, after bound and passed ones are put together:
// explode with "x-y" bound needs one more, while explode with a lone "a" fails. The filter row
// drops the empty array because its sizeof is 0.
TEST_F(Funptr, EfunPointers) {
  const lpc_case cases[] = {
      {"called directly", "function f = (: sizeof :); return (*f)(({ 1, 2, 3 }));", "3"},
      {"through evaluate", "return evaluate((: explode :), \"a b\", \" \");", "({\"a\",\"b\"})"},
      {"as map callback with an extra argument",
       "return map(({ \"a b\", \"c\" }), (: explode :), \" \");", "({({\"a\",\"b\"}),({\"c\"})})"},
      {"as filter callback", "return filter(({ ({}), ({ 1 }), ({ 2, 3 }) }), (: sizeof :));",
       "({({1}),({2,3})})"},
      {"bound argument", "function f = (: explode, \"x-y\" :); return (*f)(\"-\");",
       "({\"x\",\"y\"})"},
      {"default argument supplied", "return evaluate((: previous_object :)) == this_object();",
       "1"},
      {"too few arguments", "return evaluate((: explode :), \"a\");",
       "*Too few arguments to efun explode in efun pointer.\n"},
      {"too many arguments", "return evaluate((: sizeof :), 1, 2);",
       "*Too many arguments to efun sizeof in efun pointer.\n"},
      {"this_object in the pointer is the owner",
       "return evaluate((: this_object :)) == this_object();", "1"},
      {"kind reported", "return ({ functionp((: sizeof :)), functionp((: explode, \"a\" :)) });",
       "({3,19})"},
  };
  RUN_TABLE(cases);
}

TEST_F(Funptr, EfunPointerArgumentTypesAreChecked) {
  object *ob = load("types", "mixed run() { return evaluate((: allocate :), \"x\"); }\n");
  ASSERT_NE(ob, nullptr);
  std::string r = call(ob, "run", 0);
  // Finding the text at position 0 makes this a prefix test; the rest of the message is left open
  // and is printed if the check fails.
  EXPECT_EQ(r.rfind("*Bad argument 1 to allocate()", 0), 0u) << r;
}

// $(x) is read when the pointer is built and $1 when it is called. With x at 5 on building and 100
// afterwards, calling with 1 still gives 1 + 5 = 6.
TEST_F(Funptr, Functionals) {
  // The kinds 5, 21 and 69 stand for a plain functional, one with a captured value (5 + 16) and
  // one that uses a global or a function of its owner (5 + 64). RefusedBinds shows that the last
  // sort can't be bound to another object.
  const lpc_case cases[] = {
      {"called directly", "function f = (: $1 + $2 :); return (*f)(1, 2);", "3"},
      {"through evaluate", "return evaluate((: $1 * 3 :), 14);", "42"},
      {"extra arguments are dropped", "return evaluate((: $1 :), 1, 2);", "1"},
      {"missing arguments are undefined", "return evaluate((: ({ $1, $2, $3 }) :), 1, 2);",
       "({1,2,undef})"},
      {"captured value", "int x = 5; function f = (: $1 + $(x) :); x = 100; return (*f)(1);", "6"},
      {"as map callback", "return map(({ 1, 2, 3 }), (: $1 * $1 :));", "({1,4,9})"},
      {"as filter callback", "return filter(({ 1, 2, 3, 4 }), (: $1 > 2 :));", "({3,4})"},
      {"as sort_array callback", "return sort_array(({ 2, 3, 1 }), (: $1 - $2 :));", "({1,2,3})"},
      {"map callback with an extra argument", "return map(({ 1, 2 }), (: $1 + $2 :), 100);",
       "({101,102})"},
      {"reads the owner's globals", "base = 7; return evaluate((: $1 + base :), 1);", "8"},
      {"calls the owner's functions", "return evaluate((: twice($1) :), 4);", "8"},
      {"kind reported",
       "int x; return ({ functionp((: $1 :)), functionp((: $1 + $(x) :)), functionp((: base :)),"
       " functionp((: twice($1) :)) });",
       "({5,21,69,69})"},
      {"not a pointer: evaluate returns it", "return ({ evaluate(5), evaluate(\"s\", 1, 2) });",
       "({5,\"s\"})"},
  };
  RUN_TABLE(cases);
}

// Locals belong to a single call: n++ on a fresh n gives 1 both times, not 1 and then 2. In the
// nested row f(2) returns a functional that has captured a as 2, and calling that with 40 gives
// 42.
TEST_F(Funptr, AnonymousFunctions) {
  // Calling an efun such as this_object() inside the body leaves the kind at 5, while reading base
  // or calling twice raises it to 69. The last row keeps its function in the global again so that
  // it can reach itself, and expects the recursion to end in an ordinary error.
  const lpc_case cases[] = {
      {"called directly",
       "function f = function(int a, int b) { int c = a * b; return c + 1; }; return (*f)(3, 4);",
       "13"},
      {"own locals and a loop",
       "return evaluate(function(int a) { int i, s; for (i = 0; i < a; i++) s += i; return s; }, "
       "5);",
       "10"},
      {"as map callback", "return map(({ 1, 2 }), function(int a) { return a + base; });",
       "({11,12})"},
      {"as sort_array callback",
       "return sort_array(({ \"bb\", \"a\", \"ccc\" }), function(string a, string b) {"
       " return sizeof(a) - sizeof(b); });",
       "({\"a\",\"bb\",\"ccc\"})"},
      {"missing arguments are undefined",
       "return evaluate(function(int a, int b) { return ({ a, b }); }, 1);", "({1,undef})"},
      {"no return gives 0", "return evaluate(function(int a) { a++; });", "0"},
      {"a pointer made inside one",
       "function f = function(int a) { return (: $1 + $(a) :); }; return evaluate(evaluate(f, 2), "
       "40);",
       "42"},
      {"locals start undefined on every call",
       "function f = function() { int n; n++; return n; }; return ({ (*f)(), (*f)() });",
       "({1,1})"},
      {"kind reported",
       "return ({ functionp(function() { return 1; }), functionp(function() { return base; }),"
       " functionp(function() { return twice(1); }), functionp(function() { return this_object(); "
       "}) });",
       "({5,69,69,5})"},
      {"endless recursion through pointers",
       "again = function(int n) { return evaluate(again, n + 1); }; return evaluate(again, 0);",
       "*Too deep recursion.\n"},
  };
  RUN_TABLE(cases);
}

// Mapping callbacks get the key first and the value second, so add on 1 : 2 gives 3, and the
// filter on $1 > 1 keeps the key 3. A string is mapped character by character as numbers. The
// implode folds from the left: 1 + 2 is 3, then 3 + 3 is 6.
TEST_F(Funptr, MappingAndStringCallbacks) {
  // In the unique_array row the + 1 gives even numbers the key 1 and odd ones the key 2. Without
  // it the even ones would get 0, the key that leaves elements out.
  const lpc_case cases[] = {
      {"filter on a mapping", "return filter(([ 1 : 2, 3 : 4 ]), (: $1 > 1 :));", "([3:4])"},
      {"map on a mapping", "return map(([ 1 : 2, 3 : 4 ]), (: $2 * 10 :));", "([1:20,3:40])"},
      {"map on a mapping by name", "return map(([ 1 : 2 ]), \"add\");", "([1:3])"},
      {"map on a string", "return map(\"abc\", (: $1 + 1 :));", "\"bcd\""},
      {"unique_array", "return unique_array(({ 1, 2, 3, 4 }), (: $1 % 2 + 1 :));",
       "({({1,3}),({2,4})})"},
      {"implode with a functional", "return implode(({ 1, 2, 3 }), (: $1 + $2 :));", "6"},
  };
  RUN_TABLE(cases);
}

// After the function name comes an optional object and then the extra arguments, so a bare 5 in
// third place is taken as a bad object and not as an extra. Arrays and strings report this with
// different texts, and both are pinned here.
TEST_F(Funptr, NamedFunctionCallbacks) {
  const lpc_case cases[] = {
      {"name alone: this object", "return map(({ 1, 2 }), \"twice\");", "({2,4})"},
      {"name and object", "return filter(({ 1, 2, 3 }), \"is_odd\", this_object());", "({1,3})"},
      {"name, object and extra arguments", "return map(({ 1, 2 }), \"add\", this_object(), 100);",
       "({101,102})"},
      {"sort_array by name", "return sort_array(({ 1, 3, 2 }), \"down\");", "({3,2,1})"},
      {"an object that is not one", "return map(({ 1 }), \"twice\", 5);",
       "*Bad argument 3 to map()\nExpected: string or object Got: 5.\n"},
      {"string: name, object and extra arguments", "return map(\"ab\", \"add\", this_object(), 1);",
       "\"bc\""},
      {"string: an object that is not one", "return map(\"ab\", \"twice\", 5);",
       "*Bad argument 3 to map_string.\n"},
      {"string: no such object", "return map(\"ab\", \"twice\", \"/no/such\");",
       "*Bad argument 3 to map_string.\n"},
  };
  RUN_TABLE(cases);
}

// What origin() reports depends on the kind of pointer and not on who calls it: org gives "local"
// through evaluate and through map alike, but "efun" when map is given its name. In the efun row
// no LPC function body surrounds origin(), and the answer is "function pointer".
TEST_F(Funptr, OriginsOfCallsThroughPointers) {
  const lpc_case cases[] = {
      {"local function", "return evaluate((: org :), 0);", "\"local\""},
      {"functional", "return evaluate((: origin() :));", "\"functional\""},
      {"anonymous function", "return evaluate(function() { return origin(); });", "\"functional\""},
      {"efun", "return evaluate((: origin :));", "\"function pointer\""},
      {"named callback", "return map(({ 1 }), \"org\");", "({\"efun\"})"},
      {"pointer callback", "return map(({ 1 }), (: org :));", "({\"local\"})"},
  };
  RUN_TABLE(cases);
}

// The name is called in each element, not in the object that runs unique_array. Teams 1, 2, 1, 0
// group m0 with m2, leave m1 alone and drop m3, hence the sizes 2 and 1.
TEST_F(Funptr, UniqueArrayByNameAsksEachElement) {
  program *p = compile("member",
                       "int team; void set_team(int t) { team = t; }\n"
                       "int query_team() { return team; }\n");
  object *user = load("grouper",
                      "mixed run(object *obs) {\n"
                      "  return map(unique_array(obs, \"query_team\"), (: sizeof :));\n}\n");
  ASSERT_TRUE(p && user);
  object *obs[4];
  const int teams[] = {1, 2, 1, 0};
  for (int i = 0; i < 4; ++i) {
    obs[i] = make(p, "m" + std::to_string(i));
    push_number(teams[i]);
    call(obs[i], "set_team", 1);
  }
  array *a = allocate_array(4);
  for (int i = 0; i < 4; ++i) {
    a->item[i].type = SV_OBJECT;
    a->item[i].u.ob = obs[i];
    // Writing the pointer straight into the item counts nothing, so the reference that the array
    // will give up when it is freed has to be added by hand.
    ref_record(obs[i]);
  }
  push_refed_array(a);
  // Team 0 is the key left out.
  EXPECT_EQ(call(user, "run", 1), "({2,1})");
}

// Sets up by hand what the compiler and the evaluator need for simul efuns: marked identifiers for
// compiling, and a table from slot to function index for calling. Both must be in place before
// user is loaded, because its names are resolved while it compiles.
TEST_F(Funptr, SimulEfunPointers) {
  object *simul = load("simul",
                       "int fp_twice(int x) { return x * 2; }\n"
                       "mixed fp_who() { return ({ previous_object(), origin() }); }\n");
  ASSERT_NE(simul, nullptr);
  const char *names[] = {"fp_twice", "fp_who"};
  int table[2];
  for (int i = 0; i < 2; ++i) {
    int d = find_shared_function_def(simul->prog, findstring(names[i]));
    ASSERT_GE(d, 0);
    // The table holds run-time function indexes, whereas the lookup above returns a position in
    // function_defs.
    table[i] = simul->prog->function_defs[d].function_index;
    ident_entry *e = find_or_add_perm_ident(names[i]);
    e->token |= IHE_SIMUL;
    e->simul_slot = static_cast<int16_t>(i);
    // This count is raised along with the mark and lowered again at the end of the test, so the
    // entry leaves as it came.
    ++e->sem_value;
  }
  simul_efun_ob = simul;
  simul_efun_index = table;
  num_simul_efun = 2;
  object *user =
      load("user",
           "mixed run() { return ({ evaluate((: fp_twice :), 21), map(({ 1, 2 }), (: fp_twice :)),"
           " (*(: fp_twice, 5 :))(), functionp((: fp_twice :)), evaluate((: fp_who :)) }); }\n");
  ASSERT_NE(user, nullptr);
  // In order: 21 * 2, the mapped pair, the bound 5 doubled, the kind 4, and fp_who, which sees
  // user as its caller and "simul" as its origin.
  EXPECT_EQ(call(user, "run", 0), "({42,({2,4}),10,4,({OBJ(user),\"simul\"})})");
  // Empties the slot without recompiling user. The refusal shows that the table is consulted at
  // run time and that the index isn't fixed in the compiled code.
  table[0] = -1;
  EXPECT_EQ(call(user, "run", 0), "*Function is no longer a simul_efun.\n");
  // The table is a local array of this test, so the global pointer to it must be cleared before
  // the function returns.
  simul_efun_ob = nullptr;
  simul_efun_index = nullptr;
  num_simul_efun = 0;
  for (const char *n : names) {
    // The identifier entries are permanent and outlive the fixture. A mark left on them would make
    // later tests in the same process compile these names as simul efuns.
    ident_entry *e = lookup_ident(n);
    e->token &= static_cast<uint16_t>(~IHE_SIMUL);
    e->simul_slot = -1;
    --e->sem_value;
  }
}

TEST_F(Funptr, CallbackObjectByName) {
  object *helper = load("helper", "int triple(int x) { return x * 3; }\n");
  object *user =
      load("user", "mixed run(string who) { return map(({ 1, 2 }), \"triple\", who); }\n");
  ASSERT_TRUE(helper && user);
  // The hook below is a lambda without captures, so it can read a static but not a local variable.
  // The static is assigned on its own line so that a repeated run doesn't keep the old object.
  static object *found;
  found = helper;
  find_object_hook = [](const char *name) -> object * {
    return std::string(name) == "helper" ? found : nullptr;
  };
  push_str("helper");
  EXPECT_EQ(call(user, "run", 1), "({3,6})");
  // An unknown name makes the hook return null, which map reports as a bad third argument and not
  // as a missing function.
  push_str("nobody");
  std::string r = call(user, "run", 1);
  EXPECT_EQ(r.rfind("*Bad argument 3 to map()", 0), 0u) << r;
  // A hidden object is seen only with the master's leave; there is none.
  helper->flags |= O_HIDDEN;
  push_str("helper");
  r = call(user, "run", 1);
  EXPECT_EQ(r.rfind("*Bad argument 3 to map()", 0), 0u) << r;
  // The cast brings the mask back to the width of the flags, since ~ works on a promoted int.
  helper->flags &= static_cast<unsigned short>(~O_HIDDEN);
  // Without this reset later tests would go on resolving "helper" to an object that TearDown has
  // freed.
  find_object_hook = nullptr;
}

TEST_F(Funptr, CallbackObjectDestructedMeanwhile) {
  // The object is destructed by the first call; the next call is refused.
  object *victim = load("victim", "int hit(int x) { return x; }\n");
  object *user = load("user", "mixed run(object o) { return map(({ 1, 2 }), \"hit\", o); }\n");
  ASSERT_TRUE(victim && user);
  // Just the flag is set; the object's memory stays valid, so the test looks at the check alone.
  // Here the object is already marked when map receives it, which makes it a bad argument.
  victim->flags |= O_DESTRUCTED;
  push_ob(victim);
  std::string r = call(user, "run", 1);
  EXPECT_EQ(r.rfind("*Bad argument 3 to map()", 0), 0u) << r;
  victim->flags &= static_cast<unsigned short>(~O_DESTRUCTED);

  object *self_destroying = load("selfdest", "int hit(int x) { return x; }\n");
  ASSERT_NE(self_destroying, nullptr);
  static object *target;
  target = self_destroying;
  // Built directly, naming the function hit in an object that is still live at this point. That
  // skips the argument check of map and leaves the check inside call_efun_callback as the one
  // under test.
  function_to_call ftc{self_destroying, nullptr, "hit", 0, nullptr};
  // No LPC frame is running, so the calling object has to be supplied by hand; it is cleared again
  // below.
  current_object = user;
  error_context econ;
  // The context is saved before the argument is pushed, so restoring it in the catch block also
  // takes the stacks back to this state. pop_context then runs on both paths.
  ASSERT_TRUE(save_context(&econ));
  std::string text;
  try {
    push_number(1);
    target->flags |= O_DESTRUCTED;
    // If nothing is thrown, text stays empty and the comparison at the end fails.
    call_efun_callback(&ftc, 1);
  } catch (const lpc_error_unwind &) {
    restore_context(&econ);
    text = last_error_text();
  }
  pop_context(&econ);
  current_object = nullptr;
  target->flags &= static_cast<unsigned short>(~O_DESTRUCTED);
  EXPECT_EQ(text, "*Object destructed during efun callback.\n");
}

// Crosses four kinds of pointer with three ways of calling them. Even the pointer to sizeof, which
// needs nothing from maker, is refused once its owner is destructed.
TEST_F(Funptr, DestructedOwner) {
  object *maker = load("maker",
                       "int twice(int x) { return x * 2; }\n"
                       "function local() { return (: twice :); }\n"
                       "function functional() { return (: $1 + 1 :); }\n"
                       "function anonymous() { return function(int a) { return a; }; }\n"
                       "function efun_ptr() { return (: sizeof :); }\n");
  object *user = load("user",
                      "mixed call(function f) { return (*f)(1); }\n"
                      "mixed eval(function f) { return evaluate(f, 1); }\n"
                      "mixed mapped(function f) { return map(({ 1 }), f); }\n"
                      "mixed kind(function f) { return functionp(f); }\n"
                      "mixed owner(function f) { return function_owner(f); }\n");
  ASSERT_TRUE(maker && user);
  const char *makers[] = {"local", "functional", "anonymous", "efun_ptr"};
  // 0x42 is the 66 that functionp prints for a local function pointer; the test compares decimal
  // text through std::to_string.
  const int kinds[] = {0x42, 5, 5, 3};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(makers[i]);
    svalue *f = keep(maker, makers[i]);
    ASSERT_EQ(f->type, SV_FUNCTION);
    // Each call uses up what was pushed, so the pointer is pushed anew before every one while
    // held_ keeps its own reference.
    push_held(f);
    EXPECT_EQ(call(user, "kind", 1), std::to_string(kinds[i]));
    push_held(f);
    EXPECT_EQ(call(user, "owner", 1), "OBJ(maker)");
    maker->flags |= O_DESTRUCTED;
    const char *users[] = {"call", "eval", "mapped"};
    for (const char *u : users) {
      push_held(f);
      EXPECT_EQ(call(user, u, 1), "*Owner (/maker) of function pointer is destructed.\n") << u;
    }
    push_held(f);
    // functionp still answers for a dead owner and adds 0x20 to the kind: 66 becomes 98, 5 becomes
    // 37 and 3 becomes 35.
    EXPECT_EQ(call(user, "kind", 1), std::to_string(kinds[i] | 0x20));
    push_held(f);
    EXPECT_EQ(call(user, "owner", 1), "0");
    // The next round asks maker for another pointer and first checks it with a live owner, so the
    // mark has to go.
    maker->flags &= static_cast<unsigned short>(~O_DESTRUCTED);
  }
}

// evaluate hands back a first argument that isn't a pointer, so (: evaluate, kept :) called with 1
// simply shows its bound value. That makes visible what the efun really receives before and after
// the object is destructed.
TEST_F(Funptr, DestructedObjectsInBoundEfunArgumentsBecomeZero) {
  object *victim = load("victim", "void nothing() { }\n");
  object *maker = load("maker",
                       "object kept;\n"
                       "mixed both(mixed a, mixed b) { return ({ a, b }); }\n"
                       "mixed make(object o) { kept = o; return (: evaluate, kept :); }\n"
                       "mixed local(object o) { kept = o; return (: both, kept :); }\n"
                       "mixed run(function f) { return evaluate(f, 1); }\n");
  ASSERT_TRUE(victim && maker);
  push_ob(victim);
  svalue *f = keep(maker, "make", 1);
  push_ob(victim);
  svalue *g = keep(maker, "local", 1);
  push_held(f);
  EXPECT_EQ(call(maker, "run", 1), "OBJ(victim)");
  victim->flags |= O_DESTRUCTED;
  push_held(f);
  EXPECT_EQ(call(maker, "run", 1), "0");
  // Other kinds pass the bound value itself; the callee reads it as 0.
  push_held(g);
  EXPECT_EQ(call(maker, "run", 1), "({0,1})");
  victim->flags &= static_cast<unsigned short>(~O_DESTRUCTED);
}

// Overwrites the kind of a live pointer with 9, which no kind in these tests uses, and expects an
// error from the evaluator instead of a call.
TEST_F(Funptr, ACorruptKindIsRefused) {
  object *ob = load("corrupt",
                    "function get() { return (: $1 :); }\n"
                    "mixed run(function f) { return evaluate(f, 1); }\n");
  ASSERT_NE(ob, nullptr);
  svalue *f = keep(ob, "get");
  ASSERT_EQ(f->type, SV_FUNCTION);
  uint16_t kind = f->u.fp->kind;
  f->u.fp->kind = 9;
  push_held(f);
  EXPECT_EQ(call(ob, "run", 1), "*Unsupported function pointer type.\n");
  // The old kind goes back before TearDown, so that the pointer is released as the functional it
  // is.
  f->u.fp->kind = kind;
}

TEST_F(Funptr, EvaluateFromADestructedObjectGivesUndefined) {
  object *ob = load("gone", "mixed run() { function f = (: 42 :); return evaluate(f); }\n");
  ASSERT_NE(ob, nullptr);
  // The object is marked destructed before it runs; the call still runs it
  // (driver applies go to any object) and evaluate sees it destructed.
  ob->flags |= O_DESTRUCTED;
  // A live object would get 42 here, so undef shows that evaluate didn't run the pointer at all.
  // No error is raised either.
  EXPECT_EQ(call(ob, "run", 0), "undef");
  ob->flags &= static_cast<unsigned short>(~O_DESTRUCTED);
}

// The pointer is written in base_lib, yet (: who :) made in child reaches child's own who. The
// function is therefore chosen by the object that owns the pointer, not by the program in which
// the expression stands.
TEST_F(Funptr, PointerToAnInheritedFunctionRunsTheOverride) {
  // Must come before child, whose inherit line is resolved through find_compiled and finds just
  // what has been compiled already.
  ASSERT_NE(compile("base_lib",
                    "string who() { return \"base\"; }\n"
                    "function get() { return (: who :); }\n"
                    "mixed run() { return evaluate(get()); }\n"),
            nullptr);
  object *child = load("child", "inherit \"/base_lib\";\nstring who() { return \"child\"; }\n");
  // A second object straight from the parent program, to show that the same code gives "base" when
  // nothing overrides who.
  object *plain = make(progs_["base_lib"], "plain");
  ASSERT_TRUE(child && plain);
  EXPECT_EQ(call(child, "run", 0), "\"child\"");
  EXPECT_EQ(call(plain, "run", 0), "\"base\"");
}

// Functionals and anonymous functions run code that lies in the program which made them. Each such
// pointer is counted in func_ref, and the program must stay until that count and its plain
// references are both gone.
TEST_F(Funptr, FunctionalsKeepTheirProgram) {
  object *user = load("user", "mixed run(function f, int x) { return evaluate(f, x); }\n");
  program *p = compile("keeper",
                       "function get() { return (: $1 + 1 :); }\n"
                       "function anon() { return function(int a) { return a * 2; }; }\n");
  ASSERT_TRUE(user && p);
  object *ob = make(p, "keeper");
  svalue *f = keep(ob, "get");
  svalue *g = keep(ob, "anon");
  ASSERT_EQ(f->type, SV_FUNCTION);
  EXPECT_EQ(p->func_ref, 2);
  // The program's last plain reference goes; the pointers keep it.
  progs_.erase("keeper");
  // This removes the right name because keeper was compiled last. Left in order_, the name would
  // make TearDown look up an erased entry and pass a null program to free_prog.
  order_.pop_back();
  free_prog(p, 1);
  push_held(f);
  push_number(41);
  EXPECT_EQ(call(user, "run", 2), "42");
  // The slot is set to 0 after the free, since TearDown frees everything in held_ once more. That
  // the count is then exactly 1 also shows that the call above left no reference behind.
  free_svalue(f);
  *f = const0;
  EXPECT_EQ(p->func_ref, 1);
  push_held(g);
  push_number(21);
  EXPECT_EQ(call(user, "run", 2), "42");
  // The last pointer takes the program with it.
  int blocks = total_num_prog_blocks;
  // From here on p may not be read. The release is observed through the global block count, which
  // is why that was taken just before.
  free_svalue(g);
  *g = const0;
  EXPECT_EQ(total_num_prog_blocks, blocks - 1);
}

// ------------------------------------------------------------ bind
const char *const kBinder =
    "function functional() { return (: $1 + 1 :); }\n"
    "function anonymous() { return function(int a) { return ({ a, this_object() }); }; }\n"
    "function with_args() { int x = 7; return (: ({ $(x), $1 }) :); }\n"
    "function efun_ptr() { return (: this_object :); }\n"
    "function local() { return (: functional :); }\n"
    "function global_user() { return (: functional() :); }\n"
    "int base; function global_reader() { return (: base :); }\n"
    "mixed rebind(function f, object ob) { return bind(f, ob); }\n"
    "mixed bound_owner(function f, object ob) { return function_owner(bind(f, ob)); }\n"
    "mixed run0(function f) { return evaluate(f); }\n"
    "mixed owner(function f) { return function_owner(f); }\n"
    "mixed run(function f, mixed a) { return evaluate(f, a); }\n";

// Adds two objects of one program, a and b, and a master that records what it was asked and
// answers with a value the test can set.
class FunptrBind : public Funptr {
 protected:
  void SetUp() override {
    Funptr::SetUp();
    a_ = load("a", kBinder);
    // Sharing a's program leaves the owner as the difference between the two, so a changed result
    // points to the bind and not to other code.
    b_ = make(progs_["a"], "b");
    // The master is loaded but not installed: master_ob stays as it was until a test assigns it,
    // and the base TearDown clears it.
    master_ = load("master",
                   "int allow = 1; mixed *asked;\n"
                   "void set_allow(int n) { allow = n; }\n"
                   "mixed query_asked() { return asked; }\n"
                   "int valid_bind(object binder, object owner, object to) {\n"
                   "  asked = ({ binder, owner, to });\n  return allow;\n}\n");
  }
  // bind(<pointer made by a's `maker`>, b) run in a; the printed result.
  std::string bind_to_b(const char *maker) {
    // Gives the printed result of rebind, which for a refused bind is the error text.
    svalue *f = keep(a_, maker);
    push_held(f);
    push_ob(b_);
    return call(a_, "rebind", 2);
  }
  object *a_ = nullptr;
  object *b_ = nullptr;
  object *master_ = nullptr;
};

TEST_F(FunptrBind, AllowedBindMakesACopyOwnedByTheTarget) {
  master_ob = master_;
  const char *makers[] = {"functional", "anonymous", "with_args", "efun_ptr"};
  for (const char *m : makers) {
    SCOPED_TRACE(m);
    svalue *f = keep(a_, m);
    push_held(f);
    push_ob(b_);
    svalue *bound = keep(a_, "rebind", 2);
    ASSERT_EQ(bound->type, SV_FUNCTION);
    // A bind to another object must build a new pointer. Changing the owner in place would also
    // move the pointer that others still hold.
    EXPECT_NE(bound->u.fp, f->u.fp);
    push_held(bound);
    EXPECT_EQ(call(a_, "owner", 1), "OBJ(b)");
    push_held(f);
    EXPECT_EQ(call(a_, "owner", 1), "OBJ(a)");  // the original keeps its owner
    // valid_bind sees the object that called bind, the present owner and the target. The first two
    // are both a, because a rebinds its own pointer.
    EXPECT_EQ(call(master_, "query_asked", 0), "({OBJ(a),OBJ(a),OBJ(b)})");
  }
  // The bound copies run in their new owner; bound arguments come along.
  svalue *anon = keep(a_, "anonymous");
  push_held(anon);
  push_ob(b_);
  svalue *anon_b = keep(a_, "rebind", 2);
  push_held(anon_b);
  push_number(3);
  // The anonymous function returns its argument and this_object(), so b in the result shows that
  // the copy really runs there.
  EXPECT_EQ(call(a_, "run", 2), "({3,OBJ(b)})");
  svalue *args = keep(a_, "with_args");
  push_held(args);
  push_ob(b_);
  svalue *args_b = keep(a_, "rebind", 2);
  push_held(args_b);
  push_number(8);
  // The 7 was captured when a made the pointer and is carried over into the copy; the 8 comes from
  // this call.
  EXPECT_EQ(call(a_, "run", 2), "({7,8})");
  svalue *efun = keep(a_, "efun_ptr");
  push_held(efun);
  push_ob(b_);
  svalue *efun_b = keep(a_, "rebind", 2);
  push_held(efun_b);
  EXPECT_EQ(call(a_, "run0", 1), "OBJ(b)");
}

TEST_F(FunptrBind, BindingToTheOwnerReturnsThePointerItself) {
  master_ob = master_;
  svalue *f = keep(a_, "functional");
  push_held(f);
  push_ob(a_);
  svalue *same = keep(a_, "rebind", 2);
  ASSERT_EQ(same->type, SV_FUNCTION);
  // Comparing addresses proves that no copy was made.
  EXPECT_EQ(same->u.fp, f->u.fp);
  // The variable asked has no initialiser, so it prints undef as long as valid_bind hasn't run.
  EXPECT_EQ(call(master_, "query_asked", 0), "undef");  // the master was not asked
}

TEST_F(FunptrBind, RefusedBinds) {
  // One attempt to bind a pointer from a to b, with the master's answer and presence. The last row
  // of the table is the exception that succeeds.
  struct refusal {
    const char *maker;
    int allow;
    bool with_master;
    const char *want;
  };
  // The first three rows have a master that allows the bind, so their refusal must come from the
  // kind of pointer itself.
  const refusal cases[] = {
      {"local", 1, true, "*Illegal to rebind a pointer to a local function.\n"},
      {"global_user", 1, true,
       "*Illegal to rebind a functional that references globals or local functions.\n"},
      {"global_reader", 1, true,
       "*Illegal to rebind a functional that references globals or local functions.\n"},
      {"functional", 0, true, "*Master object denied permission to bind() function pointer.\n"},
      {"functional", 1, false, "OBJ(b)"},  // no master: allowed
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(std::string(c.maker) + (c.with_master ? "" : " without a master"));
    master_ob = c.with_master ? master_ : nullptr;
    push_number(c.allow);
    // Set for every row, because the master object keeps its answer from the row before.
    call(master_, "set_allow", 1);
    svalue *f = keep(a_, c.maker);
    push_held(f);
    push_ob(b_);
    // bound_owner returns the new owner rather than the pointer, which gives the allowed row a
    // printable result to compare.
    EXPECT_EQ(call(a_, "bound_owner", 2), c.want);
  }
}

// An installed master without the function counts as a refusal, unlike the case with no master at
// all, where the bind goes through.
TEST_F(FunptrBind, AMasterWithoutValidBindRefuses) {
  object *strict = load("strict", "void nothing() { }\n");
  ASSERT_NE(strict, nullptr);
  master_ob = strict;
  EXPECT_EQ(bind_to_b("functional"),
            "*Master object denied permission to bind() function pointer.\n");
}

// ------------------------------------------------------------ from C++
TEST_F(Funptr, SafeCallCatchesErrorsAndConsumesArguments) {
  object *ob = load("safe",
                    "function good() { return (: $1 * 2 :); }\n"
                    "function bad() { return (: error(\"boom\\n\") :); }\n");
  ASSERT_NE(ob, nullptr);
  svalue *good = keep(ob, "good");
  svalue *bad = keep(ob, "bad");
  // The calls below start from C++ without an LPC frame, so the object they come from is set by
  // hand.
  current_object = ob;
  push_number(21);
  svalue *r = safe_call_function_pointer(good->u.fp, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(show(r), "42");
  // Taken before the two arguments are pushed. Finding sp here again after the failed call shows
  // that they were consumed although the function raised an error.
  svalue *before = sp;
  push_number(1);
  push_number(2);
  // The error stays inside the call: null comes back and no exception reaches the test.
  EXPECT_EQ(safe_call_function_pointer(bad->u.fp, 2), nullptr);
  EXPECT_EQ(sp, before);
  // One below the start of the control stack means that no frame is left from the failed call.
  EXPECT_EQ(csp, control_stack - 1);
  // The caller's state is back after the call.
  EXPECT_EQ(current_object, ob);
  current_object = nullptr;
  // Releases whatever the calls left in the result slot, then stores a plain 0 so that it isn't
  // freed twice.
  free_svalue(&apply_ret_value);
  apply_ret_value = const0;
}

TEST_F(Funptr, CallsRunInsideTheFakeFrame) {
  object *ob =
      load("frames",
           "function get() { return (: ({ origin(), previous_object(), this_object() }) :); }\n"
           "function stack() { return (: call_stack(2) :); }\n");
  object *caller = load("caller", "mixed run(function f) { return evaluate(f); }\n");
  ASSERT_TRUE(ob && caller);
  svalue *f = keep(ob, "get");
  push_held(f);
  // The functional runs in its owner, frames, while previous_object() names the object that called
  // evaluate, so the extra frame between them doesn't show up as a caller.
  EXPECT_EQ(call(caller, "run", 1), "({\"functional\",OBJ(caller),OBJ(frames)})");
  svalue *s = keep(ob, "stack");
  push_held(s);
  // The fake frame's location is an empty text.
  EXPECT_STREQ(get_line_number(fake_program.code, &fake_program), "");
  // Innermost first: the functional, the fake frame, the caller's function.
  EXPECT_EQ(call(caller, "run", 1), "({\"<function>\",\"<function>\",\"run\"})");
}

}  // namespace
