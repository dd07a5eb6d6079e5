// Shared set-up of the fuzz targets: the driver's tables are made once, the
// process works in a private scratch directory (the mudlib root of every
// compilation, holding a few include files), and an input becomes a file
// descriptor the way a load hands the compiler an opened source file.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"
#include "compiler/lex.h"
#include "compiler/scratchpad.h"
#include "efuns/efun_table.h"
#include "interpreter/errors.h"
#include "bytecode/instrs.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/stralloc.h"

// The compiler reaches the parser through a weak reference; the targets need
// the real one linked in.
int yyparse();
[[maybe_unused]] static int (*const fuzz_parser_reference)() = yyparse;

namespace fuzz {

inline void write_text(const char *name, const char *text) {
  FILE *f = fopen(name, "w");
  if (!f) return;
  fputs(text, f);
  fclose(f);
}

// Include files every input may name: a plain one, one that includes itself
// (the depth limit), one that ends inside a conditional and one with a macro.
inline const char *const mudlib_files[] = {"include/defs.h", "self.h", "open.h", "macro.h"};

inline std::string &mudlib_dir() {
  static std::string dir;
  return dir;
}

// Removes the scratch directory when the process ends.
inline void remove_mudlib() {
  for (const char *f : mudlib_files) unlink((mudlib_dir() + "/" + f).c_str());
  rmdir((mudlib_dir() + "/include").c_str());
  rmdir(mudlib_dir().c_str());
}

inline void make_mudlib() {
  char tmpl[] = "/tmp/tesmo_fuzz_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir || chdir(dir) != 0) abort();
  mudlib_dir() = dir;
  atexit(remove_mudlib);
  mkdir("include", 0700);
  write_text(mudlib_files[0], "#define DEFS 1\nint defs_var;\n#define TWICE(x) ((x)+(x))\n");
  write_text(mudlib_files[1], "#include \"self.h\"\nint self_var;\n");
  write_text(mudlib_files[2], "#ifdef DEFS\nint open_var;\n");
  write_text(mudlib_files[3], "#define M(a,b) a##b\n@END\ntext\nEND;\n");
}

// Messages are dropped; with TESMO_FUZZ_VERBOSE set they go to stderr (for
// looking at one input).
inline bool verbose() {
  static const bool on = getenv("TESMO_FUZZ_VERBOSE") != nullptr;
  return on;
}
inline bool discard_log(const char *, const char *text) {
  if (verbose()) fputs(text, stderr);
  return true;
}
inline void discard_message(const char *text) {
  if (verbose()) fprintf(stderr, "%s\n", text);
}

// Once per process: shared strings, instruction tables, identifiers, include
// directories and quiet diagnostics.
inline void init_driver() {
  static bool done = false;
  if (done) return;
  done = true;
  make_mudlib();
  init_strings();
  init_num_args();
  init_identifiers();
  add_predefines("Tesmo fuzz", 4000, "Fuzz World");
  set_inc_list("include");
  compile_log_hook = discard_log;
}

// A descriptor reading exactly the input's bytes from its start.
inline int input_fd(const uint8_t *data, size_t size) {
  int fd = memfd_create("fuzz_input", 0);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) abort();
  return fd;
}

// Compiles an input the way a load compiles a source file; null when it
// does not compile.
inline program *compile_bytes(const uint8_t *data, size_t size, const char *name) {
  int fd = input_fd(data, size);
  program *prog = nullptr;
  try {
    prog = compile_file(fd, name);
  } catch (const lpc_error_unwind &) {
    prog = nullptr;
  }
  close(fd);
  return prog;
}

// Counts of the value records in existence.  A target whose inputs leave
// nothing behind checks that they come back to what they were: a lost
// reference keeps a record alive where the leak checker cannot see it.
struct value_counts {
  int strings, string_refs, arrays, mappings, nodes;
  static value_counts now() {
    return {num_distinct_strings, allocd_strings, num_arrays, num_mappings, total_mapping_nodes};
  }
  bool operator==(const value_counts &o) const {
    return strings == o.strings && string_refs == o.string_refs && arrays == o.arrays &&
           mappings == o.mappings && nodes == o.nodes;
  }
};

inline void check_counts(const value_counts &before, const char *what) {
  if (!(value_counts::now() == before)) {
    fprintf(stderr, "%s: value records left behind\n", what);
    abort();
  }
}

}  // namespace fuzz
