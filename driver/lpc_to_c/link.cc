// Compiled-in programs at start-up and at load (see link.h).
#include "lpc_to_c/link.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "base/config.h"
#include "base/debug.h"
#include "compiler/program.h"
#include "interpreter/compiled.h"
#include "lpc_to_c/interface.h"
#include "objects/binaries.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Compiled-in programs by program name (without ".c").
std::map<std::string, interface_t *> &compiled_in() {
  static std::map<std::string, interface_t *> table;
  return table;
}

// Whether the translation listed this definition in its function table;
// an initialiser without code of its own is listed only when the table
// has room for it.
bool listed(const program *prog, const function_def &d) {
  uint16_t flags = prog->function_flags[d.function_index];
  return !(flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS | FUNC_INHERITED));
}

// The checksum that ends a program's 'B' binary, or 0.
uint32_t stored_check(const char *source) {
  std::string path = binary_file_name(source, 'B');
  uint32_t check = 0;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, -4, SEEK_END) != 0 || std::fread(&check, 4, 1, f) != 1) check = 0;
    std::fclose(f);
  }
  return check;
}

program *load_translated(const char *source) {
  std::string name = source;
  if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0) name.resize(name.size() - 2);
  auto it = compiled_in().find(name);
  if (it == compiled_in().end()) return nullptr;
  if (uint32_t check = it->second->binary_check; check && stored_check(source) != check) {
    debug_message("The compiled-in code of /%s was translated again since; interpreting it.\n",
                  source);
    return nullptr;
  }
  std::vector<function_def> stored;
  program *prog = int_load_binary(source, 'B', &stored);
  if (!prog) return nullptr;  // interpreted from the source (or an inherit first)
  if (!link_jump_table(prog, it->second->jump_table, stored)) {
    debug_message("The compiled-in code of /%s does not fit its binary; interpreting it.\n",
                  source);
    free_prog(prog, 1);
    return nullptr;
  }
  if (comp_flag) debug_message("Compiled-in code linked: /%s\n", source);
  return prog;
}

}  // namespace

void init_lpc_to_c() {
  for (interface_t **p = interface; *p; ++p) {
    fix_switches((*p)->string_switch_tables);
    compiled_in()[(*p)->fname] = *p;
  }
  if (!compiled_in().empty()) load_translated_hook = load_translated;
}

bool link_jump_table(program *prog, void (**functions)(), const std::vector<function_def> &stored) {
  int count = 0;
  while (functions[count]) ++count;
  int candidates = 0;
  bool bare_init = false;
  for (const function_def &d : stored) {
    if (!listed(prog, d)) continue;
    ++candidates;
    if (std::strcmp(d.name, "#global_init#") == 0) bare_init = true;
  }
  // The initialiser is left out when it has nothing to run.
  bool skip_init = count == candidates - 1 && bare_init;
  if (count != candidates && !skip_init) return false;
  std::map<uint32_t, compiled_function> by_address;
  int next = 0;
  for (const function_def &d : stored) {
    if (!listed(prog, d)) continue;
    if (skip_init && std::strcmp(d.name, "#global_init#") == 0) continue;
    by_address[d.address] = functions[next++];
  }
  std::vector<compiled_function> by_def(static_cast<std::size_t>(prog->num_function_defs));
  for (int i = 0; i < prog->num_function_defs; ++i) {
    const function_def &d = prog->function_defs[i];
    if (!listed(prog, d)) continue;
    auto at = by_address.find(d.address);
    if (at != by_address.end()) by_def[static_cast<std::size_t>(i)] = at->second;
  }
  attach_compiled_code(prog, by_def.data(), prog->num_function_defs);
  return true;
}

void f_lpc_info() {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%30s  Loaded  Using compiled program\n", "Program");
  out += line;
  for (interface_t **p = interface; *p; ++p) {
    std::snprintf(line, sizeof line, "%30s: ", (*p)->fname);
    out += line;
    object *ob = lookup_object_hash((*p)->fname);
    if (!ob)
      out += " No\n";
    else if (ob->flags & O_SWAPPED)
      out += " Yes      Swapped\n";
    else if (ob->prog && has_compiled_code(ob->prog))
      out += " Yes      Yes\n";
    else
      out += " Yes      No\n";
  }
  check_stack(1);
  push_malloced_string(string_copy_n(out.data(), static_cast<int>(out.size())));
}
