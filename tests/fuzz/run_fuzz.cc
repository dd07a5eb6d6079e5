// Fuzz target: the evaluator's inline shortcuts against its general paths.
// The input is an LPC source compiled the way a load compiles one (a program
// "base" is there to inherit).  When it compiles, a fresh object of it runs
// its global initialisers and then every function it defines that takes at
// most three arguments (given 2, 1, 0, and again with one more or one fewer), each under a small
// budget (500 to 3499), once with the shortcuts off and once, in another fresh object, with them
// on.  The two runs must show the same thing: results (printed with the mappings' entries in
// order), error texts, budgets left, and the log of the errors with their traces (function names,
// lines, arguments and locals).  Only efuns that work on values and on the object itself are known
// to the compiler here: no file, clock, random, network or object-table effects.  Any input that
// leaves a string, array, mapping or a reference to its object behind, or
// whose runs differ, aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "bytecode/efun_defs.h"
#include "compiler/program.h"
#include "fuzz_support.h"
#include "interpreter/interpret.h"
#include "objects/object.h"
#include "objects/simul_efun.h"
#include "values/buffer.h"
#include "values/class.h"

namespace {

// The budget of every call: between 500 and 3499 instructions, chosen by a
// hash of the input, so that a budget runs out at many places of a program.
int budget = 3000;
constexpr int MAX_CALLS = 64;

program *base_program, *test_program;
program *find_base(const char *name) {
  std::string n = name;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) n.resize(n.size() - 2);
  while (!n.empty() && n[0] == '/') n.erase(0, 1);
  if (n == "std/test") return test_program;
  return n == "base" ? base_program : nullptr;
}

// What the test objects of the project's LPC tests inherit, so that they
// compile and their cases run as seeds.
const char test_source[] =
    "string area; string *cases = ({ }); string *later = ({ });\n"
    "void report(string name, mixed got, mixed expected) { later -= ({ name }); }\n"
    "int query_waiting() { return sizeof(later) > 0; }\n";

const char base_source[] =
    "int base_var; static string base_name = \"base\";\n"
    "int query_var() { return base_var; }\n"
    "varargs int set_var(int v, mixed *rest...) { base_var = v; return sizeof(rest); }\n"
    "int twice(int x) { return x * 2 + base_var; }\n"
    "int over() { return base_var + 1; }\n"
    "int calls_over() { return over() * 10 + twice(1); }\n"
    "nomask string query_name() { return base_name; }\n"
    "int fails(int n) { int *z = ({}); return n ? fails(n - 1) : z[n + 2]; }\n";

// The efuns an input may call: none reaches files, clocks, the random
// generator, sockets, the object table or the budget's limits.
const char *const allowed_efuns[] = {
    "to_int",
    "to_float",
    "previous_object",
    "all_previous_objects",
    "call_stack",
    "sizeof",
    "strlen",
    "capitalize",
    "lower_case",
    "upper_case",
    "save_variable",
    "restore_variable",
    "allocate_mapping",
    "values",
    "m_values",
    "keys",
    "m_indices",
    "clonep",
    "intp",
    "undefinedp",
    "nullp",
    "floatp",
    "stringp",
    "functionp",
    "pointerp",
    "arrayp",
    "objectp",
    "classp",
    "typeof",
    "bufferp",
    "mapp",
    "allocate_buffer",
    "allocate",
    "crc32",
    "throw",
    "error",
    "eval_cost",
    "max_eval_cost",
    "copy",
    "pluralize",
    "cos",
    "sin",
    "tan",
    "asin",
    "acos",
    "atan",
    "sqrt",
    "log",
    "exp",
    "floor",
    "ceil",
    "pow",
    "call_other",
    "evaluate",
    "this_object",
    "bind",
    "explode",
    "implode",
    "member_array",
    "replace_string",
    "strsrch",
    "map_delete",
    "m_delete",
    "regexp",
    "reg_assoc",
    "clear_bit",
    "test_bit",
    "set_bit",
    "next_bit",
    "sort_array",
    "unique_array",
    "unique_mapping",
    "sprintf",
    "strcmp",
    "filter",
    "filter_array",
    "filter_mapping",
    "map",
    "map_array",
    "map_mapping",
    "origin",
    "repeat_string",
    "function_exists",
    "functions",
    "variables",
    "file_name",
    "inherits",
    "inherit_list",
    "deep_inherit_list",
    "shallow_inherit_list",
    "function_owner",
    "fetch_variable",
    "store_variable",
    "ctime",
    "localtime",
    "this_player",
    "debug_message",
};

bool allowed_efun(const char *name) {
  for (const char *a : allowed_efuns)
    if (strcmp(a, name) == 0) return true;
  return false;
}

// Simul_efuns of the names not in the list, raising an error: a program
// calling one compiles and runs up to that call.
std::string stub_source() {
  std::string stubs;
  for (const efun_def &d : predefs) {
    if (allowed_efun(d.name) || stubs.find(std::string(" ") + d.name + "(") != std::string::npos)
      continue;
    stubs += std::string("varargs mixed ") + d.name + "(mixed *args...) { error(\"" + d.name +
             "() is not available here\\n\"); }\n";
  }
  return stubs;
}

// Once the stubs are simul_efuns, the names not in the list lose their
// efun meaning too (function pointers, and calls of the stubs' own names).
void restrict_efuns() {
  for (const efun_def &d : predefs) {
    if (allowed_efun(d.name)) continue;
    ident_entry *p = lookup_ident(d.name);
    if (!p || !(p->token & IHE_EFUN)) continue;
    p->token = static_cast<uint16_t>(p->token & ~IHE_EFUN);
    p->sem_value--;
  }
}

// An input could still reach a real efun through the efun:: prefix or
// new() (which clones), read the clock with time_expression, or make one of
// those words with the preprocessor's pasting or line joining: such inputs
// are not run.
bool may_leave_the_values(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find("##") != std::string::npos || text.find("\\\n") != std::string::npos ||
      text.find("\\\r") != std::string::npos)
    return true;
  auto name_char = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (const char *word : {"efun", "new", "time_expression"}) {
    size_t len = strlen(word);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      bool starts = at == 0 || !name_char(text[at - 1]);
      bool ends = at + len >= text.size() || !name_char(text[at + len]);
      if (starts && ends) return true;
    }
  }
  return false;
}

object *current_run_object;
const char object_name[] = "fuzz/input";

object *find_run_object(const char *name) {
  while (*name == '/') name++;
  std::string n = name;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) n.resize(n.size() - 2);
  return n == object_name ? current_run_object : nullptr;
}

object *new_object(program *prog) {
  auto *ob = static_cast<object *>(xalloc(sizeof(object)));
  memset(static_cast<void *>(ob), 0, sizeof(object));
  ob->ref = 1;
  ob->name = const_cast<char *>(object_name);
  ob->prog = prog;
  ob->swap_num = -1;
  int n = prog->num_variables_total ? prog->num_variables_total : 1;
  ob->variables = static_cast<svalue *>(xalloc(sizeof(svalue) * static_cast<size_t>(n)));
  for (int k = 0; k < n; k++) ob->variables[k] = const0u;
  return ob;
}

void show(std::string &out, const svalue *v, int depth);

// The printed form of a value; mappings' entries sorted by their printed
// form, so that the order of the keys' addresses does not show.
void show(std::string &out, const svalue *v, int depth) {
  if (depth > 30) {
    out += "...";
    return;
  }
  char buf[64];
  switch (v->type) {
    case SV_INT:
      snprintf(buf, sizeof buf, "%d", v->u.number);
      out += v->subtype == NUM_UNDEFINED ? "undef" : buf;
      return;
    case SV_FLOAT:
      snprintf(buf, sizeof buf, "%.9gf", static_cast<double>(v->u.real));
      out += buf;
      return;
    case SV_STRING:
      out += '"';
      out.append(v->u.string, static_cast<size_t>(svalue_strlen(v)));
      out += '"';
      return;
    case SV_ARRAY:
    case SV_CLASS: {
      int n = v->type == SV_ARRAY ? v->u.arr->size : v->u.cls->size;
      const svalue *item = v->type == SV_ARRAY ? v->u.arr->item : v->u.cls->item;
      out += v->type == SV_ARRAY ? "({" : "CLASS(";
      for (int i = 0; i < n && out.size() < 100000; i++) {
        if (i) out += ',';
        show(out, &item[i], depth + 1);
      }
      out += v->type == SV_ARRAY ? "})" : ")";
      return;
    }
    case SV_MAPPING: {
      array *k = mapping_indices(v->u.map);
      std::vector<std::string> parts;
      for (int i = 0; i < k->size && i < 2000; i++) {
        std::string p;
        show(p, &k->item[i], depth + 1);
        p += ':';
        show(p, find_in_mapping(v->u.map, &k->item[i]), depth + 1);
        parts.push_back(p);
      }
      free_array(k);
      std::sort(parts.begin(), parts.end());
      out += "([";
      for (size_t i = 0; i < parts.size(); i++) out += (i ? "," : "") + parts[i];
      out += "])";
      return;
    }
    case SV_BUFFER:
      snprintf(buf, sizeof buf, "<buffer %d>", v->u.buf->size);
      out += buf;
      return;
    case SV_OBJECT:
      out += std::string("OBJ(") + (v->u.ob->name ? v->u.ob->name : "") + ")";
      return;
    default:
      out += std::string("<") + type_name(v->type) + ">";
  }
}

// What the debug log receives while a run goes on (the errors and their
// traces) is caught in a memory file in place of standard error.
int capture_fd = -1, saved_stderr = -1;

void begin_capture() {
  if (fuzz::verbose()) return;
  fflush(stderr);
  if (ftruncate(capture_fd, 0) != 0 || lseek(capture_fd, 0, SEEK_SET) != 0) abort();
  dup2(capture_fd, 2);
}

// The debug log prints a mapping's entries one a line in the order of its
// table: the lines between the opening of a mapping and its close are put
// in order.
std::string sorted_mapping_lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &open = lines[i];
    if (open.find("([ /* sizeof() == ") == std::string::npos) continue;
    size_t indent = open.find_first_not_of(' ');
    size_t close = i + 1;
    for (; close < lines.size(); close++)
      if (lines[close].find_first_not_of(' ') == indent &&
          lines[close].compare(indent, 2, "])") == 0)
        break;
    if (close >= lines.size()) break;
    std::sort(lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(close));
    i = close;
  }
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

std::string end_capture() {
  if (fuzz::verbose()) return "";
  fflush(stderr);
  dup2(saved_stderr, 2);
  std::string text;
  if (lseek(capture_fd, 0, SEEK_SET) != 0) abort();
  char buf[4096];
  for (int rounds = 0; rounds < 4096; rounds++) {
    ssize_t n = read(capture_fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return sorted_mapping_lines(text);
}

struct call_entry {
  std::string name;
  int nargs;
};

// The functions to call: the program's own definitions with at most three
// arguments, in the order of their definitions' addresses, each with its
// arguments and then with one more or (every other one) one fewer, as a
// call_other() may give them.
std::vector<call_entry> functions_of(program *prog) {
  std::vector<std::pair<uint32_t, call_entry>> found;
  for (int d = 0; d < prog->num_function_defs; d++) {
    const function_def &def = prog->function_defs[d];
    if (!def.name || def.name[0] == '#' || def.function_index >= prog->num_functions) continue;
    uint16_t fl = prog->function_flags[def.function_index];
    if (fl & (FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_INHERITED)) continue;
    int nargs = prog->function_entries[def.function_index].def.num_arg;
    if (nargs > 3) continue;
    found.push_back({def.address, {def.name, nargs}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<call_entry> out;
  for (size_t i = 0; i < found.size() && out.size() + 2 <= MAX_CALLS; i++) {
    call_entry c = found[i].second;
    out.push_back(c);
    c.nargs += (i % 2 && c.nargs > 0) ? -1 : 1;
    out.push_back(c);
  }
  return out;
}

// One run: a fresh object, its initialisers, then every function.
std::string run_all(program *prog, const std::vector<call_entry> &calls, bool shortcuts) {
  eval_shortcuts = shortcuts;
  fuzz::value_counts before = fuzz::value_counts::now();
  object *ob = new_object(prog);
  current_run_object = ob;
  std::string out;
  begin_capture();
  max_cost = budget;
  eval_cost = budget;
  bool ok = run_guarded([&] { call___INIT(ob); });
  out += "__INIT: " + std::string(ok ? "ok" : last_error_text()) + " left " +
         std::to_string(eval_cost) + "\n";
  for (const call_entry &c : calls) {
    max_cost = budget;
    eval_cost = budget;
    for (int k = 0; k < c.nargs; k++) push_number(2 - k);
    std::string result;
    ok = run_guarded(
        [&] {
          svalue *r = apply(c.name.c_str(), ob, c.nargs, CALLER_DRIVER);
          if (r)
            show(result, r, 0);
          else
            result = "<not found>";
        },
        c.nargs);
    // The last result of a call the driver made (also one an error cut
    // short a loop of) stays here until the next.
    free_svalue(&apply_ret_value);
    apply_ret_value = const0;
    out += c.name + ": " + (ok ? result : std::string(last_error_text())) + " left " +
           std::to_string(eval_cost) + "\n";
  }
  out += "--- variables\n";
  for (int k = 0; k < prog->num_variables_total; k++) {
    show(out, &ob->variables[k], 0);
    out += '\n';
  }
  out += "--- log\n" + end_capture();
  current_run_object = nullptr;
  if (sp != start_of_stack - 1 || csp != control_stack - 1) {
    fprintf(stderr, "run_fuzz: stacks not empty after a run\n%s", out.c_str());
    abort();
  }
  int n = prog->num_variables_total ? prog->num_variables_total : 1;
  free_some_svalues(ob->variables, n);  // frees the block too
  if (ob->ref != 1) {
    fprintf(stderr, "run_fuzz: %d references to the object left behind (shortcuts %s)\n%s",
            ob->ref - 1, shortcuts ? "on" : "off", out.c_str());
    abort();
  }
  free(ob);
  clear_apply_cache();  // the names of the calls that found nothing
  fuzz::check_counts(before, shortcuts ? "run_fuzz (shortcuts on)" : "run_fuzz (shortcuts off)");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  reset_interpreter_registers(1);
  // The debug log goes nowhere; its echo on standard error is what a run
  // shows.
  unlink("debug.log");
  if (symlink("/dev/null", "debug.log") != 0) abort();
  capture_fd = memfd_create("fuzz_log", 0);
  saved_stderr = dup(2);
  if (capture_fd < 0 || saved_stderr < 0) abort();
  base_program = fuzz::compile_bytes(reinterpret_cast<const uint8_t *>(base_source),
                                     strlen(base_source), "base.c");
  test_program = fuzz::compile_bytes(reinterpret_cast<const uint8_t *>(test_source),
                                     strlen(test_source), "std/test.c");
  std::string stubs = stub_source();
  program *simul_program = fuzz::compile_bytes(reinterpret_cast<const uint8_t *>(stubs.data()),
                                               stubs.size(), "fuzz/simul_efun.c");
  if (!base_program || !test_program || !simul_program) abort();
  object *simul = new_object(simul_program);
  simul->name = const_cast<char *>("fuzz/simul_efun");
  set_simul_efun(simul);
  free_object(simul, "run_fuzz");  // the simul_efun table holds it
  restrict_efuns();
  inherited_program_hook = find_base;
  find_object_hook = find_run_object;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (may_leave_the_values(data, size)) return 0;
  fuzz::value_counts before = fuzz::value_counts::now();
  program *prog = fuzz::compile_bytes(data, size, "fuzz/input.c");
  if (!prog) {
    // The name of a missing inherit, kept for the loader.
    if (inherit_file) free_string(inherit_file);
    inherit_file = nullptr;
    fuzz::check_counts(before, "run_fuzz (compile)");
    return 0;
  }
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  budget = 500 + static_cast<int>(h % 3000);
  // By hand, TESMO_FUZZ_BUDGET sets it (to go through the budgets of one input).
  if (const char *b = getenv("TESMO_FUZZ_BUDGET")) budget = atoi(b) > 0 ? atoi(b) : budget;
  std::vector<call_entry> calls = functions_of(prog);
  std::string plain = run_all(prog, calls, false);
  std::string fast = run_all(prog, calls, true);
  if (plain != fast) {
    // The order of a mapping's keys follows their addresses, which the
    // runs take from the allocator in turn: the same program may show two
    // orders whatever the paths.  The paths differ only when each shows
    // something else than the other also at the other's turn.
    std::string fast_first = run_all(prog, calls, true);
    std::string plain_second = run_all(prog, calls, false);
    if (fast_first != plain && plain_second != fast) {
      fprintf(stderr, "run_fuzz: the shortcuts change what runs show\n--- off:\n%s--- on:\n%s",
              plain.c_str(), fast.c_str());
      abort();
    }
  }
  if (fuzz::verbose()) fputs(plain.c_str(), stderr);
  eval_shortcuts = true;
  max_cost = 1000000;
  free_prog(prog, 1);
  clear_apply_cache();  // the names of the calls that found nothing
  fuzz::check_counts(before, "run_fuzz");
  return 0;
}
