// Fuzz target: restore_object on arbitrary file contents.  The first byte
// sets the keep flag (bit 0); the rest is the save file, restored into an
// object whose program has variables of every kind, inherited ones and
// static ones (own and under a static inherit).  Whatever restored is saved,
// restored into a second object and saved again: a file that save_object
// wrote must always restore, and (mappings aside, whose order may change)
// give the same text.  Any mismatch aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "compiler/program.h"
#include "fuzz_support.h"
#include "objects/object.h"
#include "objects/save_object.h"

namespace {

program *base_program, *hidden_program, *saved_program;

program *find_inherited(const char *name) {
  std::string n = name;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) n.resize(n.size() - 2);
  if (n == "base") return base_program;
  if (n == "hidden") return hidden_program;
  return nullptr;
}

program *compile_text(const char *source, const char *name) {
  program *prog =
      fuzz::compile_bytes(reinterpret_cast<const uint8_t *>(source), strlen(source), name);
  if (!prog) abort();
  return prog;
}

const char base_source[] =
    "int base_int; static int base_static; string base_str; mapping base_map;\n";
const char hidden_source[] = "int under_static; mixed under_mixed;\n";
const char saved_source[] =
    "inherit \"base\";\n"
    "static inherit \"hidden\";\n"
    "class point { int x; string y; }\n"
    "int i; float f; string s; mixed a; mapping m; class point c; object ob;\n"
    "static int st; int base_int; mixed *list; buffer b; function fp;\n";

// An object record of the saved program with every variable the undefined 0.
object *new_object() {
  auto *ob = static_cast<object *>(xalloc(sizeof(object)));
  memset(static_cast<void *>(ob), 0, sizeof(object));
  ob->ref = 1;
  ob->prog = saved_program;
  int n = saved_program->num_variables_total;
  ob->variables = static_cast<svalue *>(xalloc(sizeof(svalue) * static_cast<size_t>(n)));
  for (int k = 0; k < n; k++) ob->variables[k] = const0u;
  return ob;
}

void free_object_record(object *ob) {
  free_some_svalues(ob->variables, saved_program->num_variables_total);  // frees the block too
  free(ob);
}

std::string read_whole(const char *name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

[[noreturn]] void mismatch(const char *what, const std::string &a, const std::string &b) {
  fprintf(stderr, "restore_object_fuzz: %s\nfirst:\n%s\nsecond:\n%s\n", what, a.c_str(), b.c_str());
  abort();
}

// Restores the file `name` into ob; false when it raised.
bool restore_file(object *ob, const char *name) {
  try {
    restore_object(ob, name, 0);
  } catch (const lpc_error_unwind &) {
    return false;
  }
  return true;
}

void round_trip(object *ob) {
  try {
    if (save_object(ob, "first.o", 1) != 1) abort();
  } catch (const lpc_error_unwind &) {
    return;  // a restored value too large to be saved again
  }
  std::string first = read_whole("first.o");
  if (fuzz::verbose()) fprintf(stderr, "saved again:\n%s", first.c_str());
  object *copy = new_object();
  if (!restore_file(copy, "first.o")) mismatch("a saved file does not restore", first, "");
  if (save_object(copy, "second.o", 1) != 1) abort();
  std::string second = read_whole("second.o");
  if (first.find("([") == std::string::npos && first != second)
    mismatch("a saved file restores to another state", first, second);
  free_object_record(copy);
  unlink("first.o");
  unlink("second.o");
}

std::string &save_dir() {
  static std::string dir;
  return dir;
}

void remove_save_dir() {
  unlink((save_dir() + "/first.o").c_str());
  unlink((save_dir() + "/second.o").c_str());
  rmdir(save_dir().c_str());
}

// Every save is flushed to the disk; on a memory file system, when there is
// one, that costs nothing and the fuzzer keeps its pace.
void work_in_memory() {
  char tmpl[] = "/dev/shm/tesmo_restore_object_XXXXXX";
  if (!mkdtemp(tmpl)) return;
  if (chdir(tmpl) != 0) {
    rmdir(tmpl);
    return;
  }
  save_dir() = tmpl;
  atexit(remove_save_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  work_in_memory();
  sp = start_of_stack - 1;
  inherited_program_hook = find_inherited;
  base_program = compile_text(base_source, "base.c");
  hidden_program = compile_text(hidden_source, "hidden.c");
  saved_program = compile_text(saved_source, "saved.c");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  fuzz::value_counts before = fuzz::value_counts::now();
  int keep = data[0] & 1;
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  object *ob = new_object();
  try {
    restore_object_text(ob, text.data(), text.size() - 1, keep);
  } catch (const lpc_error_unwind &) {
    // The variables restored before the bad line keep their values.
  }
  round_trip(ob);
  free_object_record(ob);
  fuzz::check_counts(before, "restore_object_fuzz");
  return 0;
}
