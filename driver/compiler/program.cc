// Program records after assembly: reference counting and freeing, and the
// lookups the interpreter makes on a program (runtime entries through the
// function map, definitions by name, variable names, line numbers).
#include "compiler/program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "values/array.h"
#include "values/stralloc.h"

int total_num_prog_blocks = 0;
int total_prog_block_size = 0;

namespace {
uint32_t id_counter = 0;
}

void (*load_line_numbers_hook)(program *prog) = nullptr;
void (*remove_line_swap_hook)(program *prog) = nullptr;
void (*release_compiled_hook)(program *prog) = nullptr;

uint32_t get_id_number() { return ++id_counter; }

void reference_prog(program *prog, const char *why) {
  (void)why;
  ++prog->ref;
}

call_target **call_target_tables = nullptr;

namespace {
// Slots of call_target_tables: slot 0 stands for none; free slots are
// chained through their own entries.
uint32_t call_target_slots = 0;
uint32_t free_call_target_slot = 0;
}  // namespace

void attach_call_targets(program *prog, call_target *table) {
  drop_call_targets(prog);
  uint32_t slot = free_call_target_slot;
  if (slot) {
    free_call_target_slot =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(call_target_tables[slot]));
  } else {
    if (call_target_slots == 0) call_target_slots = 1;
    // Doubling keeps the growth to a few reallocations.
    if ((call_target_slots & (call_target_slots - 1)) == 0) {
      auto *grown = static_cast<call_target **>(
          std::realloc(call_target_tables, sizeof(call_target *) * call_target_slots * 2));
      if (!grown) {
        std::free(table);
        return;
      }
      call_target_tables = grown;
      call_target_tables[0] = nullptr;
    }
    slot = call_target_slots++;
  }
  call_target_tables[slot] = table;
  prog->reserved = slot;
}

void drop_call_targets(program *prog) {
  uint32_t slot = prog->reserved;
  if (!slot) return;
  std::free(call_target_tables[slot]);
  call_target_tables[slot] =
      reinterpret_cast<call_target *>(static_cast<uintptr_t>(free_call_target_slot));
  free_call_target_slot = slot;
  prog->reserved = 0;
}

void deallocate_program(program *prog, int free_sub) {
  drop_call_targets(prog);
  if (free_sub) {
    if (prog->name) free_string(prog->name);
    for (int i = 0; i < prog->num_strings; ++i)
      if (prog->strings[i]) free_string(prog->strings[i]);
    for (int i = 0; i < prog->num_variables_defined; ++i) free_string(prog->variable_names[i]);
    for (int i = 0; i < prog->num_function_defs; ++i) free_string(prog->function_defs[i].name);
    for (int i = 0; i < prog->num_inherits; ++i) free_prog(prog->inherits[i].prog, 1);
  }
  if (prog->line_swap_index != -1 && remove_line_swap_hook) remove_line_swap_hook(prog);
  if (release_compiled_hook) release_compiled_hook(prog);
  std::free(prog->line_info);
  total_num_prog_blocks--;
  total_prog_block_size -= static_cast<int>(prog->total_size);
  std::free(prog);
}

void free_prog(program *prog, int free_sub) {
  if (prog->ref > 0) --prog->ref;
  if (prog->ref == 0 && prog->func_ref == 0) deallocate_program(prog, free_sub);
}

runtime_function_u plain_copy_entry(const program *prog, int index) {
  // The inherit with the largest offset not above index.
  int lo = 0, hi = prog->num_inherits - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (prog->inherits[mid].function_index_offset <= index)
      lo = mid;
    else
      hi = mid - 1;
  }
  runtime_function_u e{};
  e.inh.inherit = static_cast<uint16_t>(lo);
  e.inh.function_index = static_cast<uint16_t>(index - prog->inherits[lo].function_index_offset);
  return e;
}

const function_def *find_function_definition(const program *prog, int index,
                                             const program **def_prog) {
  for (int depth = 0; depth < 256 && prog; ++depth) {
    if (index < 0 || index >= prog->num_functions) return nullptr;
    runtime_function_u e = find_func_entry(prog, index);
    if (prog->function_flags[index] & FUNC_INHERITED) {
      prog = prog->inherits[e.inh.inherit].prog;
      index = e.inh.function_index;
      continue;
    }
    if (e.def.def_index >= prog->num_function_defs) return nullptr;
    if (def_prog) *def_prog = prog;
    return &prog->function_defs[e.def.def_index];
  }
  return nullptr;
}

int find_shared_function_def(const program *prog, const char *shared) {
  // Own definitions are sorted by name identity ('#' names last).
  int lo = 0, hi = prog->num_function_defs - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const char *n = prog->function_defs[mid].name;
    if (n == shared) return mid;
    bool hm = n[0] == '#', hn = shared[0] == '#';
    bool less =
        hm != hn ? hn : reinterpret_cast<uintptr_t>(n) < reinterpret_cast<uintptr_t>(shared);
    if (less)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

int lookup_function_def(const program *prog, const char *name) {
  // A shared name is found by binary search; other texts by comparison.
  int d = find_shared_function_def(prog, name);
  if (d >= 0) return d;
  for (int i = 0; i < prog->num_function_defs; ++i)
    if (std::strcmp(prog->function_defs[i].name, name) == 0) return i;
  return -1;
}

const char *variable_name(const program *prog, int index) {
  while (prog) {
    int own_start = prog->num_variables_total - prog->num_variables_defined;
    if (index >= own_start) {
      int i = index - own_start;
      return i < prog->num_variables_defined ? prog->variable_names[i] : nullptr;
    }
    const program *next = nullptr;
    for (int i = prog->num_inherits - 1; i >= 0; --i) {
      const inherit &inh = prog->inherits[i];
      if (index >= inh.variable_index_offset &&
          index < inh.variable_index_offset + inh.prog->num_variables_total) {
        next = inh.prog;
        index -= inh.variable_index_offset;
        break;
      }
    }
    prog = next;
  }
  return nullptr;
}

line_tables read_line_tables(const program *prog) {
  line_tables t{};
  const uint16_t *li = prog->line_info;
  if (!li) return t;
  t.file_pairs = li + 2;
  t.num_file_pairs = li[1] > 2 ? (li[1] - 2) / 2 : 0;
  t.runs = reinterpret_cast<const unsigned char *>(li + li[1]);
  int run_bytes = static_cast<int>(li[0]) - 2 * static_cast<int>(li[1]);
  t.num_runs = run_bytes > 0 ? run_bytes / 3 : 0;
  return t;
}

const char *translate_absolute_line(const program *prog, int abs_line, int *file_line) {
  if (!prog->line_info) return nullptr;
  line_tables t = read_line_tables(prog);
  if (t.num_file_pairs == 0) {
    if (file_line) *file_line = abs_line;
    return prog->name;
  }
  // Pairs are passed while their count is less than the line left; the
  // pair reached (the last one past the end) holds the line.
  int remaining = abs_line, hit = 0;
  for (int i = 0; i < t.num_file_pairs; ++i) {
    hit = i;
    if (t.file_pairs[2 * i] >= remaining) break;
    remaining -= t.file_pairs[2 * i];
  }
  int id = t.file_pairs[2 * hit + 1];
  // A file read in several runs (around its includes) continues its line
  // count from one run to the next.
  int line = remaining;
  for (int i = 0; i < hit; ++i)
    if (t.file_pairs[2 * i + 1] == id) line += t.file_pairs[2 * i];
  if (file_line) *file_line = line;
  if (id >= 1 && id <= prog->num_strings && prog->strings[id - 1] && prog->strings[id - 1][0])
    return prog->strings[id - 1];
  return prog->name;
}

int line_of_offset(const program *prog, int offset) {
  line_tables t = read_line_tables(prog);
  // Runs are passed while they end at or before the offset; the run
  // reached (the last one past the end) gives the line.
  int line = 0, at = 0;
  for (int i = 0; i < t.num_runs; ++i) {
    const unsigned char *r = t.runs + 3 * i;
    line = run_line(r);
    at += r[0];
    if (offset < at) break;
  }
  return line;
}

// ---------------------------------------------------------- inherit lists

namespace {
constexpr size_t MAX_DEEP_INHERITS = 256;

array *program_names(const std::vector<const program *> &progs, size_t first) {
  int n = static_cast<int>(progs.size() - first);
  if (n <= 0) return &the_null_array;
  array *r = allocate_empty_array(n);
  for (int i = 0; i < n; i++) {
    const char *name = progs[first + i]->name;
    int len = static_cast<int>(std::strlen(name));
    char *s = int_new_string(len + 1);
    s[0] = '/';
    std::memcpy(s + 1, name, len + 1);
    set_string(&r->item[i], s, STR_MALLOC);
  }
  return r;
}
}  // namespace

array *shallow_inherit_list_of(const program *prog) {
  std::vector<const program *> progs{prog};
  for (int i = 0; i < prog->num_inherits; i++) progs.push_back(prog->inherits[i].prog);
  return program_names(progs, 1);
}

array *deep_inherit_list_of(const program *prog) {
  std::vector<const program *> progs{prog};
  // Breadth first: each program taken adds its direct inherits behind the rest.
  for (size_t next = 0; next < progs.size() && progs.size() < MAX_DEEP_INHERITS; next++) {
    const program *p = progs[next];
    for (int i = 0; i < p->num_inherits && progs.size() < MAX_DEEP_INHERITS; i++)
      progs.push_back(p->inherits[i].prog);
  }
  return program_names(progs, 1);
}
