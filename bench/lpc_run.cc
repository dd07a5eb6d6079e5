// Benchmark runner: compiles an LPC file with the driver's compiler and calls
// its `int run(object *obs)` with the evaluator, the way the driver applies a
// function, and prints the result and the processor time of the call.
//
//   lpc_run FILE [CLONE_FILE N]   run FILE; with CLONE_FILE, N clones of it are
//                                 made by the object layer (the file's
//                                 directory as the mudlib) and passed to run()
//   lpc_run --compile FILE...     compile the files only; print the compile time
//   lpc_run --dump FILE           print the compiled code of FILE
//   lpc_run --memory N            heap bytes per clone of ten int variables
//
// Output lines: "checksum <int>" and "seconds <float>".
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "interpreter/disassembler.h"
#include "interpreter/errors.h"
#include "bytecode/instrs.h"
#include "interpreter/interpret.h"
#include "objects/simulate.h"
#include "startup/rc.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

void init_identifiers();

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool log_message(const char *file, const char *text) {
  std::fprintf(stderr, "%s: %s", file, text);
  return true;
}

void init_driver() {
  init_strings();
  init_num_args();
  init_identifiers();
  compile_log_hook = log_message;
  inherited_program_hook = nullptr;
  reset_interpreter_registers(1);
  // A benchmark works with larger values and runs far longer than a world
  // allows by default.
  max_array_size = 65535;
  max_mapping_size = 1000000;
  max_string_length = 4000000;
  max_cost = 2000000000;
  eval_cost = max_cost;
}

program *compile(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return nullptr;
  }
  std::string name = path;
  if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0) name.resize(name.size() - 2);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name += ".c";
  program *p = compile_file(fd, name.c_str());
  close(fd);
  if (!p) std::fprintf(stderr, "%s: compile failed\n", path);
  return p;
}

// A bare object record with its variables, as the object layer would make one.
object *make_object(program *p, const char *name) {
  object *ob = static_cast<object *>(std::calloc(1, sizeof(object)));
  int n = p->num_variables_total;
  ob->variables = static_cast<svalue *>(std::malloc(sizeof(svalue) * (n ? n : 1)));
  for (int i = 0; i < n; i++) ob->variables[i] = const0u;
  ob->ref = 1;
  ob->name = make_shared_string(name);
  ob->prog = p;
  ob->swap_num = -1;
  return ob;
}

// Calls fname in ob with nargs pushed values inside an error context;
// false when it raised an error.
bool call(object *ob, const char *fname, int nargs, svalue *result) {
  bool found = true;
  bool ran = run_guarded(
      [&] {
        svalue *r = apply(fname, ob, nargs, CALLER_DRIVER);
        if (!r) {
          std::fprintf(stderr, "no function %s\n", fname);
          found = false;
        } else if (result) {
          *result = *r;
        }
      },
      nargs);
  if (!ran) std::fprintf(stderr, "error: %s", last_error_text());
  return ran && found;
}

// Starts the object layer with the limits a world configures, on the
// directory dir as the mudlib; the object table is sized for many clones.
bool start_object_layer(const char *dir) {
  if (chdir(dir) != 0) {
    std::perror(dir);
    return false;
  }
  config_int[CFG_INHERIT_CHAIN_SIZE] = 30;
  config_int[CFG_TIME_TO_RESET] = 1800;
  config_int[CFG_TIME_TO_CLEAN_UP] = 600;
  config_int[CFG_TIME_TO_SWAP] = 900;
  init_objects(65536);
  return true;
}

// A clone of the object of file name (relative to the mudlib), made by the
// object layer inside an error context; null on an error.
object *clone(const char *name) {
  object *ob = nullptr;
  if (!run_guarded([&] { ob = clone_object(name, 0); })) {
    std::fprintf(stderr, "error: %s", last_error_text());
    return nullptr;
  }
  if (!ob) std::fprintf(stderr, "cannot clone %s\n", name);
  return ob;
}

int run_file(const char *path, const char *clone_path, int clones) {
  program *p = compile(path);
  if (!p) return 1;
  object *main_ob = make_object(p, "bench");
  array *obs = nullptr;
  if (clone_path) {
    // The clones come from the object layer, with the clone file's
    // directory as the mudlib.
    std::string dir = clone_path, file = clone_path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    if (slash != std::string::npos) file = file.substr(slash + 1);
    if (file.size() > 2 && file.compare(file.size() - 2, 2, ".c") == 0)
      file.resize(file.size() - 2);
    if (!start_object_layer(dir.c_str())) return 1;
    obs = allocate_array(clones);
    for (int i = 0; i < clones; i++) {
      object *ob = clone(file.c_str());
      if (!ob) return 1;
      obs->item[i].type = SV_OBJECT;
      obs->item[i].u.ob = ob;
      ob->ref++;  // the array's reference; the object table keeps its own
    }
  }
  if (obs)
    push_refed_array(obs);
  else
    push_number(0);
  double t0 = cpu_seconds();
  svalue r{};
  bool ok = call(main_ob, "run", 1, &r);
  double t1 = cpu_seconds();
  if (!ok) return 1;
  if (r.type == SV_INT)
    std::printf("checksum %d\n", r.u.number);
  else if (r.type == SV_STRING)
    std::printf("checksum %s\n", r.u.string);
  else
    std::printf("checksum <%s>\n", type_name(r.type));
  std::printf("seconds %.6f\n", t1 - t0);
  return 0;
}

int compile_only(int n, char **paths) {
  double t0 = cpu_seconds();
  int functions = 0;
  for (int i = 0; i < n; i++) {
    program *p = compile(paths[i]);
    if (!p) return 1;
    functions += p->num_functions;
    free_prog(p, 1);
  }
  double t1 = cpu_seconds();
  std::printf("functions %d\n", functions);
  std::printf("seconds %.6f\n", t1 - t0);
  return 0;
}

// Heap bytes per object of ten int variables holding ints: n clones made by
// the object layer's clone_object (record, variables, name, object table
// entry), after the blueprint and a first clone.
int memory(int n) {
  char dir[] = "/tmp/lpc_run_mem_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string src = std::string(dir) + "/mem.c";
  FILE *f = std::fopen(src.c_str(), "w");
  if (!f) return 1;
  std::fputs(
      "int a, b, c, d, e, f, g, h, i, j;\n"
      "void set(int x) { a = x; b = x + 1; c = x + 2; d = x + 3; e = x + 4;\n"
      "  f = x + 5; g = x + 6; h = x + 7; i = x + 8; j = x + 9; }\n",
      f);
  std::fclose(f);
  if (!start_object_layer(dir)) return 1;
  bool ok = true;
  size_t before = 0;
  for (int i = 0; i <= n && ok; i++) {
    object *ob = clone("mem");
    if (!ob) {
      ok = false;
    } else if (i == 0) {
      // The blueprint and the first clone's one-time costs stay out.
      before = mallinfo2().uordblks;
    } else {
      push_number(i);
      ok = call(ob, "set", 1, nullptr);
    }
  }
  size_t after = mallinfo2().uordblks;
  unlink("mem.c");
  if (chdir("/") == 0) rmdir(dir);
  if (!ok) return 1;
  std::printf("objects %d\n", n);
  std::printf("bytes_per_object %.1f\n", static_cast<double>(after - before) / n);
  std::printf("record %zu variables %zu\n", sizeof(object), 10 * sizeof(svalue));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lpc_run FILE [CLONE_FILE N] | --compile FILE... | --memory N\n");
    return 2;
  }
  init_driver();
  if (std::strcmp(argv[1], "--compile") == 0 && argc >= 3) return compile_only(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "--dump") == 0 && argc == 3) {
    program *p = compile(argv[2]);
    if (!p) return 1;
    std::fputs(disassemble_to_string(p).c_str(), stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--memory") == 0 && argc == 3) return memory(std::atoi(argv[2]));
  if (argc == 4) return run_file(argv[1], argv[2], std::atoi(argv[3]));
  return run_file(argv[1], nullptr, 0);
}
