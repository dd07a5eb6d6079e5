// Compiled-in programs at start-up and at load (see link.h).
#include "lpc_to_c/link.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/config.h"
#include "base/debug.h"
#include "bytecode/instrs.h"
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

// Whether each functional and anonymous function of prog may not be bound,
// in the order the compiler made them (and the translation numbered them):
// the byte code's constructors in code order, nested ones after the one
// they are in.  Empty when that order is not known: a constructor among
// the initialisers (which the compiler made between the functions, but
// which lie after them), or code that does not read as instructions.
std::vector<bool> constructor_flags(const program *prog) {
  unsigned end = prog->code_size, init_start = end;
  for (int i = 0; i < prog->num_function_defs; ++i)
    if (std::strcmp(prog->function_defs[i].name, "#global_init#") == 0)
      init_start = prog->function_defs[i].address;
  std::vector<bool> flags;
  bool known = true;
  const unsigned char *code = prog->code;
  bool read = walk_instructions(code, 0, end, [&](unsigned pc) {
    if (code[pc] != F_FUNCTION_CONSTRUCTOR) return true;
    funp_operands f = get_funp_operands(code + pc + 1);
    unsigned kind = f.kind & FP_MASK;
    if (kind != FP_FUNCTIONAL && kind != FP_ANONYMOUS) return true;
    if (pc >= init_start) return known = false;
    flags.push_back((f.kind & FP_NOT_BINDABLE) != 0);
    return true;
  });
  return read && known ? flags : std::vector<bool>{};
}

// The bodies the build listed, with the flags of their constructors when
// the two lists agree.
void attach_bodies(program *prog, const interface_t *info, const std::vector<bool> &flags) {
  if (!info->functionals) return;
  int count = 0;
  while (info->functionals[count]) ++count;
  if (static_cast<std::size_t>(count) != flags.size()) return;
  std::unique_ptr<bool[]> not_bindable(new bool[static_cast<std::size_t>(count)]);
  for (int i = 0; i < count; ++i) not_bindable[i] = flags[static_cast<std::size_t>(i)];
  attach_compiled_bodies(prog, info->functionals, not_bindable.get(), count);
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
  std::vector<bool> flags = constructor_flags(prog);
  if (!link_jump_table(prog, it->second->jump_table, stored)) {
    debug_message("The compiled-in code of /%s does not fit its binary; interpreting it.\n",
                  source);
    free_prog(prog, 1);
    return nullptr;
  }
  attach_bodies(prog, it->second, flags);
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

bool walk_instructions(const unsigned char *code, unsigned start, unsigned end,
                       const std::function<bool(unsigned pc)> &visit) {
  std::vector<std::pair<unsigned, unsigned>> tables;  // switch tables ahead
  // Bounded: every step moves forward.
  for (unsigned pc = start; pc < end;) {
    if (!tables.empty() && pc >= tables.back().first) {
      pc = tables.back().second;
      tables.pop_back();
      continue;
    }
    if (!visit(pc)) return true;
    if (code[pc] == F_SWITCH) {
      switch_operands sw = get_switch_operands(code + pc + 1);
      if (sw.table_start > pc && sw.table_end >= sw.table_start && sw.table_end <= end)
        tables.push_back({sw.table_start, sw.table_end});
    }
    std::size_t len = instruction_length(code + pc);
    if (!len) return false;
    pc += static_cast<unsigned>(len);
  }
  return true;
}
