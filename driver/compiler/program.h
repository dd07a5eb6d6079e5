// The compiled program record.  One LPC file compiles into one `program`:
// code, function tables, variables, inherits, classes and strings in a single
// block (the line information is allocated apart).  Programs are shared by
// every object made from the file and by every program that inherits it, and
// are reference counted.  This header owns the record and the small lookups
// the interpreter makes on it.
#pragma once

#include <cstdint>

#include "bytecode/types.h"

struct program;
struct array;

// Function flags, one 16-bit word per function index.
constexpr uint16_t FUNC_INHERITED = 0x0001;       // code lives in an inherited program
constexpr uint16_t FUNC_UNDEFINED = 0x0002;       // no code (prototype, or never defined)
constexpr uint16_t FUNC_STRICT_TYPES = 0x0004;    // compiled with type checking
constexpr uint16_t FUNC_PROTOTYPE = 0x0008;       // declared, not (yet) defined
constexpr uint16_t FUNC_DEF_BY_INHERIT = 0x0010;  // a copy made from an inherit
constexpr uint16_t FUNC_ALIAS = 0x0020;           // stands for another index of the same name
constexpr uint16_t FUNC_TRUE_VARARGS = 0x0040;    // last parameter collects extra arguments
constexpr uint16_t NAME_HIDDEN = DECL_HIDDEN;     // private in the inherited program
// The declaration modifiers (DECL_STATIC ... DECL_VARARGS) use bits 0x200 to 0x4000.

// Code address that marks a definition replaced during compilation.
constexpr uint32_t ADDRESS_DROPPED = 0xffff;
// Argument type index of a definition without recorded argument types.
constexpr uint16_t NO_ARGUMENT_TYPES = 0xffff;

struct function_def {
  char *name;               // shared string
  uint16_t type;            // compiler type, modifiers removed
  uint16_t function_index;  // its index in the program's function table
  uint32_t address;         // offset into `code`
};

// Runtime entry of a function index (4 bytes).
struct runtime_function_u {
  union {
    struct {
      uint8_t num_arg;
      uint8_t num_local;
      uint16_t def_index;  // index into function_defs
    } def;
    struct {
      uint16_t inherit;         // inherit number
      uint16_t function_index;  // index in the inherited program
    } inh;
  };
};
static_assert(sizeof(runtime_function_u) == 4);

// Compression header of `function_entries`; the byte map follows it.
struct function_map_header {
  uint16_t bound;        // indices >= bound are stored directly
  uint16_t first;        // first index covered by the byte map
  uint16_t tail;         // bound - tail = number of indices the map covers
  uint16_t direct_bias;  // direct entry of i is function_entries[i - direct_bias]
};
constexpr uint8_t FUNCTION_MAP_PLAIN = 255;
constexpr int MAX_COMPACT_ENTRIES = 255;

struct class_def {
  uint16_t name;   // index into strings
  uint16_t size;   // member count
  uint16_t index;  // first member in class_members
  uint16_t pad;
};

struct class_member_entry {
  uint16_t name;  // index into strings
  uint16_t type;  // compiler type
};

struct inherit {
  program *prog;                   // counted reference
  uint16_t function_index_offset;  // where its function indices start here
  uint16_t variable_index_offset;  // where its variables start in an object
  uint16_t type_mod;               // modifiers of the inherit statement
};

struct program {
  char *name;  // shared string; file name without leading '/', ends in ".c"
  uint32_t reserved;
  uint16_t ref;       // references from objects and inheriting programs
  uint16_t func_ref;  // references from function pointers
  unsigned char *code;
  uint32_t id_number;
  uint16_t *line_table;  // address table inside line_info
  uint16_t *line_info;   // separately allocated line information block
  int32_t line_swap_index;
  function_def *function_defs;
  uint16_t *function_flags;
  runtime_function_u *function_entries;
  function_map_header *function_map;  // header, then the byte map
  class_def *classes;
  class_member_entry *class_members;
  char **strings;
  char **variable_names;
  uint16_t *variable_types;
  inherit *inherits;
  uint32_t total_size;
  int32_t heart_beat;
  uint16_t *argument_types;
  uint16_t *argument_type_index;
  uint16_t code_size;
  uint16_t num_classes;
  uint16_t num_functions;
  uint16_t num_function_defs;
  uint16_t num_strings;
  uint16_t num_variables_total;
  uint16_t num_variables_defined;
  uint16_t num_inherits;
};

// Statistics of the program allocator.
extern int total_num_prog_blocks;
extern int total_prog_block_size;

// Counter behind program id numbers.
uint32_t get_id_number();

void reference_prog(program *prog, const char *why);
// Drops one reference; frees the program when ref and func_ref are both 0.
// With free_sub the names, strings and inherit references go too.
void free_prog(program *prog, int free_sub);

// The evaluator keeps, beside a program, a table of its resolved call
// targets (one per function index).  The program's `reserved` word holds
// the table's slot in call_target_tables (0: none); saved binaries and
// swapped images always hold 0 there.  The table goes when the program is
// freed, swapped out or replaced, so that no target outlives the code it
// points into.
struct call_target;
extern call_target **call_target_tables;
// Gives prog the table (allocated with malloc; the program owns it now).
void attach_call_targets(program *prog, call_target *table);
// Frees prog's table, if it has one, and clears its slot.
void drop_call_targets(program *prog);
void deallocate_program(program *prog, int free_sub);

// The stored runtime entry of a function index, following the function
// map; null for a plain copy of an inherited function, which has none.
inline runtime_function_u *stored_func_entry(const program *prog, int index) {
  const function_map_header *h = prog->function_map;
  if (index >= h->bound) return &prog->function_entries[index - h->direct_bias];
  int covered = h->bound - h->tail;
  if (index >= h->first && index < h->first + covered) {
    uint8_t m = reinterpret_cast<const uint8_t *>(h + 1)[index - h->first];
    if (m != FUNCTION_MAP_PLAIN) return &prog->function_entries[m];
  }
  return nullptr;
}
// The entry of a plain copy: the inherit whose functions hold the index,
// and the index there.
runtime_function_u plain_copy_entry(const program *prog, int index);
// Runtime entry of a function index, following the function map.
inline runtime_function_u find_func_entry(const program *prog, int index) {
  if (const runtime_function_u *e = stored_func_entry(prog, index)) return *e;
  return plain_copy_entry(prog, index);
}
// Name of object variable `index` of an object of this program.
const char *variable_name(const program *prog, int index);
// Index in prog's own function definitions of the shared name, or -1.
int find_shared_function_def(const program *prog, const char *shared);
// Looks a function definition up by name (shared-string identity; the
// argument need not be shared: it is compared by text when not found).
// Returns the definition index or -1.
int lookup_function_def(const program *prog, const char *name);
// The definition behind a function index of `prog`, following inherits.
// Sets *def_prog to the program that holds the code.
const function_def *find_function_definition(const program *prog, int index,
                                             const program **def_prog);

// Set by the swap module: reads a program's swapped-out line-number table
// back, and releases its swap space when the program is freed.
extern void (*load_line_numbers_hook)(program *prog);
extern void (*remove_line_swap_hook)(program *prog);
// Drops the native code a program may have (interpreter/compiled.h).
extern void (*release_compiled_hook)(program *prog);
// Whether prog has line information, reading it back from the swap file
// when it is out.
inline bool has_line_info(const program *prog) {
  if (!prog->line_info && prog->line_swap_index != -1 && load_line_numbers_hook)
    load_line_numbers_hook(const_cast<program *>(prog));
  return prog->line_info != nullptr;
}

// The line information block read as its two tables: the file table's
// (line count, file id) pairs in source order, and the address table's
// triples (code bytes, absolute line in 16 bits) in code order.  Both are
// empty without line information.
struct line_tables {
  const uint16_t *file_pairs;
  int num_file_pairs;
  const unsigned char *runs;  // three bytes a run
  int num_runs;
};
line_tables read_line_tables(const program *prog);
inline int run_line(const unsigned char *run) { return run[1] | (run[2] << 8); }

// Absolute line -> file and line, through the program's file table.
// Returns the file's name: the string numbered file id - 1, or the
// program's own name when that is empty (or the table is); null without
// line information.
const char *translate_absolute_line(const program *prog, int abs_line, int *file_line);
// Absolute line of the code at `offset`, from the address table (the last
// line for an offset past its end); 0 without line information.
int line_of_offset(const program *prog, int offset);

// Key of a string case label in a switch table: the low 32 bits of the
// shared string's identity.  The evaluator must compute the same key from the
// switched-on value.
inline int32_t string_switch_key(const char *shared) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(shared));
}

// The inherit lists of a program: the names ("/" + file name) of its direct
// inherits in declaration order, or of all inherited programs breadth
// first, duplicates kept, stopping once 256 programs (counting
// prog itself, which is not listed) have been taken.
array *shallow_inherit_list_of(const program *prog);
array *deep_inherit_list_of(const program *prog);
