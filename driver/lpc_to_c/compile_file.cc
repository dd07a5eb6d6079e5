// generate_source (see compile_file.h).  Each file is compiled as a load
// would compile it, with the C code generator collecting its translation;
// a file that inherits one not loaded yet has that one loaded as an object
// and is translated again.
#include "lpc_to_c/compile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "base/config.h"
#include "base/debug.h"
#include "base/error.h"
#include "bytecode/efun_defs.h"
#include "compiler/compiler.h"
#include "compiler/lex_cpp.h"
#include "compiler/program.h"
#include "interpreter/errors.h"
#include "interpreter/interpret.h"
#include "lpc_to_c/ccode.h"
#include "objects/backend.h"
#include "objects/binaries.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "objects/simulate.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

std::FILE *crdir_fopen(const std::string &path) {
  for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string dir = path.substr(0, at);
    if (dir.empty()) continue;
    if (mkdir(dir.c_str(), 0770) == -1 && errno != EEXIST) return nullptr;
  }
  return std::fopen(path.c_str(), "w");
}

namespace {

// Closes the output file however the translation ends.
struct output_file {
  std::FILE *f = nullptr;
  ~output_file() {
    if (f) std::fclose(f);
  }
};

// Ends the translation mode however the compilation ends.
struct translation_guard {
  explicit translation_guard(const std::string &ident) { c_begin_translation(ident); }
  ~translation_guard() { c_end_translation(); }
};

std::string strip_slashes(const char *s) {
  while (*s == '/') ++s;
  return s;
}

// Compiles source for translation; the program, or null after a compilation
// error or when an inherited file must be loaded first (inherit_file set).
program *compile_for_translation(const std::string &source) {
  if (comp_flag) debug_message(" compiling /%s ...", source.c_str());
  int fd = open(source.c_str(), O_RDONLY);
  if (fd < 0) {
    debug_perror("compile_file", source.c_str());
    error("Could not read the file '/%s'.\n", source.c_str());
  }
  program *prog = nullptr;
  try {
    prog = compile_file(fd, source.c_str());
  } catch (const lpc_error_unwind &) {
    close(fd);
    throw;
  }
  close(fd);
  if (comp_flag) debug_message(" done\n");
  update_compile_av(total_lines);
  return prog;
}

// Writes text to path (created with its directories); raises the error of
// the output file when it cannot be written.
void write_whole_file(const std::string &path, const std::string &text) {
  output_file out;
  out.f = crdir_fopen(path);
  if (!out.f || std::fwrite(text.data(), 1, text.size(), out.f) != text.size())
    error("Could not open output file '/%s'.\n", path.c_str());
}

// Translates one file into out_path; false after a compilation error.
bool translate_file(const std::string &name, const std::string &out_path,
                    const std::string &ident) {
  output_file out;
  out.f = crdir_fopen(out_path);
  if (!out.f) error("Could not open output file '/%s'.\n", out_path.c_str());
  std::string source = name + ".c";
  // Every round loads one more inherited file as an object; an object that
  // vanishes again as it loads could make the rounds endless, so they are
  // bounded like an inherit chain.
  int limit = config_int[CFG_INHERIT_CHAIN_SIZE];
  for (int round = 0;; ++round) {
    if (round > limit)
      error("Inherit chain too deep: > %d when trying to load '%s'.\n", limit, name.c_str());
    std::string text;
    program *prog = nullptr;
    {
      translation_guard guard(ident);
      prog = compile_for_translation(source);
      if (prog && !inherit_file) text = c_generate_final_program(prog);
    }
    if (inherit_file) {
      std::string inherited = strip_slashes(inherit_file);
      if (inherited.size() > 2 && inherited.compare(inherited.size() - 2, 2, ".c") == 0)
        inherited.resize(inherited.size() - 2);
      free_string(inherit_file);
      inherit_file = nullptr;
      if (prog) free_prog(prog, 1);
      if (inherited == name) error("Illegal to inherit self.\n");
      if (!int_load_object(inherited.c_str(), find_obj_n(inherited.c_str())))
        error("Attempted to inherit a non-existent file.\n");
      continue;
    }
    if (!prog || num_parse_error > 0) {
      if (prog) free_prog(prog, 1);
      return false;
    }
    // The program compiled alongside is kept as a binary for the driver
    // that has the C code compiled in.
    try {
      save_binary(prog, last_compile_save, 'B');
    } catch (const lpc_error_unwind &) {
      free_prog(prog, 1);
      throw;
    }
    free_prog(prog, 1);
    std::string whole = std::string(C_FILE_HEADER) + text;
    if (std::fwrite(whole.data(), 1, whole.size(), out.f) != whole.size())
      error("Could not open output file '/%s'.\n", out_path.c_str());
    return true;
  }
}

}  // namespace

void f_generate_source() {
  int nargs = st_num_arg;
  svalue *files_arg = sp - (nargs - 1);
  if (files_arg->type == SV_STRING) error("RUNTIME_LOADING not enabled\n");

  svalue *v = apply_master_ob("valid_compile_to_c", 0);
  if (v != APPLY_NO_MASTER && (!v || (v->type == SV_INT && v->u.number == 0)))
    error("Permission to use generate_source() denied by master::valid_compile_to_c()\n");

  std::string dir;
  if (nargs > 1) {
    dir = strip_slashes(sp->u.string);
    // The directory comes from LPC code: it must stay inside the mudlib.
    if (!dir.empty() && !legal_path(dir.c_str())) error("Illegal path name.\n");
    if (!dir.empty() && dir.back() != '/') dir += '/';
  } else {
    dir = strip_slashes(config_str[CFG_SAVE_BINARIES_DIR]) + "/mudlib/";
  }

  // The names are copied first: loading an inherited file runs LPC code.
  std::vector<std::optional<std::string>> names;
  array *files = files_arg->u.arr;
  for (int i = 0; i < files->size; ++i) {
    const svalue &item = files->item[i];
    if (item.type == SV_STRING)
      names.emplace_back(std::string(item.u.string, static_cast<size_t>(svalue_strlen(&item))));
    else
      names.emplace_back(std::nullopt);
  }

  std::vector<std::string> idents;
  for (const auto &entry : names) {
    if (!entry) error("Bad type for filename in generate_source()\n");
    if (entry->find("//") != std::string::npos)
      error("Filenames with consecutive /'s in them aren't allowed.\n");
    std::string name = strip_slashes(entry->c_str());
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0)
      name.resize(name.size() - 2);
    std::string source = name + ".c";
    struct stat st;
    if (stat(source.c_str(), &st) == -1) error("Could not find '%s' to compile.\n", source.c_str());
    if (!legal_path(name.c_str())) {
      debug_message("Illegal pathname: %s\n", name.c_str());
      error("Illegal path name.\n");
    }
    std::string ident = generate_identifier(name.c_str());
    if (!translate_file(name, dir + ident + ".c", ident)) {
      pop_n_elems(nargs);
      push_number(0);
      return;
    }
    idents.push_back(ident);
  }

  std::string iface = C_FILE_HEADER;
  for (const std::string &id : idents) iface += "extern interface_t LPCINFO_" + id + ";\n";
  iface += "\ninterface_t *interface[] = {\n";
  for (const std::string &id : idents) iface += "    &LPCINFO_" + id + ",\n";
  iface += "    0\n};\n";
  write_whole_file(dir + "interface.c", iface);

  std::string make = "OBJ=";
  for (const std::string &id : idents) make += id + ".o ";
  make += "interface.o\n\nSRC=";
  for (const std::string &id : idents) make += id + ".c ";
  make += "interface.c\n";
  write_whole_file(dir + "Makefile.master", make);

  pop_n_elems(nargs);
  push_number(1);
}
