// Fuzz target: the whole compiler.  The input is an LPC source file compiled
// the way a load compiles one (preprocessor, lexer, grammar, code generation,
// program assembly); errors are logged and discarded, a program that compiles
// is freed again.  One program, "base", is loaded so that inherit statements
// have something to inherit.
#include <cstring>
#include <string>

#include "compiler/program.h"
#include "fuzz_support.h"

namespace {

program *base_program;

program *find_base(const char *name) {
  std::string n = name;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) n.resize(n.size() - 2);
  return n == "base" ? base_program : nullptr;
}

const char base_source[] =
    "int base_var; static string base_name = \"base\";\n"
    "class pair { int a; string b; }\n"
    "int query_var() { return base_var; }\n"
    "varargs void set_var(int v, mixed *rest) { base_var = v; }\n"
    "nomask string query_name() { return base_name; }\n"
    "private int hidden() { return 1; }\n"
    "protected mapping table() { return ([ \"x\" : 1 ]); }\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  base_program = fuzz::compile_bytes(reinterpret_cast<const uint8_t *>(base_source),
                                     strlen(base_source), "base.c");
  if (!base_program) abort();
  inherited_program_hook = find_base;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  program *prog = fuzz::compile_bytes(data, size, "fuzz/input.c");
  if (prog) free_prog(prog, 1);
  return 0;
}
